// The journal's promises between processes, with real processes and files: the lock,
// conflicts, failures injected into the system calls of a commit, other users.

#include "journal/errors.h"
#include "journal/journal.h"
#include "tests/support/child_process.h"
#include "tests/support/test_support.h"

#include <algorithm>
#include <array>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <iostream>
#include <map>
#include <set>
#include <signal.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace ormel {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::run_command;
using test::TempDir;
using test::UmaskScope;
using test::write_file;
using ::testing::HasSubstr;
using ::testing::UnorderedElementsAreArray;

const std::string BUSY = "Le journal est occupé. Réessayez dans un instant.";
const std::string CONFLICT =
    "Cette note a changé ailleurs. Rouvrez le journal avec le bouton Notes, puis réessayez.";
const std::string TOOL = ORMEL_JOURNAL_TOOL;

// Children still running when a test ends are killed, not waited for.
struct Child : test::Child {
    explicit Child(const std::vector<std::string>& argv) : test::Child(argv, AtEnd::Kill) {}
};

std::set<std::string> names_in(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

std::vector<std::string> texts_of(const std::vector<Note>& notes) {
    std::vector<std::string> texts;
    for (const Note& note : notes) {
        texts.push_back(note.text);
    }
    return texts;
}

class JournalProcesses : public ::testing::Test {
protected:
    TempDir dir;
    fs::path media = dir / "quai_nord.mov";
    Journal journal{media};

    std::vector<std::string> tool(std::vector<std::string> args) const {
        args.insert(args.begin(), TOOL);
        return args;
    }
    test::CommandResult run_tool(const std::vector<std::string>& args) const {
        return run_command(tool(args));
    }
    // The message of a refused edit or delete of `stale`.
    std::string refusal_of(const Note& stale, bool edit) {
        try {
            if (edit) {
                journal.save("ma version", 0.0, stale);
            } else {
                journal.remove(stale);
            }
        } catch (const ContentError& error) {
            return error.what();
        }
        return "accepted";
    }
    // Two notes at 12.5 s and one at 40 s, as a reviewer's window would hold them.
    std::vector<Note> three_notes() {
        journal.save("premier", 12.5);
        journal.save("second", 12.5);
        return journal.save("plus loin", 40.0);
    }
};

// --- The lock ------------------------------------------------------------------------

TEST_F(JournalProcesses, ManyWritersLoseNoAcknowledgedNote) {
    constexpr int PROCESSES = 8;
    constexpr int ATTEMPTS = 200;
    std::vector<std::unique_ptr<Child>> writers;
    for (int id = 0; id < PROCESSES; ++id) {
        writers.push_back(std::make_unique<Child>(
            tool({"hammer", media.string(), std::to_string(ATTEMPTS), std::to_string(id)})));
    }
    for (auto& writer : writers) {
        writer->close_stdin(); // go
    }
    std::vector<std::string> acknowledged;
    int busy = 0;
    for (auto& writer : writers) {
        std::istringstream lines(writer->read_all());
        for (std::string line; std::getline(lines, line);) {
            if (line.starts_with("ok ")) {
                acknowledged.push_back(line.substr(3));
            } else if (line == "busy") {
                ++busy;
            } else {
                ADD_FAILURE() << "unexpected output: " << line;
            }
        }
        EXPECT_EQ(writer->wait(), 0);
    }
    EXPECT_EQ(static_cast<int>(acknowledged.size()) + busy, PROCESSES * ATTEMPTS);
    const std::vector<Note> notes = journal.read();
    EXPECT_THAT(texts_of(notes), UnorderedElementsAreArray(acknowledged));
    EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"quai_nord-CORRECTION-A-FAIRE.txt"}));
    std::cout << "[ figures  ] " << PROCESSES << " processes x " << ATTEMPTS
              << " attempts: " << acknowledged.size() << " acknowledged, " << busy << " busy, "
              << notes.size() << " notes in the journal\n";
    RecordProperty("acknowledged", static_cast<int>(acknowledged.size()));
    RecordProperty("busy", busy);
}

TEST_F(JournalProcesses, WhileAnotherProcessHoldsTheLockCommitsAreBusyAtOnce) {
    const std::vector<Note> notes = three_notes();
    const std::string before = read_file(journal.path());
    {
        Child holder(tool({"hold", media.string()}));
        ASSERT_EQ(holder.read_line(), "held");
        try {
            journal.save("refusée", 1.0);
            ADD_FAILURE() << "saved under another process's lock";
        } catch (const FileSystemError& error) {
            EXPECT_EQ(error.what(), BUSY);
            EXPECT_EQ(error.code(), std::errc::resource_unavailable_try_again);
        }
        EXPECT_THROW(journal.remove(notes[0]), FileSystemError);
        const auto other = run_tool({"save", media.string(), "2", "refusée aussi"});
        EXPECT_EQ(other.status, 1);
        EXPECT_EQ(other.output, BUSY + "\n");
        EXPECT_EQ(read_file(journal.path()), before);
        EXPECT_TRUE(fs::exists(journal.lock_path()));
        holder.close_stdin();
        EXPECT_EQ(holder.wait(), 0);
    }
    EXPECT_FALSE(fs::exists(journal.lock_path()));
    EXPECT_EQ(journal.save("acceptée", 1.0).size(), 4u);
}

TEST_F(JournalProcesses, ALockDiesWithItsProcess) {
    Child holder(tool({"hold", media.string()}));
    ASSERT_EQ(holder.read_line(), "held");
    holder.kill_now();
    EXPECT_EQ(holder.wait(), 128 + SIGKILL);
    EXPECT_TRUE(fs::exists(journal.lock_path())); // left behind, and harmless
    EXPECT_EQ(run_tool({"save", media.string(), "1", "après le crash"}).status, 0);
    EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"quai_nord-CORRECTION-A-FAIRE.txt"}));
}

// --- Conflicts with another reviewer ---------------------------------------------------

TEST_F(JournalProcesses, AChangeElsewhereAtTheSamePositionIsAConflict) {
    // What the other reviewer does between our read and our commit.
    const struct {
        const char* name;
        std::vector<std::string> elsewhere;
    } changes[] = {
        {"edits the first note at 12.5", {"edit", media.string(), "0", "modifiée ailleurs"}},
        {"edits the second note at 12.5", {"edit", media.string(), "1", "modifiée ailleurs"}},
        {"deletes a note at 12.5", {"remove", media.string(), "0"}},
        {"adds a note at 12.5", {"save", media.string(), "12.5000001", "ajoutée ailleurs"}},
    };
    for (const auto& change : changes) {
        SCOPED_TRACE(change.name);
        fs::remove(journal.path());
        const std::vector<Note> mine = three_notes();
        ASSERT_EQ(run_tool(change.elsewhere).status, 0);
        const std::string theirs = read_file(journal.path());
        std::vector<std::string> expected = texts_of(journal.read());
        for (const Note& stale : {mine[0], mine[1]}) {
            EXPECT_EQ(refusal_of(stale, true), CONFLICT);
            EXPECT_EQ(refusal_of(stale, false), CONFLICT);
        }
        EXPECT_EQ(read_file(journal.path()), theirs);
        // A note at another position is still ours to change, and their change survives.
        std::replace(expected.begin(), expected.end(), std::string("plus loin"),
                     std::string("plus loin, modifiée"));
        EXPECT_EQ(texts_of(journal.save("plus loin, modifiée", 0.0, mine[2])), expected);
    }
}

TEST_F(JournalProcesses, DeletingANoteDeletedElsewhereIsAConflict) {
    const std::vector<Note> mine = three_notes();
    ASSERT_EQ(run_tool({"remove", media.string(), "2"}).status, 0);
    const std::string theirs = read_file(journal.path());
    try {
        journal.remove(mine[2]);
        ADD_FAILURE() << "deleted twice";
    } catch (const ContentError& error) {
        EXPECT_EQ(error.what(), CONFLICT);
    }
    EXPECT_EQ(read_file(journal.path()), theirs);
}

TEST_F(JournalProcesses, ChangesElsewhereAtOtherPositionsSurviveOurs) {
    const std::vector<Note> mine = three_notes();
    ASSERT_EQ(run_tool({"save", media.string(), "99", "ajoutée ailleurs"}).status, 0);
    ASSERT_EQ(run_tool({"edit", media.string(), "2", "40 modifiée ailleurs"}).status, 0);
    const std::vector<Note> after = journal.save("premier, modifié", 0.0, mine[0]);
    EXPECT_EQ(texts_of(after),
              (std::vector<std::string>{"premier, modifié", "second", "40 modifiée ailleurs",
                                        "ajoutée ailleurs"}));
    // Adding never conflicts.
    EXPECT_EQ(journal.save("encore", 12.5).size(), 5u);
    EXPECT_EQ(journal.read().size(), 5u);
}

// --- Failures injected into the system calls of a commit ----------------------------

bool strace_works() {
    return run_command({"strace", "-qq", "-e", "trace=none", "true"}).status == 0;
}

// `argv` under strace, which follows its children and prints nothing, with these
// faults injected ("fsync:error=EIO:when=1"): only the calls they name are traced.
std::vector<std::string> with_faults(const std::vector<std::string>& faults,
                                     const std::vector<std::string>& argv) {
    std::string calls;
    std::vector<std::string> injections;
    for (const std::string& fault : faults) {
        calls += (calls.empty() ? "" : ",") + fault.substr(0, fault.find(':'));
        injections.insert(injections.end(), {"-e", "inject=" + fault});
    }
    std::vector<std::string> command = {"strace",    "-f", "-qq",           "-o",
                                        "/dev/null", "-e", "trace=" + calls};
    command.insert(command.end(), injections.begin(), injections.end());
    command.insert(command.end(), argv.begin(), argv.end());
    return command;
}

// How often each system call runs before and during a commit of `argv`, as strace sees it.
std::map<std::string, std::pair<int, int>> count_calls(const std::vector<std::string>& argv,
                                                       const std::vector<std::string>& names,
                                                       const fs::path& trace) {
    std::string list = "access";
    for (const auto& name : names) {
        list += "," + name;
    }
    std::vector<std::string> command = {"strace",       "-f", "-qq",          "-o",
                                        trace.string(), "-e", "trace=" + list};
    command.insert(command.end(), argv.begin(), argv.end());
    EXPECT_EQ(run_command(command, {"ASAN_OPTIONS=detect_leaks=0"}).status, 0);
    std::map<std::string, std::pair<int, int>> counts;
    bool committing = false;
    std::istringstream lines(read_file(trace));
    for (std::string line; std::getline(lines, line);) {
        const std::size_t start = line.find_first_not_of("0123456789 ");
        const std::size_t paren = line.find('(', start);
        if (start == std::string::npos || paren == std::string::npos) {
            continue;
        }
        const std::string name = line.substr(start, paren - start);
        if (name == "access" && line.find("ormel-journal-tool-commit") != std::string::npos) {
            committing = true;
        } else if (counts.count(name) ||
                   std::find(names.begin(), names.end(), name) != names.end()) {
            auto& [before, during] = counts[name];
            ++(committing ? during : before);
        }
    }
    EXPECT_TRUE(committing) << "no commit in the trace";
    return counts;
}

TEST_F(JournalProcesses, AFailureAtAnyStepOfACommitLeavesTheOldJournalAndNoTemporaryFile) {
    if (!strace_works()) {
        GTEST_SKIP() << "strace cannot trace here";
    }
    three_notes();
    const std::string old = read_file(journal.path());
    const std::vector<std::string> save = tool({"save", media.string(), "5", "Nouvelle note"});
    ASSERT_EQ(run_command(save).status, 0);
    const std::string saved = read_file(journal.path());
    ASSERT_NE(saved, old);

    const std::vector<std::string> names = {"openat", "read",   "write", "fsync",  "close",
                                            "rename", "unlink", "flock", "fchmod", "newfstatat"};
    TempDir work;
    write_file(journal.path(), old);
    const auto counts = count_calls(save, names, work / "trace");
    const fs::path temporary_prefix = "." + journal.path().filename().string() + ".";

    std::ostringstream figures;
    for (const std::string& name : names) {
        const auto [before, during] = counts.count(name) ? counts.at(name) : std::pair{0, 0};
        int failed = 0;
        for (int k = before + 1; k <= before + during; ++k) {
            SCOPED_TRACE(name + " call " + std::to_string(k - before) + " of the commit");
            write_file(journal.path(), old);
            const auto result =
                run_command(with_faults({name + ":error=EIO:when=" + std::to_string(k)}, save),
                            {"ASAN_OPTIONS=detect_leaks=0"});
            const std::string now = read_file(journal.path());
            const bool last_fsync = name == "fsync" && k == before + during;
            if (result.status == 0) {
                EXPECT_EQ(now, saved);
            } else {
                ++failed;
                EXPECT_EQ(result.status, 1) << result.output;
                EXPECT_THAT(result.output,
                            HasSubstr("le disque ou le réseau a signalé une erreur de lecture ou "
                                      "d’écriture. Vérifiez le disque"));
                // Only the sync of the folder comes after the rename.
                EXPECT_EQ(now, last_fsync ? saved : old);
            }
            for (const std::string& left : names_in(dir.path())) {
                EXPECT_FALSE(left.starts_with(temporary_prefix.string())) << left;
            }
            if (fs::exists(journal.lock_path())) {
                // Left only when the lock was never confirmed, or could not be unlinked:
                // it must not block the next commit, which removes it.
                EXPECT_TRUE(name == "unlink" || name == "flock" || name == "newfstatat") << name;
                EXPECT_EQ(run_command(save).status, 0);
                EXPECT_FALSE(fs::exists(journal.lock_path()));
            }
        }
        figures << " " << name << " " << failed << "/" << during;
        if (name == "openat" || name == "write" || name == "fsync" || name == "close" ||
            name == "rename") {
            EXPECT_GT(failed, 0) << name << ": no injected failure reached the commit";
        }
    }
    std::cout << "[ figures  ] failed commits / calls in the commit:" << figures.str() << "\n";
}

TEST_F(JournalProcesses, TemporaryFilesOfKilledCommitsAreRemovedByTheNextCommitAndOnlyThey) {
    if (!strace_works()) {
        GTEST_SKIP() << "strace cannot trace here";
    }
    three_notes();
    const std::string prefix = "." + journal.path().filename().string() + ".";
    const auto temporaries = [&] {
        std::set<std::string> found;
        for (const std::string& name : names_in(dir.path())) {
            if (name.starts_with(prefix)) {
                found.insert(name);
            }
        }
        return found;
    };
    // Killed at the rename, a commit leaves its temporary file written in full; the next
    // commit, killed too, has removed the one before under the lock.
    std::set<std::string> left;
    for (int i = 0; i < 3; ++i) {
        const std::vector<std::string> save = tool({"save", media.string(), "7", "tuée"});
        EXPECT_NE(run_command(with_faults({"rename:signal=SIGKILL"}, save)).status, 0);
        const std::set<std::string> now = temporaries();
        ASSERT_EQ(now.size(), 1u);
        EXPECT_NE(now, left);
        left = now;
    }
    // Two more, as killed commits elsewhere would have left them.
    for (const char digit : {'0', '9'}) {
        const std::string name = prefix + std::string(32, digit) + ".tmp";
        fs::copy_file(dir / *left.begin(), dir / name);
        left.insert(name);
    }

    // What is not exactly a temporary file of this journal stays.
    const std::string hex(32, 'a');
    const std::set<std::string> others = {
        "." + journal.path().filename().string() + "." + std::string(32, 'A') + ".tmp",
        "." + journal.path().filename().string() + "." + std::string(31, 'a') + ".tmp",
        "." + journal.path().filename().string() + "." + hex + ".tmp.bak",
        ".autre-CORRECTION-A-FAIRE.txt." + hex + ".tmp",
        ".x" + journal.path().filename().string() + "." + hex + ".tmp"};
    for (const std::string& name : others) {
        write_file(dir / name, "pas à nous");
    }
    const std::string link = prefix + std::string(32, 'b') + ".tmp";
    const std::string folder = prefix + std::string(32, 'c') + ".tmp";
    write_file(dir / "cible", "cible");
    fs::create_symlink(dir / "cible", dir / link);
    fs::create_directory(dir / folder);

    const std::set<std::string> before = names_in(dir.path());
    EXPECT_EQ(journal.save("après", 8.0).size(), 4u);
    std::set<std::string> expected = before;
    for (const std::string& name : left) {
        expected.erase(name);
    }
    expected.erase(journal.lock_path().filename().string()); // left by the killed commits
    EXPECT_EQ(names_in(dir.path()), expected);
    EXPECT_EQ(read_file(dir / "cible"), "cible");
    const std::vector<std::string> texts = texts_of(journal.read());
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "après"), 1);
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "tuée"), 0); // killed before the rename
}

// A commit whose file sync fails and whose temporary file then cannot be removed leaves it
// behind; the next commit of the same journal, in the same process, removes it.
TEST_F(JournalProcesses, AFailedCommitsTemporaryFileGoesWithTheNextCommitOfTheSameJournal) {
    if (!strace_works()) {
        GTEST_SKIP() << "strace cannot trace here";
    }
    three_notes();
    const std::vector<std::string> retry = tool({"retry", media.string(), "5", "à la reprise"});
    const auto result =
        run_command(with_faults({"fsync:error=EIO:when=1", "unlink:error=EBUSY:when=1"}, retry),
                    {"ASAN_OPTIONS=detect_leaks=0"});
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_THAT(result.output, HasSubstr("failed: "));
    EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{journal.path().filename().string()}));
    const std::vector<std::string> texts = texts_of(journal.read());
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "à la reprise"), 1);
}

TEST_F(JournalProcesses, AFullDiskLeavesTheOldJournalAndNoTemporaryFile) {
    const fs::path mount_point = dir / "petit disque";
    fs::create_directory(mount_point);
    if (run_command({"mount", "-t", "tmpfs", "-o", "size=16k", "tmpfs", mount_point.string()})
            .status != 0) {
        GTEST_SKIP() << "cannot mount a tmpfs here";
    }
    struct Unmount {
        fs::path path;
        ~Unmount() { run_command({"umount", path.string()}); }
    } unmount{mount_point};

    Journal small(mount_point / "clip.mp4");
    small.save("avant", 1.0);
    const std::string old = read_file(small.path());
    // Fill what is left.
    {
        std::ofstream filler(mount_point / "filler", std::ios::binary);
        const std::string block(1024, 'x');
        for (int i = 0; i < 64 && filler.write(block.data(), block.size()); ++i) {
            filler.flush();
        }
    }
    try {
        small.save("après", 2.0);
        ADD_FAILURE() << "saved on a full disk";
    } catch (const FileSystemError& error) {
        EXPECT_EQ(std::string(error.what()),
                  "Impossible d’enregistrer le journal clip-CORRECTION-A-FAIRE.txt : le disque "
                  "est plein. Libérez de la place sur ce disque, puis réessayez.");
        EXPECT_EQ(error.code(), std::errc::no_space_on_device);
    }
    EXPECT_EQ(read_file(small.path()), old);
    EXPECT_EQ(names_in(mount_point),
              (std::set<std::string>{"clip-CORRECTION-A-FAIRE.txt", "filler"}));
    fs::remove(mount_point / "filler");
    EXPECT_EQ(small.save("après", 2.0).size(), 2u);
}

// --- Other users -----------------------------------------------------------------------
// The tests run as root, which ignores file modes: these cases run the tool as other
// users, from a copy that they may execute.

class OtherUsers : public JournalProcesses {
protected:
    fs::path copy = dir / "journal_tool";

    void SetUp() override {
        if (geteuid() != 0) {
            GTEST_SKIP() << "switching users needs root";
        }
        fs::permissions(dir.path(), fs::perms(0755));
        fs::copy_file(TOOL, copy);
        fs::permissions(copy, fs::perms(0755));
    }
    static std::vector<std::string> as(const std::string& user, const std::string& group) {
        return {"setpriv", "--reuid=" + user, "--regid=" + group, "--clear-groups"};
    }
    std::vector<std::string> as_nobody(const std::vector<std::string>& args) const {
        return with(as("nobody", "nogroup"), args);
    }
    std::vector<std::string> as_daemon(const std::vector<std::string>& args) const {
        return with(as("daemon", "daemon"), args);
    }
    std::vector<std::string> with(std::vector<std::string> prefix,
                                  const std::vector<std::string>& args) const {
        prefix.push_back(copy.string());
        prefix.insert(prefix.end(), args.begin(), args.end());
        return prefix;
    }
    static mode_t mode_of(const fs::path& path) {
        struct stat info {};
        EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
        return info.st_mode & 07777;
    }
    static uid_t owner_of(const fs::path& path) {
        struct stat info {};
        EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
        return info.st_uid;
    }
};

TEST_F(OtherUsers, AReadOnlyFolderFailsAtTheLockAndLeavesNothing) {
    const fs::path folder = dir / "lecture seule";
    fs::create_directory(folder);
    Journal shared(folder / "clip.mp4");
    shared.save("existante", 1.0);
    fs::permissions(folder, fs::perms(0555));
    const std::string before = read_file(shared.path());
    const std::string media = (folder / "clip.mp4").string();
    const std::string refusal =
        "Impossible d’enregistrer le journal clip-CORRECTION-A-FAIRE.txt : accès refusé. Demandez "
        "le droit d’écrire dans ce dossier, ou copiez la vidéo dans un dossier où vous pouvez "
        "écrire.\n";
    for (const auto& args : {std::vector<std::string>{"save", media, "2", "refusée"},
                             std::vector<std::string>{"edit", media, "0", "refusée"},
                             std::vector<std::string>{"remove", media, "0"}}) {
        const auto result = run_command(as_nobody(args));
        EXPECT_EQ(result.status, 1) << args[0];
        EXPECT_EQ(result.output, refusal);
    }
    EXPECT_EQ(names_in(folder), (std::set<std::string>{"clip-CORRECTION-A-FAIRE.txt"}));
    EXPECT_EQ(read_file(shared.path()), before);
}

TEST_F(OtherUsers, DeniedAccessStopsTheJournalButNotTheEarlierFile) {
    fs::permissions(dir.path(), fs::perms(0777));
    const fs::path earlier = dir / "quai_nord.txt";
    const fs::path legacy = dir / "quai_nord.log";
    write_file(earlier, std::string(Journal::LEGACY_HEADER) + "quai_nord.mov\n\n");
    write_file(
        legacy,
        R"({"version": 1, "media": "quai_nord.mov", "notes": [{"seconds": 2, "text": "L"}]})");
    fs::permissions(earlier, fs::perms(0600));
    fs::permissions(legacy, fs::perms(0644));
    // A denied earlier file is skipped: the legacy file is read.
    auto result = run_command(as_nobody({"read", media.string()}));
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, "2|0|L\n");
    // A denied legacy file is an error.
    fs::permissions(legacy, fs::perms(0600));
    result = run_command(as_nobody({"read", media.string()}));
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.output, "Impossible de lire l’ancien journal quai_nord.log : accès refusé. "
                             "Demandez le droit de lire ce fichier.\n");
    // A denied journal is an error, whatever the other files hold.
    journal.save("J", 1.0);
    fs::permissions(journal.path(), fs::perms(0600));
    result = run_command(as_nobody({"read", media.string()}));
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.output, "Impossible de lire le journal quai_nord-CORRECTION-A-FAIRE.txt : "
                             "accès refusé. Demandez le droit de lire ce fichier.\n");
}

TEST_F(OtherUsers, ALockLeftByAnotherUsersCrashCanBeTakenAndASharedJournalStaysShared) {
    fs::permissions(dir.path(), fs::perms(0777)); // a shared folder, without the sticky bit
    journal.save("de root", 1.0);
    fs::permissions(journal.path(), fs::perms(0644));
    const UmaskScope mask(077); // the strictest umask, inherited by the tools
    {
        Child holder(as_nobody({"hold", media.string()}));
        ASSERT_EQ(holder.read_line(), "held");
        holder.kill_now();
        holder.wait();
    }
    ASSERT_TRUE(fs::exists(journal.lock_path()));
    EXPECT_EQ(owner_of(journal.lock_path()), 65534u);
    EXPECT_EQ(mode_of(journal.lock_path()), 0666u);

    const auto result = run_command(as_daemon({"save", media.string(), "2", "de daemon"}));
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_EQ(names_in(dir.path()),
              (std::set<std::string>{"journal_tool", "quai_nord-CORRECTION-A-FAIRE.txt"}));
    // Written by daemon under umask 077, the journal keeps its mode: others still read it.
    EXPECT_EQ(owner_of(journal.path()), 1u);
    EXPECT_EQ(mode_of(journal.path()), 0644u);
    const auto read = run_command(as_nobody({"read", media.string()}));
    EXPECT_EQ(read.status, 0);
    EXPECT_EQ(read.output, "1|0|de root\n2|0|de daemon\n");
}

} // namespace
} // namespace ormel
