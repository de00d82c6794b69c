#include "platform/system_error.h"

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

namespace {

// path::u8string() throws std::system_error on an unpaired surrogate, which NTFS names
// may hold: the conversion is done here, strictly or with U+FFFD in its place.
std::optional<std::string> utf8_of(const std::wstring& wide, DWORD flags) {
    if (wide.empty()) {
        return std::string();
    }
    const int size = WideCharToMultiByte(CP_UTF8, flags, wide.data(), static_cast<int>(wide.size()),
                                         nullptr, 0, nullptr, nullptr);
    if (size <= 0) {
        return std::nullopt;
    }
    std::string text(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, flags, wide.data(), static_cast<int>(wide.size()), text.data(),
                        size, nullptr, nullptr);
    return text;
}

} // namespace

std::string utf8_path(const std::filesystem::path& path) {
    return utf8_of(path.native(), 0).value_or(std::string());
}

std::optional<std::string> exact_utf8_path(const std::filesystem::path& path) {
    return utf8_of(path.native(), WC_ERR_INVALID_CHARS);
}

namespace {

std::string system_message(DWORD code) {
    wchar_t* buffer = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring wide;
    if (length > 0 && buffer != nullptr) {
        wide.assign(buffer, length);
    }
    if (buffer != nullptr) {
        LocalFree(buffer);
    }
    // The system's messages end with a full stop and CR LF.
    while (!wide.empty() && (wide.back() == L'\r' || wide.back() == L'\n' || wide.back() == L' ' ||
                             wide.back() == L'.')) {
        wide.pop_back();
    }
    if (wide.empty()) {
        return "Erreur système " + std::to_string(code);
    }
    const int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                         nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
    if (size > 0) {
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(),
                            size, nullptr, nullptr);
    }
    return text;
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
    return SystemError(system_message(value) + ": " + utf8_path(path),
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
