#pragma once

// Reading a file whole, and replacing one durably and atomically.

#include <filesystem>
#include <string>
#include <string_view>

namespace ormel::platform {

// The bytes of the file. Throws SystemError (Failure::not_found when it does not
// exist, Failure::access_denied when access is refused).
std::string read_file(const std::filesystem::path& path);

// Replaces `target` by a file holding `bytes`, atomically: readers see the old file
// or the new one, whole, and the new one survives a power cut once this returns.
// The bytes go first into `temporary`, a new file in the same folder, created
// exclusively (an existing file of that name is an error, never overwritten); it
// takes the permissions of the file it replaces. Throws SystemError; after any
// failure past the creation, `temporary` is removed and `target` is as it was. Once
// the rename is done nothing fails: a failed sync of the folder after it, which only
// a failing disk gives, is not reported.
void replace_file(const std::filesystem::path& target, std::string_view bytes,
                  const std::filesystem::path& temporary);

} // namespace ormel::platform
