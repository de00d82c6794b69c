// A failure injected into each system call that a commit makes, with strace and no
// seam in the code: for open(at), write, fsync, close, rename, unlink and flock, the
// K-th call of the process fails with EIO, for K = 1, 2, ... until a run reaches no
// such call, once for that call alone (when=K) and once for every call from it on
// (when=K+). Every run must end refused, with the journal byte for byte as before, or
// committed, with the journal holding the note; never with a temporary file left,
// a crash, or a lock file that blocks the next commit.
//
// scripts/inject-journal runs this test and prints its figures.

#include "journal/journal.h"
#include "tests/support/test_support.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace ormel {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::run_command;
using test::write_file;

const std::string TOOL = ORMEL_JOURNAL_TOOL;
// The tool touches this name just before its commit starts.
const std::string COMMIT_MARK = "ormel-journal-tool-commit";

bool strace_works() {
    return run_command({"strace", "-qq", "-e", "trace=none", "true"}).status == 0;
}

struct Injected {
    int status = -1;
    std::string output;
    int injected_before = 0; // failures injected before the commit started
    int injected_during = 0; // and from its start on
    // In the sanitizer build, a run whose every write fails can stop the sanitizer's
    // own runtime (it probes memory through a pipe), which then ends the process with
    // status 0: only the disk can judge such a run.
    bool runtime_stopped = false;
};

struct Tally {
    int runs = 0;
    std::map<std::string, int> outcomes;
};

class JournalInjection : public ::testing::Test {
protected:
    test::TempDir dir;
    test::TempDir work;
    fs::path media = dir / "quai_nord.mov";
    Journal journal{media};
    std::vector<std::string> save = {TOOL, "save", media.string(), "5", "Nouvelle note"};
    std::string old;
    std::string saved;

    void SetUp() override {
        if (!strace_works()) {
            GTEST_SKIP() << "strace cannot trace here";
        }
        journal.save("premier", 12.5);
        journal.save("second", 12.5);
        journal.save("plus loin", 40.0);
        old = read_file(journal.path());
        ASSERT_EQ(run_command(save).status, 0);
        saved = read_file(journal.path());
        ASSERT_NE(saved, old);
    }

    std::vector<std::string> leftovers() const {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(dir.path())) {
            const std::string name = entry.path().filename().string();
            if (name != journal.path().filename().string() &&
                name != journal.lock_path().filename().string()) {
                found.push_back(name);
            }
        }
        return found;
    }

    Injected inject(const std::string& name, const std::string& when) {
        const fs::path trace = work / "trace";
        std::vector<std::string> command = {"strace",
                                            "-f",
                                            "-qq",
                                            "-o",
                                            trace.string(),
                                            "-e",
                                            "trace=access," + name,
                                            "-e",
                                            "inject=" + name + ":error=EIO:when=" + when};
        command.insert(command.end(), save.begin(), save.end());
        // Under the sanitizers, a failed write can stop their runtime itself; without a
        // symbolizer to start, it then ends the run instead of waiting on it.
        const test::CommandResult result =
            run_command(command, {"ASAN_OPTIONS=detect_leaks=0:symbolize=0",
                                  "UBSAN_OPTIONS=symbolize=0:print_stacktrace=0"});
        Injected run{result.status, result.output};
        bool committing = false;
        std::istringstream lines(read_file(trace));
        for (std::string line; std::getline(lines, line);) {
            if (line.find(COMMIT_MARK) != std::string::npos) {
                committing = true;
            } else if (line.find("(INJECTED)") != std::string::npos) {
                ++(committing ? run.injected_during : run.injected_before);
            }
            if (line.find("write(2, \"SanitizerTool: CHECK failed") != std::string::npos) {
                run.runtime_stopped = true;
            }
        }
        return run;
    }

    // Checks one run and names its outcome.
    std::string judge(const Injected& run) {
        const std::string now = read_file(journal.path());
        EXPECT_TRUE(leftovers().empty()) << "left behind: " << leftovers().front();
        if (fs::exists(journal.lock_path())) {
            // A lock file left by the failed run must not block the next commit.
            const test::CommandResult next = run_command(save);
            EXPECT_EQ(next.status, 0) << "the lock left behind blocks: " << next.output;
            EXPECT_FALSE(fs::exists(journal.lock_path()));
        }
        EXPECT_LT(run.status, 128) << "killed by signal " << run.status - 128 << ": " << run.output;
        if (run.runtime_stopped) {
            EXPECT_TRUE(now == old || now == saved) << "the journal is neither old nor new";
            return "stopped by the sanitizer's runtime, journal whole";
        }
        if (run.status == 0) {
            EXPECT_EQ(now, saved) << "committed, but the journal does not hold the note";
            return "committed";
        }
        EXPECT_EQ(now, old) << "refused (" << run.status
                            << "), but the journal changed: " << run.output;
        if (run.injected_during > 0) {
            // The commit itself failed: with one of the journal's two errors.
            EXPECT_TRUE(run.status == 1 || run.status == 2)
                << "status " << run.status << ": " << run.output;
            return "refused (status " + std::to_string(run.status) + ")";
        }
        return "refused before the commit (status " + std::to_string(run.status) + ")";
    }
};

TEST_F(JournalInjection, EveryFailedCallRefusesCleanlyOrCommits) {
    const std::vector<std::string> names = {"openat", "write",  "fsync", "close",
                                            "rename", "unlink", "flock"};
    std::ostringstream figures;
    for (const std::string& name : names) {
        for (const std::string mode : {"", "+"}) {
            Tally tally;
            for (int k = 1; k < 10000; ++k) {
                const std::string when = std::to_string(k) + mode;
                SCOPED_TRACE(name + " when=" + when);
                write_file(journal.path(), old);
                fs::remove(journal.lock_path());
                const Injected run = inject(name, when);
                if (run.injected_before + run.injected_during == 0) {
                    judge(run);
                    break;
                }
                ++tally.runs;
                ++tally.outcomes[judge(run)];
                if (HasFailure()) {
                    return;
                }
            }
            figures << "\n  " << name << " when=K" << mode << ": " << tally.runs << " runs";
            for (const auto& [outcome, count] : tally.outcomes) {
                figures << ", " << count << " " << outcome;
            }
            EXPECT_GT(tally.runs, 0) << name << ": no failure injected";
        }
    }
    std::cout << "[ figures  ] runs with a failure injected, by outcome:" << figures.str() << "\n";
}

} // namespace
} // namespace ormel
