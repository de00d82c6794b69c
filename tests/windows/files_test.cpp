// Reading and replacing journal files on Windows: wide paths, the exclusive
// temporary file, the atomic move, and a journal that someone is reading.

#include "platform/files.h"
#include "platform/journal_lock.h"
#include "platform/long_path.h"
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
using ::testing::HasSubstr;
using wintest::Child;
using wintest::entries;
using wintest::read_bytes;
using wintest::TempDir;
using wintest::write_bytes;

const char* const JOURNAL = "Vidéo été — prise ✓ 🎬-CORRECTION-A-FAIRE.txt";
const wchar_t* const JOURNAL_WIDE = L"Vidéo été — prise ✓ 🎬-CORRECTION-A-FAIRE.txt";
const char* const TEMPORARY =
    ".Vidéo été — prise ✓ 🎬-CORRECTION-A-FAIRE.txt.0123456789abcdef0123456789abcdef.tmp";

std::optional<SystemError> error_of(const std::function<void()>& action) {
    try {
        action();
    } catch (const SystemError& error) {
        return error;
    }
    return std::nullopt;
}

class FilesTest : public ::testing::Test {
protected:
    TempDir dir;
    fs::path journal = dir / JOURNAL;
    fs::path temporary = dir / TEMPORARY;
};

TEST_F(FilesTest, ReplaceWritesTheBytesUnderTheirWideNameAndLeavesNoTemporaryFile) {
    for (const std::string& bytes :
         {std::string("\xEF\xBB\xBFpremière\r\n"), std::string(), std::string(3 << 20, 'x')}) {
        replace_file(journal, bytes, temporary);
        EXPECT_EQ(read_bytes(journal), bytes);
        EXPECT_EQ(read_file(journal), bytes);
        EXPECT_THAT(entries(dir.path()), ElementsAre(JOURNAL_WIDE));
    }
}

TEST_F(FilesTest, AnExistingTemporaryFileIsNeverOverwritten) {
    write_bytes(journal, "ancien");
    write_bytes(temporary, "à quelqu’un d’autre");
    const auto refused = error_of([&] { replace_file(journal, "nouveau", temporary); });
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->code().value(), ERROR_FILE_EXISTS);
    EXPECT_THAT(refused->what(), HasSubstr(": " + utf8_path(temporary)));
    EXPECT_EQ(read_bytes(temporary), "à quelqu’un d’autre");
    EXPECT_EQ(read_bytes(journal), "ancien");
}

TEST_F(FilesTest, AFailedMoveRemovesTheTemporaryFile) {
    fs::create_directories(journal / "occupé");
    const auto refused = error_of([&] { replace_file(journal, "nouveau", temporary); });
    ASSERT_TRUE(refused);
    EXPECT_THAT(refused->what(), HasSubstr(utf8_path(journal)));
    EXPECT_FALSE(fs::exists(temporary));
    EXPECT_TRUE(fs::is_directory(journal / "occupé"));
}

// The move cannot replace a file that another process has open, whatever that
// process shares: a commit that meets a reader fails, and leaves the old journal whole
// and no temporary file.
TEST_F(FilesTest, AJournalThatAnotherProcessReadsIsKeptWholeAndReplacedOnceItIsClosed) {
    for (const char* share : {"all", "read"}) {
        SCOPED_TRACE(share);
        write_bytes(journal, "ancien\r\n");
        Child reader(wintest::tool_path(), {"open", utf8_path(journal), share});
        ASSERT_EQ(reader.read_line(), "open");
        const auto refused = error_of([&] { replace_file(journal, "nouveau\r\n", temporary); });
        ASSERT_TRUE(refused);
        EXPECT_THAT(refused->what(), HasSubstr(": " + utf8_path(journal)));
        EXPECT_EQ(read_file(journal), "ancien\r\n");
        EXPECT_THAT(entries(dir.path()), ElementsAre(JOURNAL_WIDE));
        reader.close_input();
        EXPECT_EQ(reader.wait(), 0u);
        replace_file(journal, "nouveau\r\n", temporary);
        EXPECT_EQ(read_file(journal), "nouveau\r\n");
        EXPECT_THAT(entries(dir.path()), ElementsAre(JOURNAL_WIDE));
    }
}

TEST_F(FilesTest, ReadTellsAMissingFileFromOtherFailures) {
    const std::string bytes("octets\r\n\x00z", 10);
    write_bytes(journal, bytes);
    EXPECT_EQ(read_file(journal), bytes);

    const auto missing = error_of([&] { read_file(dir / "absent é.txt"); });
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->failure(), Failure::not_found);
    EXPECT_THAT(missing->what(), HasSubstr(": " + utf8_path(dir / "absent é.txt")));

    const auto missing_folder = error_of([&] { read_file(dir / "absent" / "j.txt"); });
    ASSERT_TRUE(missing_folder);
    EXPECT_EQ(missing_folder->failure(), Failure::not_found);

    const auto folder = error_of([&] { read_file(dir.path()); });
    ASSERT_TRUE(folder);
    EXPECT_NE(folder->failure(), Failure::not_found);
}

TEST_F(FilesTest, AFileThatAnotherProgramHoldsOpenIsNotTakenForAbsent) {
    write_bytes(journal, "notes");
    // Opened without sharing, as some editors and backup tools do.
    HANDLE held = CreateFileW(journal.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    const auto refused = error_of([&] { read_file(journal); });
    CloseHandle(held);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->code().value(), ERROR_SHARING_VIOLATION);
    EXPECT_EQ(refused->failure(), Failure::in_use);
    EXPECT_EQ(read_file(journal), "notes");
}

// Wine has no MAX_PATH limit, so this shows only that the extended-length forms given
// to the system (absolute, and from a relative path) name the same files.
TEST_F(FilesTest, AJournalBeyondMaxPathIsReplacedReadAndLocked) {
    fs::path folder = dir.path();
    while (folder.native().size() < MAX_PATH_LENGTH) {
        folder /= L"dossier de relecture très long — épisode";
    }
    ASSERT_TRUE(fs::create_directories(L"\\\\?\\" + folder.native()));
    const fs::path long_journal = folder / path_from_utf8(JOURNAL);
    const fs::path long_temporary = folder / path_from_utf8(TEMPORARY);
    ASSERT_GE(long_temporary.native().size(), MAX_PATH_LENGTH);
    replace_file(long_journal, "première", long_temporary);
    EXPECT_EQ(read_file(long_journal), "première");
    { const JournalLock lock(folder / L"verrou.lock"); }
    EXPECT_THAT(entries(folder), ElementsAre(JOURNAL_WIDE));

    // A relative path whose absolute form passes MAX_PATH.
    const wintest::ScopedCurrentFolder inside(dir.path());
    const fs::path relative = folder.lexically_relative(dir.path());
    replace_file(relative / path_from_utf8(JOURNAL), "seconde",
                 relative / path_from_utf8(TEMPORARY));
    EXPECT_EQ(read_file(long_journal), "seconde");
    EXPECT_THAT(entries(folder), ElementsAre(JOURNAL_WIDE));
}

TEST_F(FilesTest, CommitsFromTwoProcessesBothReachTheJournal) {
    const fs::path video_folder = dir / "Vidéos à revoir";
    fs::create_directories(video_folder);
    const fs::path shared = video_folder / path_from_utf8(JOURNAL);
    wintest::commit_line(shared, "ici");
    Child other(wintest::tool_path(), {"commit", utf8_path(shared), "là-bas ’·’"});
    EXPECT_EQ(other.read_rest(), "ok\n");
    EXPECT_EQ(other.wait(), 0u);
    EXPECT_EQ(read_bytes(shared), "ici\r\nlà-bas ’·’\r\n");
    EXPECT_THAT(entries(video_folder), ElementsAre(JOURNAL_WIDE));
}

} // namespace
} // namespace ormel::platform
