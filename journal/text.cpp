#include "journal/text.h"

#include "journal/errors.h"
#include "platform/system_error.h"
#include "platform/text.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

namespace ormel {

namespace {

constexpr std::string_view BOM = "\xEF\xBB\xBF";

bool is_white_space(UChar32 c) {
    return c >= 0 && u_isUWhiteSpace(c);
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        const auto lower = [](char c) {
            return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
        };
        return lower(x) == lower(y);
    });
}

// Whether `number`, a decimal that from_chars found beyond a double's range, is too
// large rather than too small: the power of ten of its first significant digit tells.
bool beyond_largest(std::string_view number) {
    const std::size_t e = number.find_first_of("eE");
    const std::string_view mantissa = number.substr(0, e);
    const std::size_t point = std::min(mantissa.find('.'), mantissa.size());
    const std::size_t first = mantissa.find_first_not_of("0.");
    if (first == std::string_view::npos) {
        return false; // zeros are zero whatever their exponent
    }
    long long power = first < point ? static_cast<long long>(point - first) - 1
                                    : -static_cast<long long>(first - point);
    if (e != std::string_view::npos) {
        std::string_view digits = number.substr(e + 1);
        const bool negative = digits.front() == '-';
        if (digits.front() == '+' || digits.front() == '-') {
            digits.remove_prefix(1);
        }
        // Beyond any length of mantissa that memory holds.
        constexpr long long FAR = 1'000'000'000'000'000LL;
        long long exponent = FAR;
        const auto read = std::from_chars(digits.data(), digits.data() + digits.size(), exponent);
        exponent = read.ec == std::errc() ? std::min(exponent, FAR) : FAR;
        power += negative ? -exponent : exponent;
    }
    return power > 0;
}

} // namespace

std::size_t invalid_utf8_at(std::string_view bytes) {
    const auto* s = reinterpret_cast<const std::uint8_t*>(bytes.data());
    const std::size_t length = bytes.size();
    constexpr std::uint64_t HIGH_BITS = 0x8080808080808080ULL;
    for (std::size_t i = 0; i < length;) {
        // Most of a journal is ASCII: eight bytes at a time while none has its high bit.
        if (i + sizeof(std::uint64_t) <= length) {
            std::uint64_t word = 0;
            std::memcpy(&word, s + i, sizeof word);
            if ((word & HIGH_BITS) == 0) {
                i += sizeof word;
                continue;
            }
        }
        if (s[i] < 0x80) {
            ++i;
            continue;
        }
        const std::size_t start = i;
        UChar32 c = 0;
        U8_NEXT(s, i, length, c);
        if (c < 0) {
            return start;
        }
    }
    return std::string_view::npos;
}

std::string byte_at(std::string_view bytes, std::size_t at) {
    char text[48];
    std::snprintf(text, sizeof text, "octet 0x%02X à la position %zu",
                  static_cast<unsigned>(static_cast<unsigned char>(bytes[at])), at);
    return text;
}

std::string decode(std::string bytes, const std::filesystem::path& path) {
    if (const std::size_t at = invalid_utf8_at(bytes); at != std::string_view::npos) {
        throw ContentError("Le fichier " + platform::utf8_path(path.filename()) +
                           " n’est pas un texte UTF-8 valide (" + byte_at(bytes, at) + ").");
    }
    if (bytes.starts_with(BOM)) {
        bytes.erase(0, BOM.size());
    }
    return bytes;
}

std::optional<Utf16Text> from_utf16(std::string_view bytes) {
    const auto byte = [&](std::size_t i) {
        return static_cast<unsigned char>(bytes[i]);
    };
    if (bytes.size() < 2) {
        return std::nullopt;
    }
    bool big_endian = false;
    std::size_t start = 0;
    if (byte(0) == 0xFF && byte(1) == 0xFE) {
        start = 2;
    } else if (byte(0) == 0xFE && byte(1) == 0xFF) {
        big_endian = true;
        start = 2;
    } else if (byte(0) != 0 && byte(0) < 0x80 && byte(1) == 0) {
        // No mark: an ASCII first character, as "{" or the title's "O", tells the order.
    } else if (byte(0) == 0 && byte(1) != 0 && byte(1) < 0x80) {
        big_endian = true;
    } else {
        return std::nullopt;
    }
    std::u16string units;
    units.reserve((bytes.size() - start) / 2);
    for (std::size_t i = start; i + 1 < bytes.size(); i += 2) {
        units.push_back(static_cast<char16_t>(big_endian ? byte(i) << 8 | byte(i + 1)
                                                         : byte(i + 1) << 8 | byte(i)));
    }
    Utf16Text result;
    result.exact = (bytes.size() - start) % 2 == 0;
    result.text.reserve(units.size() + BOM.size());
    result.text.append(BOM);
    for (std::size_t i = 0; i < units.size(); ++i) {
        UChar32 c = units[i];
        if (U16_IS_LEAD(c) && i + 1 < units.size() && U16_IS_TRAIL(units[i + 1])) {
            c = U16_GET_SUPPLEMENTARY(c, units[++i]);
        } else if (U16_IS_SURROGATE(c)) {
            c = 0xFFFD;
            result.exact = false;
        }
        char encoded[4];
        std::size_t length = 0;
        U8_APPEND_UNSAFE(encoded, length, c);
        result.text.append(encoded, length);
    }
    return result;
}

std::string lf_line_ends(std::string text) {
    std::size_t in = text.find('\r');
    if (in == std::string::npos) {
        return text;
    }
    std::size_t out = in;
    while (in < text.size()) {
        // text[in] is a CR: it becomes the LF, and the LF after it, if any, goes.
        text[out++] = '\n';
        in += in + 1 < text.size() && text[in + 1] == '\n' ? 2 : 1;
        const std::size_t next = std::min(text.find('\r', in), text.size());
        std::copy(text.begin() + static_cast<std::ptrdiff_t>(in),
                  text.begin() + static_cast<std::ptrdiff_t>(next),
                  text.begin() + static_cast<std::ptrdiff_t>(out));
        out += next - in;
        in = next;
    }
    text.resize(out);
    return text;
}

std::u16string folded(std::string_view text) {
    // A byte that is not UTF-8 folds as U+FFFD: names come from the system as they are.
    const auto length = static_cast<std::int32_t>(text.size());
    UErrorCode status = U_ZERO_ERROR;
    std::int32_t size = 0;
    u_strFromUTF8WithSub(nullptr, 0, &size, text.data(), length, 0xFFFD, nullptr, &status);
    std::u16string wide(static_cast<std::size_t>(size), u'\0');
    status = U_ZERO_ERROR;
    u_strFromUTF8WithSub(wide.data(), size, &size, text.data(), length, 0xFFFD, nullptr, &status);
    status = U_ZERO_ERROR;
    const std::int32_t folded_size =
        u_strFoldCase(nullptr, 0, wide.data(), size, U_FOLD_CASE_DEFAULT, &status);
    std::u16string fold(static_cast<std::size_t>(folded_size), u'\0');
    status = U_ZERO_ERROR;
    u_strFoldCase(fold.data(), folded_size, wide.data(), size, U_FOLD_CASE_DEFAULT, &status);
    return fold;
}

bool is_blank(std::string_view text) {
    return trim_white_space(text).empty();
}

std::string_view trim_white_space(std::string_view text) {
    // ICU's backward step takes 32-bit offsets; notes and fields are far shorter.
    const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
    std::int32_t begin = 0;
    auto end = static_cast<std::int32_t>(text.size());
    while (begin < end) {
        std::int32_t next = begin;
        UChar32 c = 0;
        U8_NEXT(s, next, end, c);
        if (!is_white_space(c)) {
            break;
        }
        begin = next;
    }
    while (end > begin) {
        std::int32_t previous = end;
        UChar32 c = 0;
        U8_PREV(s, begin, previous, c);
        if (!is_white_space(c)) {
            break;
        }
        end = previous;
    }
    return text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
}

std::vector<std::string_view> split(std::string_view text, std::string_view separator) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    for (std::size_t at; (at = text.find(separator, start)) != std::string_view::npos;
         start = at + separator.size()) {
        pieces.push_back(text.substr(start, at - start));
    }
    pieces.push_back(text.substr(start));
    return pieces;
}

std::optional<double> parse_decimal(std::string_view text) {
    text = trim_white_space(text);
    const bool negative = text.starts_with('-');
    if (text.starts_with('+') || text.starts_with('-')) {
        text.remove_prefix(1);
    }
    constexpr double INFINITE = std::numeric_limits<double>::infinity();
    if (equals_ignoring_ascii_case(text, "inf") || equals_ignoring_ascii_case(text, "infinity")) {
        return negative ? -INFINITE : INFINITE;
    }
    if (equals_ignoring_ascii_case(text, "nan")) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    // from_chars alone would also take a second sign, "nan(...)" and the words above
    // followed by more text.
    if (text.empty() || !(platform::is_digit(text.front()) || text.front() == '.')) {
        return std::nullopt;
    }
    double value = 0.0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (end != text.data() + text.size()) {
        return std::nullopt;
    }
    if (error == std::errc::result_out_of_range) {
        value = beyond_largest(text) ? INFINITE : 0.0;
    } else if (error != std::errc()) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

} // namespace ormel
