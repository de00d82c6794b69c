#pragma once

// Failures reported by the operating system, with the system's own message.

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>

namespace ormel::platform {

// What callers need to tell apart without knowing the system's error codes.
// The common ones have texts of the program's own for the user; the system's text is
// shown for the rest.
enum class Failure {
    other,
    not_found,     // the file or a folder on its way does not exist
    access_denied, // the system refused access
    busy,          // the journal lock is held by someone else
    read_only,     // a read-only folder, disk or share
    disk_full,     // no room left, or the quota reached
    name_too_long, // a name or a path beyond the system's limit
    in_use,        // another program holds the file open
    not_a_file,    // a folder, a device, a pipe or a link where a file is expected
    too_large,     // a file far larger than any journal
    io_error,      // the disk or the network failed
};

// The message is the system's text followed by the path, as in
// "Permission denied: /videos/clip-CORRECTION-A-FAIRE.txt.lock"; `system_text` is the
// system's text alone and `path` the file it is about.
class SystemError : public std::runtime_error {
public:
    SystemError(const std::string& message, std::error_code code, Failure failure = Failure::other,
                std::string system_text = {}, std::filesystem::path path = {})
        : std::runtime_error(message), code_(code), failure_(failure),
          system_text_(std::move(system_text)), path_(std::move(path)) {}
    const std::error_code& code() const noexcept { return code_; }
    Failure failure() const noexcept { return failure_; }
    const std::string& system_text() const noexcept { return system_text_; }
    const std::filesystem::path& path() const noexcept { return path_; }

private:
    std::error_code code_;
    Failure failure_;
    std::string system_text_;
    std::filesystem::path path_;
};

// A failure that the program finds itself (a pipe where a file is expected), not the
// system: `code` is the errno value (or Windows error code) that stands for it.
SystemError failure_of(Failure failure, int code, const std::filesystem::path& path);

// The path in UTF-8, whatever the system's own encoding of paths, for messages: never
// throws, and on Windows what is no text (an unpaired surrogate) becomes U+FFFD.
std::string utf8_path(const std::filesystem::path& path);

// The path in UTF-8 exactly, or absent when the system's name cannot be converted (an
// unpaired surrogate on Windows). Elsewhere the bytes are the name's own, which the
// caller may still have to check.
std::optional<std::string> exact_utf8_path(const std::filesystem::path& path);

// A path from UTF-8 text (on Windows, std::filesystem would read a narrow string in
// the ANSI code page).
std::filesystem::path path_from_utf8(const std::string& text);

// The error `code` of the system (errno, or GetLastError on Windows) about `path`.
SystemError system_error(int code, const std::filesystem::path& path);

// The calling thread's last error (errno, or GetLastError on Windows) about `path`.
SystemError last_error(const std::filesystem::path& path);

} // namespace ormel::platform
