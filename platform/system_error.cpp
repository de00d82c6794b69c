#include "platform/system_error.h"

#include "platform/text.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#endif

namespace ormel::platform {

std::filesystem::path path_from_utf8(const std::string& text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

#ifdef _WIN32

// path::u8string() throws std::system_error on an unpaired surrogate, which NTFS names
// may hold: the system's own conversion is used instead.
std::string utf8_path(const std::filesystem::path& path) {
    return utf8_from_wide(path.native());
}

std::optional<std::string> exact_utf8_path(const std::filesystem::path& path) {
    return exact_utf8_from_wide(path.native());
}

namespace {

// The system's text for `code`, without the full stop that ends it.
std::string message_of(DWORD code) {
    std::string text = system_message(code);
    while (!text.empty() && (text.back() == '.' || text.back() == ' ' || text.back() == '\r' ||
                             text.back() == '\n')) {
        text.pop_back();
    }
    return text.empty() ? "Erreur système " + std::to_string(code) : text;
}

Failure classify(DWORD code) {
    switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
        return Failure::not_found;
    // Only a refusal counts as denied access: a file that another program holds open
    // (sharing or lock violation) is there, and must not read as absent.
    case ERROR_ACCESS_DENIED:
        return Failure::access_denied;
    default:
        return Failure::other;
    }
}

} // namespace

SystemError system_error(int code, const std::filesystem::path& path) {
    const auto value = static_cast<DWORD>(code);
    return SystemError(message_of(value) + ": " + utf8_path(path),
                       std::error_code(code, std::system_category()), classify(value));
}

SystemError last_error(const std::filesystem::path& path) {
    return system_error(static_cast<int>(GetLastError()), path);
}

#else

std::string utf8_path(const std::filesystem::path& path) {
    return path.native();
}

std::optional<std::string> exact_utf8_path(const std::filesystem::path& path) {
    return path.native();
}

namespace {

Failure classify(int code) {
    switch (code) {
    case ENOENT:
        return Failure::not_found;
    case EACCES:
    case EPERM:
        return Failure::access_denied;
    default:
        return Failure::other;
    }
}

} // namespace

SystemError system_error(int code, const std::filesystem::path& path) {
    const std::error_code error(code, std::system_category());
    return SystemError(error.message() + ": " + utf8_path(path), error, classify(code));
}

SystemError last_error(const std::filesystem::path& path) {
    return system_error(errno, path);
}

#endif

} // namespace ormel::platform
