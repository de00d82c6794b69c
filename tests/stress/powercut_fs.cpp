// A file system in memory whose disk loses, at a power cut, everything that was not
// synced, for the power-cut test of the journal:
//
//   powercut_fs [--from IMAGE] [--save PREFIX] [--mark NAME]
//               [--ignore-file-fsync] [--ignore-folder-fsync] MOUNTPOINT
//
// The disk. Every file and folder has a live state, which every call sees, and a synced
// state, which is what the disk holds:
// - A file's synced state is its content (its bytes, hence its size) at its last fsync.
//   A file that was never synced is empty there.
// - A folder's synced state is its entries (name -> file or folder) at its last fsync
//   (FUSE's fsyncdir). Creations, renames and unlinks reach the disk only that way, each
//   in its own folder. An entry names a file whose content is the file's own synced
//   state: a new file that a synced entry names but that was never synced is empty.
// - Nothing else makes anything durable: not close, not rename, not the fsync of a file
//   for the entry that names it, not the sync of another folder. POSIX promises none of
//   them, and a disk with a write cache may lose them all. Modes, owners and times are
//   kept live only: they are not part of the test.
//
// The power cut. The file system writes crash states of its disk as images, and their
// names, one a line, in PREFIX.states:
//   PREFIX.synced   nothing that was not synced survives;
//   PREFIX.renamed  every folder change survives, but no unsynced file data: the entry
//                   may reach the disk before the data it names (the empty file of a
//                   crash soon after a rename);
//   PREFIX.subset-XYZ  the folder changes not yet synced, in the order they were made,
//                   all but the last three kept, and of the last three any subset, each
//                   letter telling one: "-" lost, "k" kept, "t" torn. A disk without a
//                   journal of its own (FAT, exFAT) keeps its folder changes in no order,
//                   and tears a rename over an existing name: the name replaced is gone,
//                   the file moved is still under its old name. Only renames that replace
//                   are torn, and only from a name that the disk holds. No unsynced
//                   file data survives in these either.
// Cutting after each call in turn also gives every prefix of the folder changes. Then it
// drops its live state back to the synced one and answers every call with EIO, as a
// machine that is off, until it is mounted again from an image. The program whose call
// meets the cut, when our parent (the test) started it, is killed first (SIGKILL): it
// stops with the machine and never sees the reply. An unmount without a cut is a cut at
// that moment.
//
// With --ignore-file-fsync or --ignore-folder-fsync that fsync changes nothing: the
// program behaves as if it had left that call out.
//
// The control file "/.control" (not listed, never counted, still there when the power
// is off) takes one command a write:
//   arm K          K more counted calls get through; the power goes off at the next one
//   cut            the power goes off now
//   fail fsync N   the next N fsyncs of files fail with EIO and sync nothing (a disk
//                  that reports its write error)
//   fail unlink N  the next N unlinks fail with EIO and remove nothing
// and reads as "power on" or "power off", "counted N", then one line per counted call.
//
// Counted calls: lookup, getattr, setattr, mkdir, unlink, rmdir, rename, open, create,
// read, write, flush, fsync, opendir, readdir, fsyncdir and statfs, the requests that a
// program's system calls make. Not counted: release and releasedir, which the kernel
// sends in the background once close() has returned, and which change nothing; forget;
// the calls on the control file. flock never reaches the file system: without a flock
// handler the kernel keeps flock locks itself. With --mark, counting starts after the
// first lookup of NAME in the root folder that follows `arm` (the journal tool looks up
// such a name just before its commit); without it, at `arm`.
//
// The mount has no attribute, entry or data cache (timeouts 0, direct I/O, no
// write-back cache), so that every call reaches this process. It prints "mounted" once
// mounted; it unmounts itself when its parent dies.

#define FUSE_USE_VERSION 312
#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <fuse_lowlevel.h>
#include <iostream>
#include <iterator>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/prctl.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr fuse_ino_t ROOT = FUSE_ROOT_ID;
constexpr fuse_ino_t CONTROL = ROOT + 1;
constexpr std::string_view CONTROL_NAME = ".control";
constexpr std::string_view IMAGE_HEADER = "powercut-image 1";

struct Node {
    bool folder = false;
    mode_t mode = 0;
    uid_t uid = 0;
    gid_t gid = 0;
    int links = 0; // live entries that name it
    std::string data;
    std::string synced_data;
    std::map<std::string, fuse_ino_t> entries;
    std::map<std::string, fuse_ino_t> synced_entries;
};

struct Options {
    std::string from;
    std::string save;
    std::string mark;
    std::string mountpoint;
    bool ignore_file_fsync = false;
    bool ignore_folder_fsync = false;
};

// The parent of a process (or thread), or 0 when it cannot be told.
pid_t parent_of(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    // "pid (name) state ppid ...": the name may hold spaces and parentheses.
    const std::size_t name_end = line.rfind(')');
    if (name_end == std::string::npos) {
        return 0;
    }
    std::istringstream fields(line.substr(name_end + 1));
    char state = 0;
    pid_t parent = 0;
    fields >> state >> parent;
    return parent;
}

// A folder's entries as opendir saw them, "." and ".." first.
using Listing = std::vector<std::pair<std::string, fuse_ino_t>>;
using Entries = std::map<std::string, fuse_ino_t>;

// A change of one folder's entries that no fsync of the folder has made durable yet.
struct Change {
    enum Kind { link, unlink, rename } kind = link;
    fuse_ino_t folder = 0;
    std::string name; // linked, unlinked, or renamed from
    std::string to;   // renamed to
    fuse_ino_t ino = 0;
    bool replaces = false; // a rename over an existing name

    // `entries` of the folder with the change made, or torn.
    void apply(Entries& entries, bool torn) const {
        switch (kind) {
        case link:
            entries[name] = ino;
            break;
        case unlink:
            entries.erase(name);
            break;
        case rename:
            entries.erase(to);
            if (!torn) {
                entries.erase(name);
                entries[to] = ino;
            }
            break;
        }
    }
};

// How many of the last unsynced folder changes are explored in every subset.
constexpr std::size_t EXPLORED_CHANGES = 3;

class Disk {
public:
    explicit Disk(Options options) : options_(std::move(options)) {
        if (!options_.from.empty()) {
            load(options_.from);
        } else {
            nodes_.resize(CONTROL + 1);
            nodes_[ROOT].folder = true;
            nodes_[ROOT].mode = 0755;
            nodes_[ROOT].links = 1;
        }
    }

    const Options& options() const { return options_; }
    std::size_t size() const { return nodes_.size(); }
    Node& node(fuse_ino_t ino) { return nodes_.at(ino); }
    // Whether writing an image failed: the run is then worth nothing.
    bool failed() const { return failed_; }

    fuse_ino_t add(bool folder, mode_t mode, const fuse_ctx* caller) {
        Node made;
        made.folder = folder;
        made.mode = mode & 07777;
        made.uid = caller->uid;
        made.gid = caller->gid;
        nodes_.push_back(std::move(made));
        return nodes_.size() - 1;
    }

    // Lets a call through, or answers it with EIO (the power is off, or goes off now)
    // and returns false.
    bool admit(fuse_req_t req, const std::string& call) {
        if (off_) {
            fuse_reply_err(req, EIO);
            return false;
        }
        if (armed_ && counting_) {
            if (counted_ == limit_) {
                const pid_t caller = fuse_req_ctx(req)->pid;
                // The program stops with the machine: one that the test started, never
                // the test itself nor anything else on the machine.
                if (caller > 0 && parent_of(caller) == getppid()) {
                    kill(caller, SIGKILL);
                }
                log_.push_back("cut before: " + call);
                cut();
                fuse_reply_err(req, EIO);
                return false;
            }
            ++counted_;
            log_.push_back(std::to_string(counted_) + " " + call);
        }
        return true;
    }

    // The lookup of the mark, just before the program's commit.
    bool is_mark(fuse_ino_t parent, const char* name) {
        if (!armed_ || counting_ || options_.mark.empty() || parent != ROOT ||
            options_.mark != name) {
            return false;
        }
        counting_ = true;
        return true;
    }

    void arm(long limit) {
        armed_ = true;
        limit_ = limit;
        counted_ = 0;
        counting_ = options_.mark.empty();
        log_.clear();
    }

    void cut() {
        if (off_) {
            return;
        }
        if (!options_.save.empty()) {
            failed_ = !write_states(options_.save);
        }
        pending_.clear();
        for (Node& node : nodes_) {
            node.data = node.synced_data;
            node.entries = node.synced_entries;
        }
        off_ = true;
    }

    bool off() const { return off_; }

    void record(Change change) { pending_.push_back(std::move(change)); }
    // The fsync of a folder: its entries reach the disk.
    void sync_folder(fuse_ino_t ino) {
        nodes_[ino].synced_entries = nodes_[ino].entries;
        std::erase_if(pending_, [&](const Change& change) { return change.folder == ino; });
    }
    // Whether the call is one of those told to fail, counting it down.
    bool fails(long& count) {
        if (count <= 0) {
            return false;
        }
        --count;
        return true;
    }
    long fail_fsync = 0;
    long fail_unlink = 0;

    std::string status() const {
        std::string text = off_ ? "power off\n" : "power on\n";
        text += "counted " + std::to_string(counted_) + "\n";
        for (const std::string& line : log_) {
            text += line + "\n";
        }
        return text;
    }

    // A path for the log: the first live name found, or "#ino" for a file without one.
    std::string where(fuse_ino_t ino) const {
        if (ino == ROOT) {
            return "/";
        }
        std::string found;
        walk(ROOT, "", [&](fuse_ino_t at, const std::string& path) {
            if (at == ino && found.empty()) {
                found = path;
            }
        });
        return found.empty() ? "#" + std::to_string(ino) : found;
    }
    std::string where(fuse_ino_t parent, const char* name) const {
        return (parent == ROOT ? std::string() : where(parent)) + "/" + name;
    }

    // Whether `inside` is `folder` or lies within it.
    bool within(fuse_ino_t inside, fuse_ino_t folder) const {
        bool found = inside == folder;
        walk(folder, "", [&](fuse_ino_t at, const std::string&) { found = found || at == inside; });
        return found;
    }

    std::uint64_t open_listing(Listing listing) {
        listings_[++last_listing_] = std::move(listing);
        return last_listing_;
    }
    const Listing& listing(std::uint64_t id) const { return listings_.at(id); }
    void close_listing(std::uint64_t id) { listings_.erase(id); }

private:
    template <class Visit>
    void walk(fuse_ino_t folder, const std::string& path, const Visit& visit) const {
        for (const auto& [name, ino] : nodes_[folder].entries) {
            const std::string named = path + "/" + name;
            visit(ino, named);
            if (nodes_[ino].folder) {
                walk(ino, named, visit);
            }
        }
    }

    // The crash states, and their names in PREFIX.states.
    bool write_states(const std::string& prefix) const {
        std::vector<std::string> names = {"synced", "renamed"};
        bool written = write_image(prefix + ".synced", {}, false) &&
                       write_image(prefix + ".renamed", {}, true);
        const std::size_t explored = std::min(EXPLORED_CHANGES, pending_.size());
        const std::size_t first = pending_.size() - explored;
        std::map<fuse_ino_t, Entries> base;
        for (const Change& change : pending_) {
            base.try_emplace(change.folder, nodes_[change.folder].synced_entries);
        }
        for (std::size_t i = 0; i < first; ++i) {
            pending_[i].apply(base[pending_[i].folder], false);
        }
        std::size_t variants = 1;
        for (std::size_t i = 0; i < explored; ++i) {
            variants *= 3;
        }
        for (std::size_t code = 0; code < variants && written; ++code) {
            std::map<fuse_ino_t, Entries> folders = base;
            std::string letters;
            bool possible = true;
            bool all_kept = true;
            for (std::size_t i = 0, rest = code; i < explored; ++i, rest /= 3) {
                const Change& change = pending_[first + i];
                const std::size_t how = rest % 3; // 0 lost, 1 kept, 2 torn
                // A rename tears over the name it replaces, from a name on the disk.
                Entries& entries = folders[change.folder];
                const auto from = entries.find(change.name);
                possible =
                    possible && (how != 2 || (change.kind == Change::rename && change.replaces &&
                                              from != entries.end() && from->second == change.ino));
                all_kept = all_kept && how == 1;
                letters += "-kt"[how];
                if (how != 0) {
                    change.apply(entries, how == 2);
                }
            }
            // All lost with nothing before them is the synced state; all kept, the renamed one.
            if (!possible || (code == 0 && first == 0) || all_kept) {
                continue;
            }
            names.push_back("subset-" + letters);
            written = write_image(prefix + "." + names.back(), folders, false);
        }
        std::ofstream index(prefix + ".states", std::ios::trunc);
        for (const std::string& name : names) {
            index << name << "\n";
        }
        index.flush();
        return written && static_cast<bool>(index);
    }

    // The disk as it would be found after the cut: the files and folders that the
    // root's entries reach, each with its synced content; the entries of the folders in
    // `folders` from there, of the others their synced ones, or with `renamed`, every
    // folder's live entries.
    bool write_image(const std::string& path, const std::map<fuse_ino_t, Entries>& folders,
                     bool renamed) const {
        const auto entries_of = [&](fuse_ino_t ino) -> const Entries& {
            if (renamed) {
                return nodes_[ino].entries;
            }
            const auto found = folders.find(ino);
            return found != folders.end() ? found->second : nodes_[ino].synced_entries;
        };
        std::vector<fuse_ino_t> reached;
        std::vector<bool> seen(nodes_.size(), false);
        std::vector<fuse_ino_t> pending = {ROOT};
        seen[ROOT] = true;
        while (!pending.empty()) {
            const fuse_ino_t ino = pending.back();
            pending.pop_back();
            reached.push_back(ino);
            const Node& node = nodes_[ino];
            if (node.folder) {
                for (const auto& [name, child] : entries_of(ino)) {
                    if (!seen[child]) {
                        seen[child] = true;
                        pending.push_back(child);
                    }
                }
            }
        }
        std::sort(reached.begin(), reached.end());
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << IMAGE_HEADER << "\n" << reached.size() << "\n";
        for (const fuse_ino_t ino : reached) {
            const Node& node = nodes_[ino];
            const Entries& entries = entries_of(ino);
            out << ino << ' ' << (node.folder ? 'D' : 'F') << ' ' << node.mode << ' ' << node.uid
                << ' ' << node.gid << ' '
                << (node.folder ? entries.size() : node.synced_data.size()) << "\n";
            if (node.folder) {
                for (const auto& [name, child] : entries) {
                    out << child << ' ' << name.size() << ' ' << name << "\n";
                }
            } else {
                out << node.synced_data << "\n";
            }
        }
        out.flush();
        if (!out) {
            std::cerr << "powercut_fs: cannot write the image " << path << std::endl;
        }
        return static_cast<bool>(out);
    }

    void load(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::string header;
        std::size_t count = 0;
        if (!std::getline(in, header) || header != IMAGE_HEADER || !(in >> count)) {
            throw std::runtime_error("not an image: " + path);
        }
        nodes_.resize(CONTROL + 1);
        for (std::size_t i = 0; i < count; ++i) {
            fuse_ino_t ino = 0;
            char kind = 0;
            Node node;
            std::size_t size = 0;
            if (!(in >> ino >> kind >> node.mode >> node.uid >> node.gid >> size) ||
                in.get() != '\n' || ino == 0 || ino == CONTROL || (kind != 'D' && kind != 'F')) {
                throw std::runtime_error("damaged image: " + path);
            }
            node.folder = kind == 'D';
            if (node.folder) {
                for (std::size_t e = 0; e < size; ++e) {
                    fuse_ino_t child = 0;
                    std::size_t length = 0;
                    if (!(in >> child >> length) || in.get() != ' ') {
                        throw std::runtime_error("damaged image: " + path);
                    }
                    std::string name(length, '\0');
                    if (!in.read(name.data(), static_cast<std::streamsize>(length)) ||
                        in.get() != '\n') {
                        throw std::runtime_error("damaged image: " + path);
                    }
                    node.entries[name] = child;
                }
            } else {
                node.data.resize(size);
                if (!in.read(node.data.data(), static_cast<std::streamsize>(size)) ||
                    in.get() != '\n') {
                    throw std::runtime_error("damaged image: " + path);
                }
            }
            node.synced_data = node.data;
            node.synced_entries = node.entries;
            if (nodes_.size() <= ino) {
                nodes_.resize(ino + 1);
            }
            nodes_[ino] = std::move(node);
        }
        for (const Node& node : nodes_) {
            for (const auto& [name, child] : node.entries) {
                if (child >= nodes_.size() || child == CONTROL) {
                    throw std::runtime_error("damaged image: " + path);
                }
                ++nodes_[child].links;
            }
        }
        if (!nodes_[ROOT].folder) {
            throw std::runtime_error("damaged image: " + path);
        }
        nodes_[ROOT].links = 1;
    }

    Options options_;
    // By inode number, 0 and CONTROL unused; never shrinks, so that a file unlinked
    // while open, or named by a synced entry only, keeps its content. A deque: adding
    // a node leaves references to the others valid.
    std::deque<Node> nodes_;
    bool off_ = false;
    bool failed_ = false;
    bool armed_ = false;
    bool counting_ = false;
    long limit_ = 0;
    long counted_ = 0;
    std::vector<std::string> log_;
    std::vector<Change> pending_; // in the order they were made
    std::map<std::uint64_t, Listing> listings_;
    std::uint64_t last_listing_ = 0;
};

Disk& disk(fuse_req_t req) {
    return *static_cast<Disk*>(fuse_req_userdata(req));
}

struct stat attributes(Disk& disk, fuse_ino_t ino) {
    struct stat st {};
    st.st_ino = ino;
    st.st_blksize = 4096;
    if (ino == CONTROL) {
        st.st_mode = S_IFREG | 0600;
        st.st_nlink = 1;
        return st;
    }
    const Node& node = disk.node(ino);
    st.st_mode = (node.folder ? S_IFDIR : S_IFREG) | node.mode;
    st.st_nlink = node.folder ? 2 : static_cast<nlink_t>(node.links);
    st.st_uid = node.uid;
    st.st_gid = node.gid;
    st.st_size = node.folder ? 0 : static_cast<off_t>(node.data.size());
    st.st_blocks = (st.st_size + 511) / 512;
    return st;
}

void reply_entry(fuse_req_t req, fuse_ino_t ino) {
    fuse_entry_param entry{};
    entry.ino = ino;
    entry.attr = attributes(disk(req), ino);
    entry.attr_timeout = 0.0;
    entry.entry_timeout = 0.0;
    fuse_reply_entry(req, &entry);
}

// The folder `parent`, or an error already answered.
Node* folder_of(fuse_req_t req, fuse_ino_t parent) {
    if (parent == CONTROL || !disk(req).node(parent).folder) {
        fuse_reply_err(req, ENOTDIR);
        return nullptr;
    }
    return &disk(req).node(parent);
}

fuse_ino_t entry_of(const Node& folder, const char* name) {
    const auto found = folder.entries.find(name);
    return found == folder.entries.end() ? 0 : found->second;
}

void run_command(fuse_req_t req, std::string_view command) {
    Disk& d = disk(req);
    while (!command.empty() && (command.back() == '\n' || command.back() == ' ')) {
        command.remove_suffix(1);
    }
    if (command == "cut") {
        d.cut();
        return;
    }
    if (command.substr(0, 4) == "arm ") {
        d.arm(std::stol(std::string(command.substr(4))));
        return;
    }
    if (command.substr(0, 11) == "fail fsync ") {
        d.fail_fsync = std::stol(std::string(command.substr(11)));
        return;
    }
    if (command.substr(0, 12) == "fail unlink ") {
        d.fail_unlink = std::stol(std::string(command.substr(12)));
        return;
    }
    throw std::invalid_argument("unknown command");
}

void on_init(void*, fuse_conn_info* conn) {
    conn->want &= ~(FUSE_CAP_WRITEBACK_CACHE | FUSE_CAP_FLOCK_LOCKS | FUSE_CAP_POSIX_LOCKS);
}

void on_lookup(fuse_req_t req, fuse_ino_t parent, const char* name) {
    Disk& d = disk(req);
    if (parent == ROOT && name == CONTROL_NAME) {
        reply_entry(req, CONTROL);
        return;
    }
    if (!d.off() && d.is_mark(parent, name)) {
        fuse_reply_err(req, ENOENT);
        return;
    }
    if (!d.admit(req, "lookup " + d.where(parent, name))) {
        return;
    }
    const Node* folder = folder_of(req, parent);
    if (folder == nullptr) {
        return;
    }
    const fuse_ino_t ino = entry_of(*folder, name);
    if (ino == 0) {
        fuse_reply_err(req, ENOENT);
        return;
    }
    reply_entry(req, ino);
}

void on_forget(fuse_req_t req, fuse_ino_t, std::uint64_t) {
    fuse_reply_none(req);
}

void on_getattr(fuse_req_t req, fuse_ino_t ino, fuse_file_info*) {
    Disk& d = disk(req);
    if (ino != CONTROL && !d.admit(req, "getattr " + d.where(ino))) {
        return;
    }
    const struct stat st = attributes(d, ino);
    fuse_reply_attr(req, &st, 0.0);
}

void on_setattr(fuse_req_t req, fuse_ino_t ino, struct stat* attr, int to_set, fuse_file_info*) {
    Disk& d = disk(req);
    if (ino != CONTROL) {
        if (!d.admit(req, "setattr " + d.where(ino))) {
            return;
        }
        Node& node = d.node(ino);
        if ((to_set & FUSE_SET_ATTR_SIZE) != 0) {
            if (node.folder) {
                fuse_reply_err(req, EISDIR);
                return;
            }
            node.data.resize(static_cast<std::size_t>(attr->st_size));
        }
        if ((to_set & FUSE_SET_ATTR_MODE) != 0) {
            node.mode = attr->st_mode & 07777;
        }
        if ((to_set & FUSE_SET_ATTR_UID) != 0) {
            node.uid = attr->st_uid;
        }
        if ((to_set & FUSE_SET_ATTR_GID) != 0) {
            node.gid = attr->st_gid;
        }
    }
    const struct stat st = attributes(d, ino);
    fuse_reply_attr(req, &st, 0.0);
}

void on_mkdir(fuse_req_t req, fuse_ino_t parent, const char* name, mode_t mode) {
    Disk& d = disk(req);
    if (!d.admit(req, "mkdir " + d.where(parent, name)) || folder_of(req, parent) == nullptr) {
        return;
    }
    if (entry_of(d.node(parent), name) != 0 || (parent == ROOT && name == CONTROL_NAME)) {
        fuse_reply_err(req, EEXIST);
        return;
    }
    const fuse_ino_t ino = d.add(true, mode, fuse_req_ctx(req));
    d.node(parent).entries[name] = ino;
    d.record({Change::link, parent, name, {}, ino});
    d.node(ino).links = 1;
    reply_entry(req, ino);
}

void remove_entry(fuse_req_t req, fuse_ino_t parent, const char* name, bool folder) {
    Disk& d = disk(req);
    if (!d.admit(req, (folder ? "rmdir " : "unlink ") + d.where(parent, name)) ||
        folder_of(req, parent) == nullptr) {
        return;
    }
    const fuse_ino_t ino = entry_of(d.node(parent), name);
    if (ino == 0) {
        fuse_reply_err(req, parent == ROOT && name == CONTROL_NAME ? EPERM : ENOENT);
        return;
    }
    Node& node = d.node(ino);
    if (node.folder != folder) {
        fuse_reply_err(req, folder ? ENOTDIR : EISDIR);
        return;
    }
    if (folder && !node.entries.empty()) {
        fuse_reply_err(req, ENOTEMPTY);
        return;
    }
    if (!folder && d.fails(d.fail_unlink)) {
        fuse_reply_err(req, EIO);
        return;
    }
    d.node(parent).entries.erase(name);
    d.record({Change::unlink, parent, name, {}, ino});
    --node.links;
    fuse_reply_err(req, 0);
}

void on_unlink(fuse_req_t req, fuse_ino_t parent, const char* name) {
    remove_entry(req, parent, name, false);
}

void on_rmdir(fuse_req_t req, fuse_ino_t parent, const char* name) {
    remove_entry(req, parent, name, true);
}

void on_rename(fuse_req_t req, fuse_ino_t parent, const char* name, fuse_ino_t new_parent,
               const char* new_name, unsigned int flags) {
    Disk& d = disk(req);
    if (!d.admit(req, "rename " + d.where(parent, name) + " -> " + d.where(new_parent, new_name)) ||
        folder_of(req, parent) == nullptr || folder_of(req, new_parent) == nullptr) {
        return;
    }
    if ((flags & ~static_cast<unsigned>(RENAME_NOREPLACE)) != 0) {
        fuse_reply_err(req, EINVAL);
        return;
    }
    const fuse_ino_t moved = entry_of(d.node(parent), name);
    if (moved == 0) {
        fuse_reply_err(req, ENOENT);
        return;
    }
    if (new_parent == ROOT && new_name == CONTROL_NAME) {
        fuse_reply_err(req, EPERM);
        return;
    }
    const fuse_ino_t replaced = entry_of(d.node(new_parent), new_name);
    if (replaced == moved) {
        fuse_reply_err(req, 0);
        return;
    }
    if (replaced != 0) {
        const Node& old = d.node(replaced);
        if ((flags & RENAME_NOREPLACE) != 0) {
            fuse_reply_err(req, EEXIST);
            return;
        }
        if (old.folder != d.node(moved).folder) {
            fuse_reply_err(req, old.folder ? EISDIR : ENOTDIR);
            return;
        }
        if (old.folder && !old.entries.empty()) {
            fuse_reply_err(req, ENOTEMPTY);
            return;
        }
    }
    if (d.node(moved).folder && d.within(new_parent, moved)) {
        fuse_reply_err(req, EINVAL);
        return;
    }
    if (replaced != 0) {
        --d.node(replaced).links;
    }
    d.node(parent).entries.erase(name);
    d.node(new_parent).entries[new_name] = moved;
    if (parent == new_parent) {
        d.record({Change::rename, parent, name, new_name, moved, replaced != 0});
    } else {
        d.record({Change::unlink, parent, name, {}, moved});
        d.record({Change::link, new_parent, new_name, {}, moved});
    }
    fuse_reply_err(req, 0);
}

void open_direct(fuse_file_info* fi) {
    fi->direct_io = 1;
    fi->keep_cache = 0;
}

void on_open(fuse_req_t req, fuse_ino_t ino, fuse_file_info* fi) {
    Disk& d = disk(req);
    if (ino != CONTROL) {
        if (!d.admit(req, "open " + d.where(ino))) {
            return;
        }
        Node& node = d.node(ino);
        if (node.folder) {
            fuse_reply_err(req, EISDIR);
            return;
        }
        if ((fi->flags & O_TRUNC) != 0) {
            node.data.clear();
        }
    }
    open_direct(fi);
    fuse_reply_open(req, fi);
}

void on_create(fuse_req_t req, fuse_ino_t parent, const char* name, mode_t mode,
               fuse_file_info* fi) {
    Disk& d = disk(req);
    if (!d.admit(req, "create " + d.where(parent, name)) || folder_of(req, parent) == nullptr) {
        return;
    }
    fuse_ino_t ino = entry_of(d.node(parent), name);
    if (ino != 0 && ((fi->flags & O_EXCL) != 0 || d.node(ino).folder)) {
        fuse_reply_err(req, (fi->flags & O_EXCL) != 0 ? EEXIST : EISDIR);
        return;
    }
    if (parent == ROOT && name == CONTROL_NAME) {
        fuse_reply_err(req, EEXIST);
        return;
    }
    if (ino == 0) {
        ino = d.add(false, mode, fuse_req_ctx(req));
        d.node(parent).entries[name] = ino;
        d.record({Change::link, parent, name, {}, ino});
        d.node(ino).links = 1;
    } else if ((fi->flags & O_TRUNC) != 0) {
        d.node(ino).data.clear();
    }
    open_direct(fi);
    fuse_entry_param entry{};
    entry.ino = ino;
    entry.attr = attributes(d, ino);
    fuse_reply_create(req, &entry, fi);
}

void on_read(fuse_req_t req, fuse_ino_t ino, std::size_t size, off_t offset, fuse_file_info*) {
    Disk& d = disk(req);
    std::string text;
    if (ino == CONTROL) {
        text = d.status();
    } else {
        if (!d.admit(req, "read " + d.where(ino) + " " + std::to_string(size) + " at " +
                              std::to_string(offset))) {
            return;
        }
        text = d.node(ino).data;
    }
    const auto from = std::min(static_cast<std::size_t>(offset), text.size());
    const std::size_t length = std::min(size, text.size() - from);
    fuse_reply_buf(req, text.data() + from, length);
}

void on_write(fuse_req_t req, fuse_ino_t ino, const char* bytes, std::size_t size, off_t offset,
              fuse_file_info*) {
    Disk& d = disk(req);
    if (ino == CONTROL) {
        try {
            run_command(req, std::string_view(bytes, size));
        } catch (const std::exception&) {
            fuse_reply_err(req, EINVAL);
            return;
        }
        fuse_reply_write(req, size);
        return;
    }
    if (!d.admit(req, "write " + d.where(ino) + " " + std::to_string(size) + " at " +
                          std::to_string(offset))) {
        return;
    }
    std::string& data = d.node(ino).data;
    const auto end = static_cast<std::size_t>(offset) + size;
    if (data.size() < end) {
        data.resize(end);
    }
    std::memcpy(data.data() + offset, bytes, size);
    fuse_reply_write(req, size);
}

void on_flush(fuse_req_t req, fuse_ino_t ino, fuse_file_info*) {
    Disk& d = disk(req);
    if (ino != CONTROL && !d.admit(req, "flush " + d.where(ino))) {
        return;
    }
    fuse_reply_err(req, 0);
}

void on_release(fuse_req_t req, fuse_ino_t, fuse_file_info*) {
    fuse_reply_err(req, 0);
}

void on_fsync(fuse_req_t req, fuse_ino_t ino, int, fuse_file_info*) {
    Disk& d = disk(req);
    if (ino == CONTROL) {
        fuse_reply_err(req, 0);
        return;
    }
    if (!d.admit(req, "fsync " + d.where(ino))) {
        return;
    }
    if (d.fails(d.fail_fsync)) {
        fuse_reply_err(req, EIO);
        return;
    }
    Node& node = d.node(ino);
    if (!d.options().ignore_file_fsync) {
        node.synced_data = node.data;
    }
    fuse_reply_err(req, 0);
}

void on_opendir(fuse_req_t req, fuse_ino_t ino, fuse_file_info* fi) {
    Disk& d = disk(req);
    if (!d.admit(req, "opendir " + d.where(ino)) || folder_of(req, ino) == nullptr) {
        return;
    }
    Listing listing = {{".", ino}, {"..", ino == ROOT ? ROOT : 0}};
    for (const auto& [name, child] : d.node(ino).entries) {
        listing.emplace_back(name, child);
    }
    fi->fh = d.open_listing(std::move(listing));
    fuse_reply_open(req, fi);
}

void on_readdir(fuse_req_t req, fuse_ino_t ino, std::size_t size, off_t offset,
                fuse_file_info* fi) {
    Disk& d = disk(req);
    if (!d.admit(req, "readdir " + d.where(ino))) {
        return;
    }
    const Listing& listing = d.listing(fi->fh);
    std::vector<char> buffer(size);
    std::size_t used = 0;
    for (auto i = static_cast<std::size_t>(offset); i < listing.size(); ++i) {
        struct stat st {};
        st.st_ino = listing[i].second;
        st.st_mode =
            (listing[i].second == 0 || d.node(listing[i].second).folder) ? S_IFDIR : S_IFREG;
        const std::size_t needed =
            fuse_add_direntry(req, buffer.data() + used, size - used, listing[i].first.c_str(), &st,
                              static_cast<off_t>(i + 1));
        if (needed > size - used) {
            break;
        }
        used += needed;
    }
    fuse_reply_buf(req, buffer.data(), used);
}

void on_releasedir(fuse_req_t req, fuse_ino_t, fuse_file_info* fi) {
    disk(req).close_listing(fi->fh);
    fuse_reply_err(req, 0);
}

void on_fsyncdir(fuse_req_t req, fuse_ino_t ino, int, fuse_file_info*) {
    Disk& d = disk(req);
    if (!d.admit(req, "fsyncdir " + d.where(ino))) {
        return;
    }
    if (!d.options().ignore_folder_fsync) {
        d.sync_folder(ino);
    }
    fuse_reply_err(req, 0);
}

void on_statfs(fuse_req_t req, fuse_ino_t) {
    Disk& d = disk(req);
    if (!d.admit(req, "statfs")) {
        return;
    }
    struct statvfs st {};
    st.f_bsize = 4096;
    st.f_frsize = 4096;
    st.f_blocks = 1 << 16;
    st.f_bfree = 1 << 15;
    st.f_bavail = 1 << 15;
    st.f_files = 1 << 16;
    st.f_ffree = (1 << 16) - d.size();
    st.f_namemax = 255;
    fuse_reply_statfs(req, &st);
}

Options parse(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                throw std::invalid_argument(arg + " needs a value");
            }
            return argv[++i];
        };
        if (arg == "--from") {
            options.from = value();
        } else if (arg == "--save") {
            options.save = value();
        } else if (arg == "--mark") {
            options.mark = value();
        } else if (arg == "--ignore-file-fsync") {
            options.ignore_file_fsync = true;
        } else if (arg == "--ignore-folder-fsync") {
            options.ignore_folder_fsync = true;
        } else if (options.mountpoint.empty() && arg.substr(0, 1) != "-") {
            options.mountpoint = arg;
        } else {
            throw std::invalid_argument("unknown argument " + arg);
        }
    }
    if (options.mountpoint.empty()) {
        throw std::invalid_argument("no mount point");
    }
    return options;
}

int serve(Options options, const char* program) {
    Disk state(std::move(options));
    fuse_lowlevel_ops ops{};
    ops.init = on_init;
    ops.lookup = on_lookup;
    ops.forget = on_forget;
    ops.getattr = on_getattr;
    ops.setattr = on_setattr;
    ops.mkdir = on_mkdir;
    ops.unlink = on_unlink;
    ops.rmdir = on_rmdir;
    ops.rename = on_rename;
    ops.open = on_open;
    ops.create = on_create;
    ops.read = on_read;
    ops.write = on_write;
    ops.flush = on_flush;
    ops.release = on_release;
    ops.fsync = on_fsync;
    ops.opendir = on_opendir;
    ops.readdir = on_readdir;
    ops.releasedir = on_releasedir;
    ops.fsyncdir = on_fsyncdir;
    ops.statfs = on_statfs;

    std::vector<std::string> words = {program, "-o", "fsname=powercut,subtype=powercut"};
    std::vector<char*> args;
    for (std::string& word : words) {
        args.push_back(word.data());
    }
    fuse_args fuse_arguments = FUSE_ARGS_INIT(static_cast<int>(args.size()), args.data());
    fuse_session* session = fuse_session_new(&fuse_arguments, &ops, sizeof ops, &state);
    // The parsing may have copied the arguments.
    fuse_opt_free_args(&fuse_arguments);
    if (session == nullptr) {
        std::cerr << "powercut_fs: fuse_session_new failed" << std::endl;
        return 1;
    }
    if (fuse_set_signal_handlers(session) != 0) {
        fuse_session_destroy(session);
        std::cerr << "powercut_fs: no signal handlers" << std::endl;
        return 1;
    }
    if (fuse_session_mount(session, state.options().mountpoint.c_str()) != 0) {
        fuse_remove_signal_handlers(session);
        fuse_session_destroy(session);
        std::cerr << "powercut_fs: cannot mount " << state.options().mountpoint << std::endl;
        return 1;
    }
    std::cout << "mounted" << std::endl;
    const int served = fuse_session_loop(session);
    state.cut();
    fuse_session_unmount(session);
    fuse_remove_signal_handlers(session);
    fuse_session_destroy(session);
    return served == 0 && !state.failed() ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    // The test that started us may die without unmounting: then we do it ourselves.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() == 1) {
        return 1;
    }
    try {
        return serve(parse(argc, argv), argv[0]);
    } catch (const std::exception& error) {
        std::cerr << "powercut_fs: " << error.what() << std::endl;
        return 1;
    }
}
