#pragma once

// The one conversion between the window's path texts and file-system paths:
// UTF-16 on Windows, the native narrow encoding (UTF-8) elsewhere.

#include <QString>
#include <filesystem>

namespace ormel {

std::filesystem::path to_path(const QString& text);
QString from_path(const std::filesystem::path& path);

} // namespace ormel
