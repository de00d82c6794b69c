// The system, the command line and system errors on Windows.

#include "platform/system.h"
#include "platform/system_error.h"
#include "tests/windows/windows_support.h"

#include <bit>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <windows.h>

namespace ormel::platform {
namespace {

namespace fs = std::filesystem;
using wintest::Child;

TEST(System, IsWindowsAndSupported) {
    EXPECT_EQ(system_name(), "Windows");
    EXPECT_TRUE(supported_system(system_name()));
}

TEST(CommandLine, ArgumentsArriveInUtf8WhateverTheCodePage) {
    // Accents outside the ANSI code page, a character beyond 16 bits, spaces, quotes
    // and the backslashes that precede them.
    const std::vector<std::string> arguments = {"Vidéo été.mov",
                                                "C:\\dossier avec espaces\\",
                                                "guillemet\"dedans",
                                                "’ · — ✓ 🎬",
                                                "",
                                                "\\\\serveur\\partage\\clip.mxf"};
    Child child(wintest::tool_path(), [&] {
        std::vector<std::string> all = {"args"};
        all.insert(all.end(), arguments.begin(), arguments.end());
        return all;
    }());
    std::string expected;
    for (const std::string& argument : arguments) {
        expected += argument + "\n";
    }
    EXPECT_EQ(child.read_rest(), expected);
    EXPECT_EQ(child.wait(), 0u);
}

TEST(CommandLine, TheProgramsOwnPathComesFirst) {
    char name[] = "ignored";
    char* argv[] = {name, nullptr};
    const std::vector<std::string> arguments = command_line_arguments(1, argv);
    ASSERT_FALSE(arguments.empty());
    EXPECT_EQ(path_from_utf8(arguments[0]).filename(), fs::path(L"windows_system_test.exe"));
}

TEST(UsableProcessors, FollowTheProcessAffinityMask) {
    DWORD_PTR process_mask = 0;
    DWORD_PTR system_mask = 0;
    ASSERT_NE(GetProcessAffinityMask(GetCurrentProcess(), &process_mask, &system_mask), 0);
    ASSERT_NE(process_mask, 0u);
    EXPECT_EQ(usable_processors(), static_cast<unsigned>(std::popcount(process_mask)));
    // The lowest processor alone, as `start /affinity 1` would start the program.
    const DWORD_PTR lowest = process_mask & (~process_mask + 1);
    ASSERT_NE(SetProcessAffinityMask(GetCurrentProcess(), lowest), 0);
    const unsigned narrowed = usable_processors();
    ASSERT_NE(SetProcessAffinityMask(GetCurrentProcess(), process_mask), 0);
    EXPECT_EQ(narrowed, 1u);
}

TEST(SystemErrors, CarryTheSystemsTextThePathAndWhatCallersTellApart) {
    struct Case {
        DWORD code;
        Failure failure;
    };
    const Case cases[] = {
        {ERROR_FILE_NOT_FOUND, Failure::not_found},
        {ERROR_PATH_NOT_FOUND, Failure::not_found},
        {ERROR_ACCESS_DENIED, Failure::access_denied},
        // A file that another program holds open is there: not "denied", which
        // readers take for absent.
        {ERROR_SHARING_VIOLATION, Failure::in_use},
        {ERROR_LOCK_VIOLATION, Failure::in_use},
        {ERROR_DISK_FULL, Failure::disk_full},
        {ERROR_WRITE_PROTECT, Failure::read_only},
        {ERROR_FILENAME_EXCED_RANGE, Failure::name_too_long},
        {ERROR_CRC, Failure::io_error},
        {ERROR_FILE_EXISTS, Failure::other},
    };
    const fs::path path = path_from_utf8("C:\\Vidéos\\été ✓-CORRECTION-A-FAIRE.txt");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        std::string text = wintest::system_text(c.code);
        ASSERT_FALSE(text.empty());
        while (text.back() == '.') {
            text.pop_back();
        }
        SetLastError(c.code);
        const SystemError error = last_error(path);
        EXPECT_EQ(error.what(), text + ": C:\\Vidéos\\été ✓-CORRECTION-A-FAIRE.txt");
        EXPECT_EQ(error.code().value(), static_cast<int>(c.code));
        EXPECT_EQ(error.failure(), c.failure);
    }
}

TEST(Paths, RoundTripBetweenUtf8AndUtf16) {
    const std::string name = "Vidéo — Straße ✓ 🎬.mov";
    const fs::path path = path_from_utf8(name);
    EXPECT_EQ(path.native(), L"Vidéo — Straße ✓ 🎬.mov");
    EXPECT_EQ(utf8_path(path), name);
    EXPECT_EQ(exact_utf8_path(path), name);
}

TEST(Paths, ANameWithAnUnpairedSurrogateIsNoTextButStillNamedInMessages) {
    // NTFS names are UTF-16 units, not always text: std::filesystem's own conversion
    // throws on them.
    const fs::path path =
        fs::path(L"C:\\Vidéos") / std::wstring{L'a', wchar_t(0xD800), L'.', L'm', L'p', L'4'};
    EXPECT_EQ(exact_utf8_path(path), std::nullopt);
    EXPECT_EQ(utf8_path(path), "C:\\Vidéos\\a\uFFFD.mp4");
    SetLastError(ERROR_FILE_NOT_FOUND);
    const SystemError error = last_error(path);
    EXPECT_THAT(error.what(), ::testing::EndsWith(": C:\\Vidéos\\a\uFFFD.mp4"));
}

} // namespace
} // namespace ormel::platform
