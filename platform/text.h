#pragma once

// Small text helpers for every library: no Qt, no ICU. On Windows, the system's
// UTF-16 texts in UTF-8, and the system's messages for its error codes.

#include <optional>
#include <string>
#include <string_view>

namespace ormel::platform {

// An ASCII digit, whatever the locale; of any character type, so that a wide character
// is never cut down to a byte that would pass.
template <class Char> constexpr bool is_digit(Char c) noexcept {
    return c >= Char('0') && c <= Char('9');
}

#ifdef _WIN32

// The system's UTF-16 text in UTF-8; an unpaired surrogate becomes U+FFFD.
std::string utf8_from_wide(std::wstring_view text);

// The same exactly: absent when the text holds an unpaired surrogate.
std::optional<std::string> exact_utf8_from_wide(std::wstring_view text);

// The system's text for its error `code` (FormatMessageW) in UTF-8, without the line
// end that closes it; empty when the system has none.
std::string system_message(unsigned long code);

#endif

} // namespace ormel::platform
