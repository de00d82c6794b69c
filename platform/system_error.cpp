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
    case ERROR_WRITE_PROTECT:
        return Failure::read_only;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
    case 1295: // ERROR_DISK_QUOTA_EXCEEDED, which mingw-w64's headers lack
        return Failure::disk_full;
    case ERROR_FILENAME_EXCED_RANGE:
        return Failure::name_too_long;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_USER_MAPPED_FILE:
        return Failure::in_use;
    case ERROR_DIRECTORY:
    case ERROR_CANT_ACCESS_FILE:
        return Failure::not_a_file;
    case ERROR_FILE_TOO_LARGE:
        return Failure::too_large;
    case ERROR_NOT_READY:
    case ERROR_CRC:
    case ERROR_SEEK:
    case ERROR_WRITE_FAULT:
    case ERROR_READ_FAULT:
    case ERROR_GEN_FAILURE:
    case ERROR_IO_DEVICE:
    case ERROR_DEV_NOT_EXIST:
    case ERROR_UNEXP_NET_ERR:
    case ERROR_NETNAME_DELETED:
        return Failure::io_error;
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

SystemError failure_of(Failure failure, int code, const std::filesystem::path& path) {
    const std::string text = message_of(static_cast<DWORD>(code));
    return SystemError(text + ": " + utf8_path(path), std::error_code(code, std::system_category()),
                       failure, text, path);
}

SystemError system_error(int code, const std::filesystem::path& path) {
    return failure_of(classify(static_cast<DWORD>(code)), code, path);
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
    case EROFS:
        return Failure::read_only;
    case ENOSPC:
    case EDQUOT:
        return Failure::disk_full;
    case ENAMETOOLONG:
        return Failure::name_too_long;
    case ETXTBSY:
    case EBUSY:
        return Failure::in_use;
    case EISDIR:
    case ELOOP:
        return Failure::not_a_file;
    case EFBIG:
        return Failure::too_large;
    case EIO:
        return Failure::io_error;
    default:
        return Failure::other;
    }
}

} // namespace

SystemError failure_of(Failure failure, int code, const std::filesystem::path& path) {
    const std::error_code error(code, std::system_category());
    return SystemError(error.message() + ": " + utf8_path(path), error, failure, error.message(),
                       path);
}

SystemError system_error(int code, const std::filesystem::path& path) {
    return failure_of(classify(code), code, path);
}

SystemError last_error(const std::filesystem::path& path) {
    return system_error(errno, path);
}

#endif

} // namespace ormel::platform
