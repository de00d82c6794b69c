// Power cuts at every step of a commit. The journal lies on powercut_fs, a file system
// in memory whose disk keeps only what was synced (see powercut_fs.cpp for the model).
// A commit by journal_tool (a save, an edit, a deletion) on a journal of three
// acknowledged notes is cut after its first counted call, then its second, and so on,
// until it runs to its end; that last run is cut just after the commit has returned.
// The journal is met twice: with the lock file that a power cut after a commit leaves
// (the lock is taken over), and without it (the lock file is created afresh).
// After each cut, every crash state of the disk (nothing unsynced kept; every folder
// change kept but no unsynced data; every subset of the last three unsynced folder
// changes, a rename torn as FAT tears it) is mounted afresh, each different disk once,
// and checked with the real reader:
// - the journal reads back, and its file is the old or the new one, byte for byte; only
//   a torn rename may leave no journal file, and then the reader finds the new one
//   under its temporary name;
// - its notes are the old list or the new one: every earlier note once, the change
//   wholly there or wholly absent, and there when the tool had acknowledged it;
// - the next commit goes through (a lock file left on the disk blocks nothing), made by
//   a reviewer whose program kept running through the cut: its journal had committed
//   before, and still leaves no temporary file behind.
// The same sweep on a disk that ignores the folder's fsync, then the file's, must find
// a lost or emptied journal: the harness sees a missing sync. A file sync that reports
// its failure makes the commit fail, never acknowledge.

#include "journal/errors.h"
#include "journal/journal.h"
#include "tests/support/child_process.h"
#include "tests/support/test_support.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace ormel {
namespace {

namespace fs = std::filesystem;

const std::string POWERCUT_FS = ORMEL_POWERCUT_FS;
const std::string TOOL = ORMEL_JOURNAL_TOOL;
// The tool looks this name up in its working folder just before its commit starts;
// the file system counts the calls from there.
const std::string COMMIT_MARK = "ormel-journal-tool-commit";
const std::string FOLDER = "revue";
const std::string MEDIA = "quai_nord.mov";
// Stands for the video's path in a commit's arguments.
const std::string MEDIA_ARG = "{media}";
const std::string NEXT_TEXT = "Après la coupure";
// The lock, as the commits of this test name it.
const std::string LOCK_NAME = "quai_nord-CORRECTION-A-FAIRE.txt.lock";

// The kind of a crash state, from its name: "synced", "renamed", "subset", "torn".
std::string kind_of(const std::string& state) {
    if (state.rfind("subset-", 0) != 0) {
        return state;
    }
    return state.find('t', 7) != std::string::npos ? "torn" : "subset";
}

enum class Disk { sound, ignores_file_fsync, ignores_folder_fsync };

// One mount of powercut_fs, from an image (or empty), at a mount point of its own.
// Unmounted when it goes, whatever happened before.
class Mount {
public:
    // `save`: where the crash states go, as save + "." + state. `at`: the folder of the
    // mount point, when it must be the same for several mounts.
    Mount(const fs::path& from, const fs::path& save, Disk disk = Disk::sound,
          const fs::path& at = {})
        : at_(at) {
        std::vector<std::string> argv = {POWERCUT_FS, "--save", save.string(), "--mark",
                                         COMMIT_MARK};
        if (!from.empty()) {
            argv.insert(argv.end(), {"--from", from.string()});
        }
        if (disk == Disk::ignores_file_fsync) {
            argv.push_back("--ignore-file-fsync");
        } else if (disk == Disk::ignores_folder_fsync) {
            argv.push_back("--ignore-folder-fsync");
        }
        fs::create_directory(root());
        argv.push_back(root().string());
        daemon_ = std::make_unique<test::Child>(argv, test::Child::AtEnd::Kill);
        const std::string said = daemon_->read_line();
        if (said != "mounted") {
            const std::string rest = daemon_->read_all();
            daemon_.reset();
            throw std::runtime_error("powercut_fs cannot mount (FUSE: /dev/fuse and fuse3 are "
                                     "needed): " +
                                     said + " " + rest);
        }
        mounted_ = true;
    }
    ~Mount() { unmount(); }
    Mount(const Mount&) = delete;
    Mount& operator=(const Mount&) = delete;

    fs::path root() const { return (at_.empty() ? place_.path() : at_) / "disk"; }
    fs::path media() const { return root() / FOLDER / MEDIA; }

    void control(const std::string& command) const {
        test::write_file(root() / ".control", command + "\n");
    }
    std::string status() const { return test::read_file(root() / ".control"); }

    // Unmounts and waits for the file system, which writes its crash states then.
    // Empty when all went well, else what went wrong.
    std::string unmount() {
        if (!mounted_) {
            return {};
        }
        mounted_ = false;
        // Lazily when busy, and by umount when fusermount3 is missing: never a mount
        // left behind, and never a wait for a file system that is still mounted.
        if (test::run_command({"fusermount3", "-u", root().string()}).status != 0 &&
            test::run_command({"fusermount3", "-u", "-z", root().string()}).status != 0) {
            test::run_command({"umount", "-l", root().string()});
        }
        const std::string output = daemon_->read_all();
        const int status = daemon_->wait();
        return status == 0
                   ? std::string()
                   : "powercut_fs ended with status " + std::to_string(status) + ": " + output;
    }

private:
    test::TempDir place_;
    fs::path at_;
    std::unique_ptr<test::Child> daemon_;
    bool mounted_ = false;
};

// The calls counted since `arm`, from the file system's status, and the call that
// met the cut, if one did.
struct Calls {
    std::vector<std::string> done;
    std::string cut_at;
};

Calls calls_of(const std::string& status) {
    Calls calls;
    std::istringstream lines(status);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t space = line.find(' ');
        if (line.rfind("cut before: ", 0) == 0) {
            calls.cut_at = line.substr(12);
        } else if (space != std::string::npos &&
                   std::isdigit(static_cast<unsigned char>(line[0]))) {
            calls.done.push_back(line.substr(space + 1));
        }
    }
    return calls;
}

void sync_folder(const fs::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(fsync(fd), 0);
    ::close(fd);
}

std::string describe(const std::vector<Note>& notes) {
    std::string text = std::to_string(notes.size()) + " notes:";
    for (const Note& note : notes) {
        text += " [" + std::to_string(note.seconds) + "#" + std::to_string(note.occurrence) + " " +
                note.text + "]";
    }
    return text;
}

// A commit as journal_tool runs it.
struct Commit {
    std::string name;
    std::vector<std::string> args; // after the tool's path; MEDIA_ARG stands for the video
};

const std::vector<Commit> COMMITS = {
    {"save", {"save", MEDIA_ARG, "5", "Nouvelle note\n  sur deux lignes — accentuées"}},
    {"edit", {"edit", MEDIA_ARG, "1", "second, revu"}},
    {"delete", {"remove", MEDIA_ARG, "0"}},
};

// The journal before and after a commit that ran to its end.
struct Expected {
    std::vector<Note> before;
    std::vector<Note> after;
    std::string before_bytes;
    std::string after_bytes;
};

// What one crash state shows, and what is wrong with it.
struct Judged {
    std::string outcome; // "old", "new", or "broken"
    std::vector<std::string> problems;
    int temporaries_left = 0; // after the next commit
};

// One commit cut after `limit` counted calls, with the crash states in its folder.
struct Cut {
    std::unique_ptr<test::TempDir> folder = std::make_unique<test::TempDir>();
    test::CommandResult run;
    Calls calls;
    std::string problem; // from the file system itself
    fs::path state(const std::string& name) const { return *folder / ("cut." + name); }
    // The names of the crash states that the file system wrote.
    std::vector<std::string> states() const {
        std::vector<std::string> names;
        std::istringstream index(test::read_file(*folder / "cut.states"));
        for (std::string name; std::getline(index, name);) {
            names.push_back(name);
        }
        return names;
    }
};

// The figures of one sweep.
struct Sweep {
    int cut_points = 0;
    int states_checked = 0;
    std::size_t calls = 0; // of the commit that ran to its end
    std::map<std::string, int> outcomes;
    std::vector<std::string> failures;
    int temporaries_left = 0;
    int disks_mounted = 0;  // the different crash states among those of all cuts
    std::string calls_text; // the counted calls of the whole commit, one a line

    std::string figures(const std::string& name) const {
        std::ostringstream out;
        out << name << ": " << calls << " counted calls, " << cut_points << " cut points, "
            << states_checked << " crash states checked (" << disks_mounted
            << " different disks mounted);";
        for (const auto& [outcome, count] : outcomes) {
            out << " " << outcome << " " << count << ",";
        }
        out << " temporary files left after the next commit: " << temporaries_left << ", "
            << failures.size() << " failures";
        return out.str();
    }
};

std::string lines(const std::vector<std::string>& texts) {
    std::string all;
    for (const std::string& text : texts) {
        all += "\n    " + text;
    }
    return all;
}

bool any_says(const std::vector<std::string>& failures, const std::string& words) {
    return std::any_of(failures.begin(), failures.end(), [&](const std::string& failure) {
        return failure.find(words) != std::string::npos;
    });
}

// The journal as the commit meets it: with the lock file that the power cut after the
// last commit left on the disk, or without one.
enum class Lock { left_behind, absent };

class JournalPowerCut : public ::testing::Test {
protected:
    test::TempDir work;
    fs::path fixture = work / "fixture";
    Expected base;
    // A reviewer whose program runs on through the cuts, at the same path each time: its
    // journal has committed on this disk before.
    test::TempDir long_lived_place;
    std::unique_ptr<Journal> long_lived;

    // Three acknowledged notes, two at one position, made by the real commit on a
    // sound disk, which then loses its power: its last lock file's removal was never
    // synced. Then the same disk once that removal is synced.
    void SetUp() override {
        {
            Mount mount({}, fixture);
            fs::create_directory(mount.root() / FOLDER);
            sync_folder(mount.root());
            Journal journal(mount.media());
            journal.save("premier", 12.5);
            journal.save("second", 12.5);
            journal.save("plus loin", 40.0);
            base.before = journal.read();
            base.before_bytes = test::read_file(journal.path());
            ASSERT_EQ(mount.unmount(), "");
            ASSERT_EQ(base.before.size(), 3u);
        }
        {
            Mount mount(fixture_image(Lock::left_behind), work / "fresh");
            ASSERT_TRUE(fs::exists(mount.root() / FOLDER / LOCK_NAME));
            fs::remove(mount.root() / FOLDER / LOCK_NAME);
            sync_folder(mount.root() / FOLDER);
            ASSERT_EQ(mount.unmount(), "");
        }
        Mount mount(fixture_image(Lock::absent), work / "long-lived", Disk::sound,
                    long_lived_place.path());
        long_lived = std::make_unique<Journal>(mount.media());
        long_lived->save("avant la coupure", 99.0);
        ASSERT_EQ(mount.unmount(), "");
    }

    fs::path fixture_image(Lock lock) const {
        return lock == Lock::left_behind ? fs::path(fixture.string() + ".synced")
                                         : work / "fresh.synced";
    }

    std::vector<std::string> tool_args(const Commit& commit, const Mount& mount) const {
        std::vector<std::string> argv = {"env", "-C", mount.root().string(), TOOL};
        for (const std::string& arg : commit.args) {
            argv.push_back(arg == MEDIA_ARG ? mount.media().string() : arg);
        }
        return argv;
    }

    // Runs the commit from the fixture, the power going off at its call limit + 1;
    // when the commit returns first, just after it.
    Cut cut(const Commit& commit, Lock lock, Disk disk, long limit) const {
        Cut cut;
        Mount mount(fixture_image(lock), *cut.folder / "cut", disk);
        mount.control("arm " + std::to_string(limit));
        cut.run = test::run_command(tool_args(commit, mount));
        cut.calls = calls_of(mount.status());
        mount.control("cut");
        cut.problem = mount.unmount();
        return cut;
    }

    // The commit run to its end on a sound disk: the journal it leaves, and the calls
    // it makes, in which the fsyncs must reach the file system, and the lock is taken
    // over or created as the fixture says.
    Expected reference(const Commit& commit, Lock lock, std::string& calls_text) const {
        Expected expected = base;
        test::TempDir folder;
        Mount mount(fixture_image(lock), folder / "cut");
        mount.control("arm 1000000");
        const test::CommandResult run = test::run_command(tool_args(commit, mount));
        EXPECT_EQ(run.status, 0) << run.output;
        const Calls calls = calls_of(mount.status());
        Journal journal(mount.media());
        expected.after = journal.read();
        expected.after_bytes = test::read_file(journal.path());
        EXPECT_EQ(mount.unmount(), "");
        EXPECT_NE(expected.after, expected.before);

        const std::string folder_path = "/" + FOLDER;
        const std::string journal_path = folder_path + "/" + journal.path().filename().string();
        const std::regex temporary("fsync " + folder_path + "/\\.quai_nord-CORRECTION-A-FAIRE" +
                                   "\\.txt\\.[0-9a-f]{32}\\.tmp");
        const auto at = [&](const auto& matches) {
            return std::find_if(calls.done.begin(), calls.done.end(), matches) - calls.done.begin();
        };
        const auto synced_file =
            at([&](const std::string& call) { return std::regex_match(call, temporary); });
        const auto renamed = at([&](const std::string& call) {
            return call.rfind("rename ", 0) == 0 && call.size() >= journal_path.size() + 4 &&
                   call.substr(call.size() - journal_path.size() - 4) == " -> " + journal_path;
        });
        const auto synced_folder =
            at([&](const std::string& call) { return call == "fsyncdir " + folder_path; });
        const auto created_lock = at([&](const std::string& call) {
            return call == "create " + folder_path + "/" + LOCK_NAME;
        });
        const auto end = static_cast<std::ptrdiff_t>(calls.done.size());
        EXPECT_LT(synced_file, end) << "the temporary file's fsync did not reach the disk";
        EXPECT_LT(renamed, end) << "no rename over the journal";
        EXPECT_LT(synced_folder, end) << "the folder's fsync did not reach the disk";
        EXPECT_LT(synced_file, renamed);
        EXPECT_LT(renamed, synced_folder);
        if (lock == Lock::absent) {
            EXPECT_LT(created_lock, end) << "the lock file was not created afresh";
        } else {
            EXPECT_EQ(created_lock, end) << "the lock file left behind was not taken over";
        }
        for (const std::string& call : calls.done) {
            calls_text += "    " + call + "\n";
        }
        return expected;
    }

    // Mounts one crash state afresh and checks it with the real reader, then commits once
    // more on it, as the long-lived reviewer.
    Judged judge(const fs::path& image, const std::string& kind, bool acknowledged,
                 const Expected& expected) const {
        Judged judged;
        const auto problem = [&](const std::string& what) {
            judged.problems.push_back(what);
        };
        test::TempDir folder;
        Mount mount(image, folder / "after", Disk::sound, long_lived_place.path());
        Journal& journal = *long_lived;
        std::vector<Note> notes;
        bool readable = false;
        try {
            notes = journal.read();
            readable = true;
        } catch (const ContentError& error) {
            problem(std::string("the journal does not read back: ") + error.what());
        } catch (const FileSystemError& error) {
            problem(std::string("the journal cannot be read: ") + error.what());
        }
        std::error_code missing;
        if (!fs::exists(journal.path(), missing)) {
            // Only a torn rename leaves no journal: the reader finds it whole elsewhere.
            if (kind != "torn") {
                problem("the journal file is gone");
            }
        } else {
            const std::string bytes = test::read_file(journal.path());
            if (bytes != expected.before_bytes && bytes != expected.after_bytes) {
                problem("the journal file is neither the old one nor the new one (" +
                        std::to_string(bytes.size()) + " bytes)");
            }
        }
        judged.outcome = "broken";
        if (readable) {
            if (notes == expected.after) {
                judged.outcome = "new";
            } else if (notes == expected.before) {
                judged.outcome = "old";
                if (acknowledged) {
                    problem("the acknowledged change is lost");
                }
            } else {
                problem("the notes are neither the old nor the new ones: " + describe(notes));
            }
        }

        // The next commit, with whatever lock file the cut left.
        try {
            const std::vector<Note> next = journal.save(NEXT_TEXT, 60.0);
            std::vector<Note> wanted = notes;
            wanted.emplace_back(60.0, NEXT_TEXT);
            if (readable && next != Journal::order_notes(wanted)) {
                problem("the next commit lost notes: " + describe(next));
            }
            if (journal.read() != next) {
                problem("the next commit does not read back");
            }
            if (!fs::exists(journal.path())) {
                problem("the next commit leaves no journal file");
            }
            if (fs::exists(journal.lock_path())) {
                problem("the lock file stays after the next commit");
            }
        } catch (const std::exception& error) {
            problem(std::string("the next commit fails: ") + error.what());
        }
        const std::string prefix = "." + journal.path().filename().string() + ".";
        for (const auto& entry : fs::directory_iterator(mount.root() / FOLDER)) {
            const std::string name = entry.path().filename().string();
            if (name.rfind(prefix, 0) == 0 && name.size() == prefix.size() + 36 &&
                name.substr(name.size() - 4) == ".tmp") {
                ++judged.temporaries_left;
            }
        }
        if (judged.temporaries_left > 0) {
            problem(std::to_string(judged.temporaries_left) +
                    " temporary files stay after the next commit");
        }
        if (const std::string ended = mount.unmount(); !ended.empty()) {
            problem(ended);
        }
        return judged;
    }

    // Cuts the commit after each of its calls in turn, until it runs to its end, and
    // judges every crash state.
    Sweep sweep(const Commit& commit, Lock lock, Disk disk) const {
        Sweep sweep;
        const Expected expected = reference(commit, lock, sweep.calls_text);
        std::map<std::string, Judged> judged_disks; // by acknowledgement and image
        for (long limit = 0; limit < 10000; ++limit) {
            const Cut cut = this->cut(commit, lock, disk, limit);
            ++sweep.cut_points;
            const bool acknowledged = cut.run.status == 0;
            std::string where = "cut before the first call";
            if (acknowledged) {
                where = "cut after the commit returned";
            } else if (limit > 0) {
                where = "cut after call " + std::to_string(limit) + " (" +
                        (static_cast<std::size_t>(limit) <= cut.calls.done.size()
                             ? cut.calls.done[limit - 1]
                             : std::string("?")) +
                        ")";
            }
            if (!acknowledged && cut.run.status != 128 + SIGKILL) {
                sweep.failures.push_back(where + ": the commit ended with status " +
                                         std::to_string(cut.run.status) + ": " + cut.run.output);
            }
            if (!acknowledged && cut.calls.cut_at.empty()) {
                sweep.failures.push_back(where + ": no call met the cut");
            }
            if (!cut.problem.empty()) {
                sweep.failures.push_back(where + ": " + cut.problem);
                break;
            }
            for (const std::string& state : cut.states()) {
                // Many cuts leave the same disk (after a lookup, say): each different
                // disk is mounted and checked once, as the crash-state explorers do.
                const std::string kind = kind_of(state);
                const std::string disk_bytes = test::read_file(cut.state(state));
                const auto [known, first] =
                    judged_disks.try_emplace((acknowledged ? "+" : "-") + kind + "\n" + disk_bytes);
                if (first) {
                    known->second = judge(cut.state(state), kind, acknowledged, expected);
                    ++sweep.disks_mounted;
                }
                const Judged& judged = known->second;
                ++sweep.states_checked;
                ++sweep.outcomes[kind + " " + judged.outcome];
                sweep.temporaries_left += judged.temporaries_left;
                for (const std::string& problem : judged.problems) {
                    sweep.failures.push_back(where + ", " + state + " state: " + problem);
                }
            }
            if (acknowledged) {
                sweep.calls = cut.calls.done.size();
                break;
            }
        }
        return sweep;
    }

    // The save swept on a disk that ignores one fsync: the sweep must report `symptom`.
    void expect_seen(Disk disk, const std::string& label, const std::string& symptom) const {
        const Sweep sweep = this->sweep(COMMITS.front(), Lock::left_behind, disk);
        EXPECT_TRUE(any_says(sweep.failures, symptom))
            << "the harness does not see that the " << label << ":" << lines(sweep.failures);
        std::cout << "[ figures  ] " << sweep.figures("save, " + label) << lines(sweep.failures)
                  << "\n";
    }
};

// The disk itself, before the journal: what each crash state keeps of a new file,
// by the syncs it had, and a machine that is off after the cut.
TEST_F(JournalPowerCut, TheDiskKeepsOnlyWhatWasSynced) {
    struct Case {
        std::string folder;
        bool file_synced;
        bool folder_synced;
        // What the file holds in each crash state; absent: no file there.
        std::optional<std::string> synced;
        std::optional<std::string> renamed;
    };
    const std::string data = "données";
    const std::vector<Case> cases = {
        {"sans-sync", false, false, std::nullopt, ""},
        {"fichier", true, false, std::nullopt, data},
        {"dossier", false, true, "", ""},
        {"les-deux", true, true, data, data},
    };
    test::TempDir folder;
    {
        Mount mount({}, folder / "cut");
        for (const Case& c : cases) {
            fs::create_directory(mount.root() / c.folder);
        }
        sync_folder(mount.root());
        for (const Case& c : cases) {
            const fs::path file = mount.root() / c.folder / "note.txt";
            const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            ASSERT_GE(fd, 0);
            EXPECT_EQ(::write(fd, data.data(), data.size()), static_cast<ssize_t>(data.size()));
            if (c.file_synced) {
                EXPECT_EQ(fsync(fd), 0);
            }
            EXPECT_EQ(::close(fd), 0);
            if (c.folder_synced) {
                sync_folder(mount.root() / c.folder);
            }
        }
        mount.control("cut");
        // The machine is off: every call fails, and whoever asks (here the test) lives on.
        struct stat st {};
        errno = 0;
        EXPECT_NE(::stat((mount.root() / cases.back().folder).c_str(), &st), 0);
        EXPECT_EQ(errno, EIO);
        EXPECT_NE(mount.status().find("power off"), std::string::npos);
        ASSERT_EQ(mount.unmount(), "");
    }
    for (const std::string state : {"synced", "renamed"}) {
        Mount mount(fs::path(folder / ("cut." + state)), folder / "again");
        for (const Case& c : cases) {
            SCOPED_TRACE(state + " state, " + c.folder);
            const std::optional<std::string>& wanted = state == "synced" ? c.synced : c.renamed;
            const fs::path file = mount.root() / c.folder / "note.txt";
            ASSERT_EQ(fs::exists(file), wanted.has_value());
            if (wanted) {
                EXPECT_EQ(test::read_file(file), *wanted);
            }
        }
    }
}

TEST_F(JournalPowerCut, EveryCutLeavesTheJournalWholeWithEveryAcknowledgedNote) {
    for (const Lock lock : {Lock::left_behind, Lock::absent}) {
        for (const Commit& commit : COMMITS) {
            const std::string name =
                commit.name + (lock == Lock::absent ? ", lock created" : ", lock taken over");
            SCOPED_TRACE(name);
            Sweep sweep = this->sweep(commit, lock, Disk::sound);
            EXPECT_TRUE(sweep.failures.empty())
                << sweep.failures.size() << " failures:" << lines(sweep.failures);
            // Both ends were seen: the cuts reached the commit's rename, and not only it;
            // and so were reordered folder changes and the torn rename.
            EXPECT_GT(sweep.outcomes["synced old"], 0);
            EXPECT_GT(sweep.outcomes["synced new"], 0);
            EXPECT_GT(sweep.outcomes["subset old"] + sweep.outcomes["subset new"], 0);
            EXPECT_GT(sweep.outcomes["torn new"], 0);
            EXPECT_GT(sweep.calls, 0u);
            // A temporary file that a cut left behind is gone once the next commit is done.
            EXPECT_EQ(sweep.temporaries_left, 0);
            std::cout << "[ figures  ] " << sweep.figures(name) << "\n";
            if (commit.name == "save") {
                std::cout << "[ figures  ] the counted calls of a save, " << name << ":\n"
                          << sweep.calls_text;
            }
        }
    }
}

TEST_F(JournalPowerCut, WithoutTheFolderSyncAnAcknowledgedSaveIsLost) {
    expect_seen(Disk::ignores_folder_fsync, "folder fsync is ignored",
                "the acknowledged change is lost");
}

TEST_F(JournalPowerCut, WithoutTheFileSyncTheJournalIsEmptied) {
    expect_seen(Disk::ignores_file_fsync, "file fsync is ignored",
                "neither the old one nor the new one");
}

// A disk that reports its write error at the file's sync: the commit fails, the journal
// is the old one, and when the removal of the temporary file fails too, the next commit
// of the same journal removes it.
TEST_F(JournalPowerCut, AFailedFileSyncIsNeverAcknowledged) {
    test::TempDir folder;
    Mount mount(fixture_image(Lock::absent), folder / "cut");
    mount.control("fail fsync 1");
    const test::CommandResult run = test::run_command(tool_args(COMMITS.front(), mount));
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_THAT(run.output, ::testing::HasSubstr("erreur de lecture ou d’écriture"));
    Journal journal(mount.media());
    EXPECT_EQ(journal.read(), base.before);
    EXPECT_EQ(test::read_file(journal.path()), base.before_bytes);

    journal.save("premier essai réussi", 70.0);
    mount.control("fail fsync 1");
    mount.control("fail unlink 1");
    EXPECT_THROW(journal.save("refusée", 71.0), FileSystemError);
    const auto temporaries = [&] {
        int count = 0;
        for (const auto& entry : fs::directory_iterator(mount.root() / FOLDER)) {
            count += entry.path().extension() == ".tmp" ? 1 : 0;
        }
        return count;
    };
    EXPECT_EQ(temporaries(), 1);
    const std::vector<Note> after = journal.save("second essai réussi", 72.0);
    EXPECT_EQ(after.size(), base.before.size() + 2);
    EXPECT_EQ(temporaries(), 0);
    EXPECT_EQ(mount.unmount(), "");
}

} // namespace
} // namespace ormel
