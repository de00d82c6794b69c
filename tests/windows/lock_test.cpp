// The journal lock on Windows, within one process and between two.

#include "platform/journal_lock.h"
#include "platform/system_error.h"
#include "tests/windows/windows_support.h"

#include <functional>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <optional>
#include <windows.h>

namespace ormel::platform {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::StartsWith;
using wintest::Child;
using wintest::commit_line;
using wintest::entries;
using wintest::read_bytes;
using wintest::TempDir;
using wintest::write_bytes;

const char* const JOURNAL = "Réunion — café ✓-CORRECTION-A-FAIRE.txt";
const wchar_t* const JOURNAL_WIDE = L"Réunion — café ✓-CORRECTION-A-FAIRE.txt";
const wchar_t* const LOCK_WIDE = L"Réunion — café ✓-CORRECTION-A-FAIRE.txt.lock";

std::optional<SystemError> error_of(const std::function<void()>& action) {
    try {
        action();
    } catch (const SystemError& error) {
        return error;
    }
    return std::nullopt;
}

// The system's text as SystemError words it: no final full stop, then the path.
std::string system_message(DWORD code, const fs::path& path) {
    std::string text = wintest::system_text(code);
    while (!text.empty() && text.back() == '.') {
        text.pop_back();
    }
    return text + ": " + utf8_path(path);
}

class LockTest : public ::testing::Test {
protected:
    TempDir dir;
    fs::path journal = dir / JOURNAL;
    fs::path lock = fs::path(journal).concat(L".lock");

    // Another process holding the lock; it lets go when its input closes.
    std::unique_ptr<Child> holder() {
        auto child = std::make_unique<Child>(wintest::tool_path(),
                                             std::vector<std::string>{"hold", utf8_path(lock)});
        EXPECT_EQ(child->read_line(), "held");
        return child;
    }
    // One commit in another process; what it said.
    std::string commit_elsewhere(const std::string& line) {
        Child child(wintest::tool_path(), {"commit", utf8_path(journal), line});
        std::string said = child.read_rest();
        child.wait();
        return said;
    }
};

TEST_F(LockTest, TheLockFileExistsEmptyWhileHeldAndGoesOnRelease) {
    {
        const JournalLock held(lock);
        EXPECT_THAT(entries(dir.path()), ElementsAre(LOCK_WIDE));
        EXPECT_EQ(fs::file_size(lock), 0u);
    }
    EXPECT_TRUE(entries(dir.path()).empty());
}

TEST_F(LockTest, ASecondHolderInTheSameProcessIsBusyAtOnce) {
    const JournalLock first(lock);
    const auto refused = error_of([&] { JournalLock second(lock); });
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->failure(), Failure::busy);
    EXPECT_EQ(refused->code().value(), ERROR_SHARING_VIOLATION);
    EXPECT_EQ(refused->what(), system_message(ERROR_SHARING_VIOLATION, lock));
    // The refused attempt leaves the holder's file alone.
    EXPECT_TRUE(fs::exists(lock));
}

TEST_F(LockTest, WhileAnotherProcessHoldsItEveryCommitHereIsBusyAndChangesNothing) {
    write_bytes(journal, "avant\r\n");
    const auto other = holder();

    const auto refused = error_of([&] { JournalLock mine(lock); });
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->failure(), Failure::busy);
    EXPECT_EQ(refused->code().value(), ERROR_SHARING_VIOLATION);

    const auto commit = error_of([&] { commit_line(journal, "ici"); });
    ASSERT_TRUE(commit);
    EXPECT_EQ(commit->failure(), Failure::busy);
    // A third process fares no better.
    EXPECT_THAT(commit_elsewhere("ailleurs"), StartsWith("busy: "));
    EXPECT_EQ(read_bytes(journal), "avant\r\n");
    EXPECT_THAT(entries(dir.path()), ElementsAre(JOURNAL_WIDE, LOCK_WIDE));

    other->close_input();
    EXPECT_EQ(other->wait(), 0u);
    EXPECT_FALSE(fs::exists(lock));
    commit_line(journal, "après");
    EXPECT_EQ(read_bytes(journal), "avant\r\naprès\r\n");
}

TEST_F(LockTest, WhileThisProcessHoldsItAnotherProcessesCommitIsBusy) {
    {
        const JournalLock mine(lock);
        EXPECT_EQ(commit_elsewhere("ailleurs"),
                  "busy: " + system_message(ERROR_SHARING_VIOLATION, lock) + "\n");
        EXPECT_FALSE(fs::exists(journal));
    }
    EXPECT_EQ(commit_elsewhere("ailleurs"), "ok\n");
    EXPECT_EQ(read_bytes(journal), "ailleurs\r\n");
    EXPECT_THAT(entries(dir.path()), ElementsAre(JOURNAL_WIDE));
}

TEST_F(LockTest, AHolderThatDiesLeavesNoLockBehind) {
    const auto other = holder();
    other->terminate();
    EXPECT_FALSE(fs::exists(lock));
    commit_line(journal, "reprise");
    EXPECT_EQ(read_bytes(journal), "reprise\r\n");
}

TEST_F(LockTest, ALockFileLeftOnDiskBlocksNobodyAndIsGoneAfterTheNextCommit) {
    for (const std::string left : {"", "restes d’un plantage"}) {
        SCOPED_TRACE(left);
        write_bytes(lock, left);
        commit_line(journal, "ici");
        EXPECT_FALSE(fs::exists(lock));
        write_bytes(lock, left);
        EXPECT_EQ(commit_elsewhere("ailleurs"), "ok\n");
        EXPECT_FALSE(fs::exists(lock));
    }
    EXPECT_EQ(read_bytes(journal), "ici\r\nailleurs\r\nici\r\nailleurs\r\n");
}

TEST_F(LockTest, OtherFailuresGiveTheSystemsOwnError) {
    struct Case {
        const char* name;
        fs::path path;
        DWORD code;
        Failure failure;
    };
    fs::create_directories(dir / "un dossier.lock");
    const Case cases[] = {
        {"missing folder", dir / "absent" / "j.txt.lock", ERROR_PATH_NOT_FOUND, Failure::not_found},
        {"a folder at the path", dir / "un dossier.lock", ERROR_ACCESS_DENIED,
         Failure::access_denied},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto refused = error_of([&] { JournalLock held(c.path); });
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->code().value(), static_cast<int>(c.code));
        EXPECT_EQ(refused->failure(), c.failure);
        EXPECT_EQ(refused->what(), system_message(c.code, c.path));
    }
    EXPECT_FALSE(fs::exists(dir / "absent"));
    EXPECT_TRUE(fs::is_directory(dir / "un dossier.lock"));
}

} // namespace
} // namespace ormel::platform
