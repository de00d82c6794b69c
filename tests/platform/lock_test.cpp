#include "platform/files.h"
#include "platform/journal_lock.h"
#include "platform/system_error.h"
#include "tests/support/test_support.h"

#include <filesystem>
#include <functional>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <optional>
#include <sys/stat.h>

namespace ormel::platform {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::TempDir;
using test::UmaskScope;
using test::write_file;
using ::testing::HasSubstr;

// Runs `action` and returns the SystemError it throws.
std::optional<SystemError> error_of(const std::function<void()>& action) {
    try {
        action();
    } catch (const SystemError& error) {
        return error;
    }
    return std::nullopt;
}

mode_t mode_of(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

TEST(JournalLock, ExistsWhileHeldAndIsGoneAfter) {
    TempDir dir;
    const fs::path path = dir / "clip-CORRECTION-A-FAIRE.txt.lock";
    {
        const JournalLock lock(path);
        EXPECT_TRUE(fs::exists(path));
        EXPECT_EQ(fs::file_size(path), 0u);
        EXPECT_FALSE(lock.found_left_behind());
    }
    EXPECT_FALSE(fs::exists(path));
}

TEST(JournalLock, SecondHolderIsBusyAtOnceAndTheFirstKeepsTheLock) {
    TempDir dir;
    const fs::path path = dir / "j.txt.lock";
    const JournalLock first(path);
    const auto refused = error_of([&] { JournalLock second(path); });
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->failure(), Failure::busy);
    EXPECT_EQ(refused->code(), std::errc::resource_unavailable_try_again);
    // The refused attempt must not have removed the holder's file.
    EXPECT_TRUE(fs::exists(path));
}

TEST(JournalLock, TakesOverAndRemovesALockFileLeftBehind) {
    TempDir dir;
    const fs::path path = dir / "j.txt.lock";
    write_file(path, "");
    {
        const JournalLock lock(path);
        EXPECT_TRUE(lock.found_left_behind());
    }
    EXPECT_FALSE(fs::exists(path));
    { EXPECT_FALSE(JournalLock(path).found_left_behind()); }
}

TEST(JournalLock, NeverFollowsNorRemovesASymbolicLink) {
    TempDir dir;
    const fs::path path = dir / "j.txt.lock";
    const fs::path target = dir / "target";
    for (const bool target_exists : {false, true}) {
        SCOPED_TRACE(target_exists ? "existing target" : "dangling link");
        if (target_exists) {
            write_file(target, "keep");
        }
        fs::create_symlink(target, path);
        const auto refused = error_of([&] { JournalLock lock(path); });
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->failure(), Failure::not_a_file);
        EXPECT_EQ(refused->what(), "Too many levels of symbolic links: " + path.string());
        EXPECT_TRUE(fs::is_symlink(path));
        EXPECT_EQ(fs::exists(target), target_exists);
        if (target_exists) {
            EXPECT_EQ(read_file(target), "keep");
        }
        fs::remove(path);
    }
}

TEST(JournalLock, AMissingFolderGivesTheSystemsMessage) {
    TempDir dir;
    const fs::path path = dir / "absent" / "j.txt.lock";
    const auto refused = error_of([&] { JournalLock lock(path); });
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->failure(), Failure::not_found);
    EXPECT_EQ(refused->what(), "No such file or directory: " + path.string());
    EXPECT_FALSE(fs::exists(dir / "absent"));
}

TEST(JournalLock, AFileItCreatesIsOpenToEveryoneWhateverTheUmask) {
    TempDir dir;
    const UmaskScope mask(077);
    const fs::path path = dir / "j.txt.lock";
    const JournalLock lock(path);
    EXPECT_EQ(mode_of(path), 0666u);
}

TEST(ReplaceFile, WritesTheBytesAndLeavesNoTemporaryFile) {
    TempDir dir;
    const fs::path target = dir / "j.txt";
    for (const std::string& bytes :
         {std::string("first"), std::string(), std::string(3 << 20, 'x')}) {
        replace_file(target, bytes, dir / ".j.txt.1.tmp");
        EXPECT_EQ(read_file(target), bytes);
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
    }
}

TEST(ReplaceFile, TheNewFileKeepsTheModeOfTheOldOne) {
    TempDir dir;
    const UmaskScope mask(022);
    const fs::path target = dir / "j.txt";
    replace_file(target, "first", dir / ".j.txt.1.tmp");
    EXPECT_EQ(mode_of(target), 0644u); // a first journal: 0666 less the umask
    for (const mode_t shared : {0664u, 0660u, 0600u}) {
        chmod(target.c_str(), shared);
        replace_file(target, "next", dir / ".j.txt.2.tmp");
        EXPECT_EQ(mode_of(target), shared);
    }
}

TEST(ReplaceFile, NeverOverwritesAnExistingTemporaryFile) {
    TempDir dir;
    const fs::path target = dir / "j.txt";
    const fs::path temporary = dir / ".j.txt.0123.tmp";
    write_file(target, "old");
    write_file(temporary, "someone else's");
    const auto refused = error_of([&] { replace_file(target, "new", temporary); });
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->code(), std::errc::file_exists);
    EXPECT_EQ(refused->what(), "File exists: " + temporary.string());
    EXPECT_EQ(read_file(temporary), "someone else's");
    EXPECT_EQ(read_file(target), "old");

    // A symbolic link there is not followed either.
    fs::remove(temporary);
    fs::create_symlink(dir / "elsewhere", temporary);
    EXPECT_TRUE(error_of([&] { replace_file(target, "new", temporary); }));
    EXPECT_FALSE(fs::exists(dir / "elsewhere"));
    EXPECT_EQ(read_file(target), "old");
}

TEST(ReplaceFile, AFailedRenameRemovesTheTemporaryFile) {
    TempDir dir;
    const fs::path target = dir / "j.txt";
    fs::create_directories(target / "occupied"); // a non-empty folder cannot be replaced
    const fs::path temporary = dir / ".j.txt.1.tmp";
    const auto refused = error_of([&] { replace_file(target, "new", temporary); });
    ASSERT_TRUE(refused);
    EXPECT_THAT(refused->what(), HasSubstr(target.string()));
    EXPECT_FALSE(fs::exists(temporary));
    EXPECT_TRUE(fs::is_directory(target / "occupied"));
}

TEST(ReadFile, TellsAMissingFileFromOtherFailures) {
    TempDir dir;
    const std::string bytes("bytes\r\n\x00z", 9);
    write_file(dir / "text", bytes);
    EXPECT_EQ(platform::read_file(dir / "text"), bytes);

    const auto missing = error_of([&] { platform::read_file(dir / "absent"); });
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->failure(), Failure::not_found);
    EXPECT_EQ(missing->what(), "No such file or directory: " + (dir / "absent").string());

    const auto folder = error_of([&] { platform::read_file(dir.path()); });
    ASSERT_TRUE(folder);
    EXPECT_EQ(folder->failure(), Failure::not_a_file);
    EXPECT_EQ(folder->what(), "Is a directory: " + dir.path().string());
}

// Neither a wait for a writer that never comes, nor a read without end.
TEST(ReadFile, RefusesPipesDevicesAndFilesBeyondAnyJournalAtOnce) {
    TempDir dir;
    ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0644), 0);
    fs::create_symlink("/dev/zero", dir / "zero");
    write_file(dir / "huge", "x");
    fs::resize_file(dir / "huge", READ_LIMIT + 1); // sparse
    const struct {
        const char* name;
        Failure failure;
    } cases[] = {
        {"pipe", Failure::not_a_file}, {"zero", Failure::not_a_file}, {"huge", Failure::too_large}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto refused = error_of([&] { platform::read_file(dir / c.name); });
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->failure(), c.failure);
        EXPECT_EQ(refused->path(), dir / c.name);
    }
}

TEST(Paths, RoundTripThroughUtf8) {
    const std::string name = "Vidéo — Straße ✓.mov";
    EXPECT_EQ(utf8_path(path_from_utf8(name)), name);
}

} // namespace
} // namespace ormel::platform
