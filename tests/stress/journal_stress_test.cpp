// Eight writers commit to one journal while the test kills them at random with
// SIGKILL. After every kill the journal must read back whole, exactly as the writer
// writes it, with every acknowledged note once and no note cut short; now and then
// every writer is killed at once, and a commit must then go through at the first
// try, whatever lock file was left, and keep every note.
//
// ORMEL_STRESS_KILLS (default 100) sets the number of kills, ORMEL_STRESS_SEED the
// random choices; scripts/stress-journal runs the long pass.

#include "journal/errors.h"
#include "journal/journal.h"
#include "tests/stress/stress_note.h"
#include "tests/support/test_support.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace ormel {
namespace {

namespace fs = std::filesystem;

constexpr int WRITERS = 8;

long setting(const char* name, long fallback) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? std::stol(value) : fallback;
}

// What the log of the writers says, read before the journal.
struct Log {
    std::set<std::string> acknowledged; // "+": saved
    std::set<std::string> doubtful;     // "?": a removal was started
    std::set<std::string> removed;      // "-": removed
};

Log read_log(const fs::path& path) {
    Log log;
    std::error_code missing;
    if (!fs::exists(path, missing)) {
        return log;
    }
    std::istringstream lines(test::read_file(path));
    for (std::string line; std::getline(lines, line);) {
        if (lines.eof()) {
            break; // a line still being written
        }
        if (line.size() > 2 && line[1] == ' ') {
            const std::string id = line.substr(2);
            (line[0] == '+'   ? log.acknowledged
             : line[0] == '?' ? log.doubtful
                              : log.removed)
                .insert(id);
        }
    }
    return log;
}

class JournalStress : public ::testing::Test {
protected:
    test::TempDir dir;
    test::TempDir snapshots;
    const fs::path media = dir / "quai_nord.mov";
    const fs::path log_path = snapshots / "writers.log";
    Journal journal{media};
    std::vector<pid_t> writers = std::vector<pid_t>(WRITERS, -1);
    std::set<std::string> controls; // the test's own notes, kept by every commit
    std::mt19937 random{static_cast<unsigned>(setting("ORMEL_STRESS_SEED", 1))};

    ~JournalStress() override {
        for (const pid_t pid : writers) {
            if (pid > 0) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, nullptr, 0);
            }
        }
    }

    void start(int slot) {
        const std::string output =
            (snapshots / ("writer-" + std::to_string(slot) + ".err")).string();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, output.c_str(),
                                         O_WRONLY | O_CREAT | O_APPEND, 0644);
        const std::string writer = ORMEL_STRESS_WRITER;
        const std::string slot_text = std::to_string(slot);
        std::vector<char*> argv = {
            const_cast<char*>(writer.c_str()), const_cast<char*>(media.c_str()),
            const_cast<char*>(log_path.c_str()), const_cast<char*>(slot_text.c_str()), nullptr};
        pid_t pid = -1;
        ASSERT_EQ(posix_spawn(&pid, writer.c_str(), &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        writers[static_cast<std::size_t>(slot)] = pid;
    }

    // Kills the writer of `slot` and tells whether it was still alive until then.
    void kill_writer(int slot) {
        const pid_t pid = writers[static_cast<std::size_t>(slot)];
        ::kill(pid, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        writers[static_cast<std::size_t>(slot)] = -1;
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
            << "writer " << slot << " ended by itself: "
            << test::read_file(snapshots / ("writer-" + std::to_string(slot) + ".err"));
    }

    void expect_all_alive() {
        for (int slot = 0; slot < WRITERS; ++slot) {
            int status = 0;
            const pid_t pid = writers[static_cast<std::size_t>(slot)];
            ASSERT_EQ(::waitpid(pid, &status, WNOHANG), 0)
                << "writer " << slot << " ended by itself: "
                << test::read_file(snapshots / ("writer-" + std::to_string(slot) + ".err"));
        }
    }

    // The journal as it is now, read from one copy of its bytes so that the bytes and
    // the notes belong together.
    std::vector<Note> check(const std::string& when) {
        SCOPED_TRACE(when);
        const Log log = read_log(log_path);
        std::error_code missing;
        if (!fs::exists(journal.path(), missing)) {
            EXPECT_TRUE(log.acknowledged.empty()) << "acknowledged notes but no journal";
            return {};
        }
        const std::string bytes = test::read_file(journal.path());
        const fs::path copy_media = snapshots / "quai_nord.mov";
        const Journal copy(copy_media);
        test::write_file(copy.path(), bytes);
        std::vector<Note> notes;
        try {
            notes = copy.read();
        } catch (const std::exception& error) {
            ADD_FAILURE() << "the journal does not read back: " << error.what();
            return {};
        }
        EXPECT_EQ(bytes, journal_bytes("quai_nord.mov", notes)) << "not as the writer writes it";

        std::map<std::string, int> seen;
        for (const Note& note : notes) {
            const std::string id = stress::id_of(note.text);
            if (id.empty() && !controls.count(note.text)) {
                ADD_FAILURE() << "a note cut short or mixed: «" << note.text << "»";
            }
            ++seen[id.empty() ? note.text : id];
        }
        for (const auto& [id, count] : seen) {
            EXPECT_EQ(count, 1) << id << " is there " << count << " times";
        }
        for (const std::string& id : log.acknowledged) {
            if (log.removed.count(id)) {
                EXPECT_EQ(seen.count(id), 0u) << id << " was removed but is back";
            } else if (!log.doubtful.count(id)) {
                EXPECT_EQ(seen.count(id), 1u) << id << " was acknowledged but is lost";
            }
        }
        for (const std::string& text : controls) {
            EXPECT_EQ(seen.count(text), 1u) << "the test's note «" << text << "» is lost";
        }
        return notes;
    }

    std::uintmax_t log_size() const {
        std::error_code missing;
        const std::uintmax_t size = fs::file_size(log_path, missing);
        return missing ? 0 : size;
    }

    std::vector<fs::path> temporaries() const {
        std::vector<fs::path> found;
        const std::string prefix = "." + journal.path().filename().string() + ".";
        for (const auto& entry : fs::directory_iterator(dir.path())) {
            const std::string name = entry.path().filename().string();
            if (name.starts_with(prefix) && name.ends_with(".tmp")) {
                found.push_back(entry.path());
            }
        }
        return found;
    }
};

TEST_F(JournalStress, KilledWritersLoseNoAcknowledgedNoteAndLeaveNoLockThatBlocks) {
    const long kills_wanted = setting("ORMEL_STRESS_KILLS", 100);
    const long quiet_every = setting("ORMEL_STRESS_QUIET_EVERY", 25);
    long kills = 0;
    long random_kills = 0;
    long quiet_points = 0;
    long locks_left = 0;
    std::size_t most_notes = 0;

    for (int slot = 0; slot < WRITERS; ++slot) {
        start(slot);
    }
    std::uniform_int_distribution<int> pause_us(0, 20000);
    std::uniform_int_distribution<int> any_slot(0, WRITERS - 1);
    std::uintmax_t logged = 0;
    while (kills < kills_wanted && !HasFailure()) {
        // The writers get something done between two kills; a lock that blocked them
        // would stop them here.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (log_size() <= logged) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline)
                << "no writer got anything done for 30 s after kill " << kills;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        logged = log_size();
        std::this_thread::sleep_for(std::chrono::microseconds(pause_us(random)));
        expect_all_alive();
        const int slot = any_slot(random);
        kill_writer(slot);
        ++kills;
        ++random_kills;
        most_notes = std::max(most_notes, check("after kill " + std::to_string(kills)).size());
        start(slot);

        if (random_kills % quiet_every == 0 || kills >= kills_wanted) {
            // Everyone dies at once: nobody alive holds the lock now.
            for (int other = 0; other < WRITERS; ++other) {
                kill_writer(other);
                ++kills;
            }
            ++quiet_points;
            const std::vector<Note> before = check("all writers killed");
            locks_left += fs::exists(journal.lock_path()) ? 1 : 0;
            const std::string text = "contrôle " + std::to_string(quiet_points);
            std::vector<Note> after;
            try {
                after = journal.save(text, 1.0);
            } catch (const std::exception& error) {
                FAIL() << "with every writer dead, a commit fails: " << error.what();
            }
            controls.insert(text);
            EXPECT_FALSE(fs::exists(journal.lock_path()));
            // Under the lock, whatever the killed writers left half-written is gone.
            EXPECT_TRUE(temporaries().empty()) << temporaries().size() << " temporary files left";
            std::multiset<std::string> kept;
            for (const Note& note : after) {
                kept.insert(note.text);
            }
            for (const Note& note : before) {
                EXPECT_EQ(kept.count(note.text), 1u) << "a later commit lost «" << note.text << "»";
            }
            EXPECT_EQ(after.size(), before.size() + 1);
            check("after the test's commit");
            if (kills < kills_wanted) {
                for (int other = 0; other < WRITERS; ++other) {
                    start(other);
                }
            }
        }
    }
    const Log log = read_log(log_path);
    std::cout << "[ figures  ] kills " << kills << " (" << random_kills << " one at a time, "
              << kills - random_kills << " at " << quiet_points
              << " points where all writers died), notes acknowledged " << log.acknowledged.size()
              << ", removals acknowledged " << log.removed.size() << ", removals cut short "
              << log.doubtful.size() - log.removed.size() << ", most notes at once " << most_notes
              << ", lock files left at " << locks_left << " of those points, temporary files left "
              << temporaries().size() << "\n";
    EXPECT_GE(log.acknowledged.size() + log.doubtful.size(), static_cast<std::size_t>(random_kills))
        << "the writers hardly got anything done";
}

} // namespace
} // namespace ormel
