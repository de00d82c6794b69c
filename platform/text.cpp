#include "platform/text.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace ormel::platform {

#ifdef _WIN32

namespace {

// UTF-16 to UTF-8 by the system; with WC_ERR_INVALID_CHARS, absent for an unpaired
// surrogate, which otherwise becomes U+FFFD.
std::optional<std::string> convert(std::wstring_view text, DWORD flags) {
    if (text.empty()) {
        return std::string();
    }
    const int length = static_cast<int>(text.size());
    const int size =
        WideCharToMultiByte(CP_UTF8, flags, text.data(), length, nullptr, 0, nullptr, nullptr);
    if (size <= 0) {
        return std::nullopt;
    }
    std::string bytes(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, flags, text.data(), length, bytes.data(), size, nullptr, nullptr);
    return bytes;
}

} // namespace

std::string utf8_from_wide(std::wstring_view text) {
    return convert(text, 0).value_or(std::string());
}

std::optional<std::string> exact_utf8_from_wide(std::wstring_view text) {
    return convert(text, WC_ERR_INVALID_CHARS);
}

std::string system_message(unsigned long code) {
    wchar_t* buffer = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring_view text;
    if (length > 0 && buffer != nullptr) {
        text = std::wstring_view(buffer, length);
    }
    // The system's texts end with CR LF.
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ')) {
        text.remove_suffix(1);
    }
    std::string message = utf8_from_wide(text);
    if (buffer != nullptr) {
        LocalFree(buffer);
    }
    return message;
}

#endif

} // namespace ormel::platform
