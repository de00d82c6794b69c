#pragma once

// Reading a file whole, and replacing one durably and atomically.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace ormel::platform {

// Beyond any journal: a million notes take 90 MB.
inline constexpr std::uintmax_t READ_LIMIT = std::uintmax_t{256} << 20;

// The bytes of the regular file `path`, at most READ_LIMIT of them. Throws SystemError
// (Failure::not_found when it does not exist, Failure::access_denied when access is
// refused, Failure::not_a_file for a folder, a pipe or a device, never waiting for one,
// Failure::too_large beyond the limit).
std::string read_file(const std::filesystem::path& path);

// Whether `path` is a symbolic link (or on Windows a junction), not followed.
bool is_link(const std::filesystem::path& path);

// Renames `from` to `to` in the same folder, where the caller knows that nothing is named
// `to` (under the journal lock), then asks the disk to keep the change. Throws SystemError.
void move_into_place(const std::filesystem::path& from, const std::filesystem::path& to);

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
