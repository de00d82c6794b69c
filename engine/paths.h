#pragma once

// The one conversion between the window's path texts and file-system paths:
// UTF-16 on Windows, the native narrow encoding (UTF-8) elsewhere.

#include <QString>
#include <filesystem>

namespace ormel {

std::filesystem::path to_path(const QString& text);
QString from_path(const std::filesystem::path& path);

// A file named by the user (on the command line, in a drop) as a clean absolute
// path in the system's separators: a leading "~" is the user's home, as shells
// write it ("~", "~/...", and "~\..." on Windows), also where no shell expanded
// it (after "--output=", in cmd.exe); the rest is taken against the current folder.
QString absolute_path(const QString& file);

} // namespace ormel
