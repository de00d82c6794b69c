#pragma once

// Paths beyond Windows' MAX_PATH. The system's file calls refuse a path of 260
// characters or more unless it is in the extended-length form ("\\?\C:\…"), which the
// system takes as it is: no "/" turned into "\", no "." or ".." resolved.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace ormel::platform {

// Windows' MAX_PATH, its terminating null included: the shortest path that needs the
// extended-length form.
inline constexpr std::size_t MAX_PATH_LENGTH = 260;

// `path` as the system's file calls take it: unchanged when it is shorter than
// MAX_PATH_LENGTH, already extended ("\\?\", "\\.\", "\??\") or not absolute ("a\b",
// "C:a", "\a"); otherwise in the extended-length form, "\\?\C:\…" for a drive path and
// "\\?\UNC\server\share\…" for a network one, with "/" made "\", repeated separators
// made one, and "." and ".." resolved (".." never climbs above the drive or the share),
// as the system would have done for the short form.
std::wstring extended_length_path(std::wstring_view path);

#ifdef _WIN32
// The same for a path that the program holds, made absolute first from the current
// folder when it is relative: what every CreateFileW, MoveFileExW and DeleteFileW gets.
std::wstring system_path(const std::filesystem::path& path);
#endif

} // namespace ormel::platform
