// The extended-length form of long paths, as a pure conversion: built for Linux and
// for the Windows half under Wine alike (Wine has no MAX_PATH limit to show).

#include "platform/long_path.h"

#include <gtest/gtest.h>
#include <string>

namespace ormel::platform {
namespace {

// A folder name that brings a path to `length` characters after `head`.
std::wstring padded(const std::wstring& head, std::size_t length, const std::wstring& tail = L"") {
    return head + std::wstring(length - head.size() - tail.size(), L'd') + tail;
}

TEST(ExtendedLengthPath, ShortPathsGoToTheSystemAsTheyAre) {
    const std::wstring longest_short = padded(L"C:\\Vidéos\\", MAX_PATH_LENGTH - 1);
    EXPECT_EQ(extended_length_path(longest_short), longest_short);
    // Even with what only the extended form would need resolved.
    EXPECT_EQ(extended_length_path(L"C:/a/./b/../c.txt"), L"C:/a/./b/../c.txt");
    EXPECT_EQ(extended_length_path(L""), L"");
}

TEST(ExtendedLengthPath, LongPathsTakeTheFormThatTheSystemTakesAsItIs) {
    const std::wstring folder(MAX_PATH_LENGTH, L'd');
    struct Case {
        std::wstring path;
        std::wstring expected;
    };
    const Case cases[] = {
        // A drive path at exactly MAX_PATH characters, the first that fails short.
        {padded(L"C:\\", MAX_PATH_LENGTH, L"\\j.txt"),
         L"\\\\?\\" + padded(L"C:\\", MAX_PATH_LENGTH, L"\\j.txt")},
        // Forward slashes, repeated separators, "." and "..": the system no longer
        // resolves them in the extended form, so the conversion does.
        {L"c:/" + folder + L"//./sub/../Réunion d’équipe.txt",
         L"\\\\?\\c:\\" + folder + L"\\Réunion d’équipe.txt"},
        // ".." never climbs above the drive.
        {L"D:\\..\\..\\" + folder + L"\\x", L"\\\\?\\D:\\" + folder + L"\\x"},
        // A final separator stays.
        {L"E:\\" + folder + L"\\sub\\", L"\\\\?\\E:\\" + folder + L"\\sub\\"},
        // A network path: server and share kept as the root.
        {L"\\\\serveur\\relecture\\" + folder + L"\\clip.txt",
         L"\\\\?\\UNC\\serveur\\relecture\\" + folder + L"\\clip.txt"},
        {L"//serveur/relecture/../" + folder, L"\\\\?\\UNC\\serveur\\relecture\\" + folder},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(extended_length_path(c.path), c.expected);
    }
}

TEST(ExtendedLengthPath, LongPathsItCannotResolveStayUnchanged) {
    const std::wstring folder(270, L'd');
    const std::wstring unchanged[] = {
        L"\\\\?\\C:\\" + folder,              // already extended
        L"\\\\?\\UNC\\serveur\\p\\" + folder, // already extended, network
        L"\\\\.\\C:\\" + folder,              // a device path
        L"\\??\\C:\\" + folder,               // the system's own form
        folder + L"\\clip.txt",               // relative: made absolute by the caller
        L"C:" + folder,                       // relative to the drive's current folder
        L"\\" + folder,                       // rooted on the current drive
        L"\\\\" + folder,                     // a server and no share
        L"\\\\serveur\\\\" + folder,          // an empty share
    };
    for (const std::wstring& path : unchanged) {
        EXPECT_EQ(extended_length_path(path), path);
    }
}

} // namespace
} // namespace ormel::platform
