#include "journal/journal.h"

#include "journal/errors.h"
#include "journal/random_name.h"
#include "journal/time_mark.h"
#include "journal/timecode.h"
#include "platform/files.h"
#include "platform/system_error.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <rapidjson/document.h>
#include <rapidjson/encodedstream.h>
#include <rapidjson/memorystream.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

namespace ormel {

namespace {

constexpr std::string_view BOM = "\xEF\xBB\xBF";
constexpr std::string_view INDENT = "    ";
constexpr std::string_view BUSY = "Le journal est occupé. Réessayez dans un instant.";
constexpr std::string_view CONFLICT =
    "Cette note a changé ailleurs. Rouvrez le journal avec le bouton Notes, puis réessayez.";

FileSystemError translate(const platform::SystemError& error) {
    if (error.failure() == platform::Failure::busy) {
        return FileSystemError(std::string(BUSY), error.code());
    }
    return FileSystemError(error.what(), error.code());
}

// Python-style split: every occurrence of `separator`, left to right.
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

// Eight bytes at a time, for the long runs of plain text in a journal.
constexpr std::uint64_t EVERY_BYTE = 0x0101010101010101u;
constexpr std::uint64_t HIGH_BITS = 0x8080808080808080u;

std::uint64_t load_word(const char* at) {
    std::uint64_t word = 0;
    std::memcpy(&word, at, sizeof word);
    return word;
}

// The high bit of every byte of `word` that equals `byte`, and no other bit.
std::uint64_t bytes_equal(std::uint64_t word, char byte) {
    const std::uint64_t x = word ^ (EVERY_BYTE * static_cast<unsigned char>(byte));
    return ~(((x & ~HIGH_BITS) + ~HIGH_BITS) | x | ~HIGH_BITS);
}

// The index in memory order of the first byte whose high bit `mask` has.
std::size_t first_marked_byte(std::uint64_t mask) {
    if constexpr (std::endian::native == std::endian::little) {
        return static_cast<std::size_t>(std::countr_zero(mask)) / 8;
    } else {
        return static_cast<std::size_t>(std::countl_zero(mask)) / 8;
    }
}

// The length of the well-formed UTF-8 sequence at s[i], a byte from 0x80 on, or 0
// when it is not one.
std::int32_t sequence_length(const std::uint8_t* s, std::int32_t i, std::int32_t length) {
    // Two bytes, the accented letters of most notes, without the general decoder.
    if (s[i] >= 0xC2 && s[i] <= 0xDF && i + 1 < length && (s[i + 1] & 0xC0) == 0x80) {
        return 2;
    }
    const std::int32_t start = i;
    UChar32 c = 0;
    U8_NEXT(s, i, length, c);
    return c < 0 ? 0 : i - start;
}

// Offset of the first byte that is not well-formed UTF-8, or npos.
std::size_t invalid_utf8_at(std::string_view bytes) {
    const auto* s = reinterpret_cast<const std::uint8_t*>(bytes.data());
    const auto length = static_cast<std::int32_t>(bytes.size());
    std::int32_t i = 0;
    while (i < length) {
        // Most of a journal is ASCII: skip it eight bytes at a time, and within a word
        // straight to its first byte that is not.
        if (i + 8 <= length) {
            const std::uint64_t high = load_word(bytes.data() + i) & HIGH_BITS;
            if (high == 0) {
                i += 8;
                continue;
            }
            i += static_cast<std::int32_t>(first_marked_byte(high));
        } else if (s[i] < 0x80) {
            ++i;
            continue;
        }
        const std::int32_t sequence = sequence_length(s, i, length);
        if (sequence == 0) {
            return static_cast<std::size_t>(i);
        }
        i += sequence;
    }
    return std::string_view::npos;
}

std::string byte_at(std::string_view bytes, std::size_t at) {
    char text[48];
    std::snprintf(text, sizeof text, "octet 0x%02X à la position %zu",
                  static_cast<unsigned>(static_cast<unsigned char>(bytes[at])), at);
    return text;
}

// CR LF, then every remaining CR, become LF.
std::string lf_line_ends(std::string text) {
    std::size_t cr = text.find('\r');
    if (cr == std::string::npos) {
        return text;
    }
    std::size_t out = cr;
    for (std::size_t in = cr; in < text.size();) {
        if (text[in] == '\r') {
            text[out++] = '\n';
            in += in + 1 < text.size() && text[in + 1] == '\n' ? 2 : 1;
            continue;
        }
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

// The text of a TXT journal file, and the number of blank lines that its CRs ended:
// every one in the CR LF files that commits write, a guess in others.
struct TxtText {
    std::string text;
    std::optional<std::size_t> blank_lines; // absent without any CR
};

// The bytes of a TXT journal file decoded as UTF-8 (throws ContentError when they are
// not), without their byte order mark, with LF line ends. One pass: the bytes are
// tested where they are read, and moved to the front as they are taken.
TxtText decode_lf(std::string bytes, const std::filesystem::path& path) {
    char* const data = bytes.data();
    const auto* s = reinterpret_cast<const std::uint8_t*>(data);
    const std::size_t size = bytes.size();
    const auto length = static_cast<std::int32_t>(size);
    std::size_t in = bytes.starts_with(BOM) ? BOM.size() : 0; // the BOM is valid UTF-8
    std::size_t out = 0;
    std::size_t blank_lines = 0;
    bool any_cr = false;
    while (in < size) {
        if (in + 8 <= size) {
            const std::uint64_t word = load_word(data + in);
            const std::uint64_t marked = (word & HIGH_BITS) | bytes_equal(word, '\r');
            if (marked == 0) {
                // Stored after the load: `out` never passes `in`.
                std::memcpy(data + out, &word, sizeof word);
                in += 8;
                out += 8;
                continue;
            }
            const std::size_t plain = first_marked_byte(marked);
            if (in - out >= sizeof word) {
                // Clear of what is still to be read; the bytes past `plain` are written
                // again later.
                std::memcpy(data + out, &word, sizeof word);
            } else {
                std::memmove(data + out, data + in, plain);
            }
            in += plain;
            out += plain;
        }
        if (data[in] == '\r') {
            any_cr = true;
            blank_lines += out > 0 && data[out - 1] == '\n' ? 1 : 0;
            data[out++] = '\n';
            in += in + 1 < size && data[in + 1] == '\n' ? 2 : 1;
        } else if (s[in] < 0x80) {
            data[out++] = data[in++];
        } else {
            // Nothing from `in` on has been written over yet: the message shows the byte.
            const auto sequence =
                static_cast<std::size_t>(sequence_length(s, static_cast<std::int32_t>(in), length));
            if (sequence == 0) {
                throw ContentError("Le fichier " + platform::utf8_path(path.filename()) +
                                   " n’est pas un texte UTF-8 valide (" + byte_at(bytes, in) +
                                   ").");
            }
            for (const std::size_t end = in + sequence; in < end;) {
                data[out++] = data[in++];
            }
        }
    }
    bytes.resize(out);
    return {std::move(bytes), any_cr ? std::optional<std::size_t>(blank_lines) : std::nullopt};
}

// Unicode full case folding, so that "Straße.mov" matches "STRASSE.MOV".
std::u16string folded(std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    std::int32_t length = 0;
    u_strFromUTF8WithSub(nullptr, 0, &length, text.data(), static_cast<std::int32_t>(text.size()),
                         0xFFFD, nullptr, &status);
    std::u16string wide(static_cast<std::size_t>(length), u'\0');
    status = U_ZERO_ERROR;
    u_strFromUTF8WithSub(wide.data(), length, &length, text.data(),
                         static_cast<std::int32_t>(text.size()), 0xFFFD, nullptr, &status);
    status = U_ZERO_ERROR;
    const std::int32_t size =
        u_strFoldCase(nullptr, 0, wide.data(), length, U_FOLD_CASE_DEFAULT, &status);
    std::u16string fold(static_cast<std::size_t>(size), u'\0');
    status = U_ZERO_ERROR;
    u_strFoldCase(fold.data(), size, wide.data(), length, U_FOLD_CASE_DEFAULT, &status);
    return fold;
}

bool is_white_space(UChar32 c) {
    return c >= 0 && u_isUWhiteSpace(c);
}

bool is_blank(std::string_view text) {
    const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    for (std::int32_t i = 0; i < length;) {
        UChar32 c = 0;
        U8_NEXT(s, i, length, c);
        if (!is_white_space(c)) {
            return false;
        }
    }
    return true;
}

std::string_view trim_white_space(std::string_view text) {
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

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        const auto lower = [](char c) {
            return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
        };
        return lower(x) == lower(y);
    });
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// The position field of an earlier-form record: a decimal number with optional white
// space around it, a sign and an exponent; inf, infinity and nan in any case read as
// numbers, which the ordering refuses. Too large a value reads as infinity.
double parse_decimal(std::string_view field) {
    const std::string_view text = trim_white_space(field);
    const auto refuse = [&] {
        return ContentError("position illisible « " + std::string(field) + " »");
    };
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    const std::string_view magnitude = text.substr(i);
    if (equals_ignoring_ascii_case(magnitude, "inf") ||
        equals_ignoring_ascii_case(magnitude, "infinity")) {
        return negative ? -std::numeric_limits<double>::infinity()
                        : std::numeric_limits<double>::infinity();
    }
    if (equals_ignoring_ascii_case(magnitude, "nan")) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    // digits [. digits] | . digits, then [e [sign] digits]
    std::size_t p = 0;
    long long integer_digits = 0;
    long long first_significant = -1; // index among the mantissa's digits
    long long digits = 0;
    const auto take_digits = [&] {
        for (; p < magnitude.size() && is_digit(magnitude[p]); ++p, ++digits) {
            if (first_significant < 0 && magnitude[p] != '0') {
                first_significant = digits;
            }
        }
    };
    take_digits();
    integer_digits = digits;
    if (p < magnitude.size() && magnitude[p] == '.') {
        ++p;
        take_digits();
    }
    if (digits == 0) {
        throw refuse();
    }
    long long exponent = 0;
    if (p < magnitude.size() && (magnitude[p] == 'e' || magnitude[p] == 'E')) {
        ++p;
        const bool negative_exponent = p < magnitude.size() && magnitude[p] == '-';
        if (p < magnitude.size() && (magnitude[p] == '+' || magnitude[p] == '-')) {
            ++p;
        }
        const std::size_t first = p;
        for (; p < magnitude.size() && is_digit(magnitude[p]); ++p) {
            exponent = std::min(exponent * 10 + (magnitude[p] - '0'), 1'000'000'000LL);
        }
        if (p == first) {
            throw refuse();
        }
        if (negative_exponent) {
            exponent = -exponent;
        }
    }
    if (p != magnitude.size()) {
        throw refuse();
    }
    double value = 0.0;
    const auto [end, error] =
        std::from_chars(magnitude.data(), magnitude.data() + magnitude.size(), value);
    if (error == std::errc::result_out_of_range) {
        // Too large reads as infinity, too small as zero: the power of ten of the first
        // significant digit tells which. Zeros are zero whatever their exponent.
        const long long power = integer_digits - first_significant - 1 + exponent;
        value = first_significant >= 0 && power > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    } else if (error != std::errc() || end != magnitude.data() + magnitude.size()) {
        throw refuse();
    }
    return negative ? -value : value;
}

// The position rounded to six decimals, as formatting it with six decimals and
// reading the text back would give: below 2^53 the microseconds are exact, and one
// correctly rounded division gives the nearest double to them.
double round_to_micro(double seconds, std::uint64_t micros) {
    const double rounded = static_cast<double>(micros) / 1e6;
    return rounded == seconds ? seconds : rounded; // -0 stays -0
}

// The stem: the name without its last extension, a "." that is neither the first
// nor the last character of the name and what follows it.
std::string stem_of(const std::string& name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) {
        return name;
    }
    return name.substr(0, dot);
}

// The last member of that name, as a JSON reader that keeps the last duplicate would.
const rapidjson::Value* member(const rapidjson::Value& object, std::string_view name) {
    const rapidjson::Value* found = nullptr;
    for (auto it = object.MemberBegin(); it != object.MemberEnd(); ++it) {
        if (std::string_view(it->name.GetString(), it->name.GetStringLength()) == name) {
            found = &it->value;
        }
    }
    return found;
}

std::string string_of(const rapidjson::Value& value) {
    return std::string(value.GetString(), value.GetStringLength());
}

// Builds a document from RapidJSON's events, with the numbers read by parse_decimal
// (correctly rounded) from their text: RapidJSON 1.1's own conversion reads "0e93" as
// 6e290, through undefined behaviour in its DiyFp.
class LegacyEvents {
public:
    explicit LegacyEvents(rapidjson::Document& document) : document_(document) {}

    bool RawNumber(const char* text, rapidjson::SizeType length, bool) {
        try {
            return document_.Double(parse_decimal(std::string_view(text, length)));
        } catch (const ContentError&) {
            return false; // RapidJSON has checked the grammar already
        }
    }
    bool Null() { return document_.Null(); }
    bool Bool(bool b) { return document_.Bool(b); }
    bool Int(int i) { return document_.Int(i); }
    bool Uint(unsigned i) { return document_.Uint(i); }
    bool Int64(std::int64_t i) { return document_.Int64(i); }
    bool Uint64(std::uint64_t i) { return document_.Uint64(i); }
    bool Double(double d) { return document_.Double(d); }
    bool String(const char* text, rapidjson::SizeType length, bool copy) {
        return document_.String(text, length, copy);
    }
    bool StartObject() { return document_.StartObject(); }
    bool Key(const char* text, rapidjson::SizeType length, bool copy) {
        return document_.Key(text, length, copy);
    }
    bool EndObject(rapidjson::SizeType members) { return document_.EndObject(members); }
    bool StartArray() { return document_.StartArray(); }
    bool EndArray(rapidjson::SizeType elements) { return document_.EndArray(elements); }

private:
    rapidjson::Document& document_;
};

bool is_hex_digit(char c) {
    return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The UTF-16 code unit of the escape "\uXXXX" at `at`, or absent.
std::optional<unsigned> escaped_unit(std::string_view text, std::size_t at) {
    if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') {
        return std::nullopt;
    }
    unsigned unit = 0;
    for (std::size_t i = at + 2; i < at + 6; ++i) {
        if (!is_hex_digit(text[i])) {
            return std::nullopt;
        }
        unit = unit * 16 + static_cast<unsigned>(is_digit(text[i]) ? text[i] - '0'
                                                                   : (text[i] | 0x20) - 'a' + 10);
    }
    return unit;
}

// A legacy file made ready for RapidJSON, which refuses two things that the program
// that wrote these files did not: a number beyond a double's range (even 0e400, which
// is 0) anywhere in the file, and an escaped half of a UTF-16 surrogate pair without
// its other half. Numbers that overflow become infinities, zeros lose their exponent;
// a lone surrogate becomes U+FFFD and is remembered, so that a journal holding one is
// refused instead of read with a character it never had.
struct PreparedJson {
    std::string json;
    std::size_t lone_surrogate_at = std::string::npos; // in the text given
};

PreparedJson prepare_legacy_json(std::string_view text) {
    PreparedJson prepared;
    std::string& out = prepared.json;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (c == '"') {
            out.push_back(c);
            for (++i; i < text.size() && text[i] != '"';) {
                if (text[i] != '\\') {
                    out.push_back(text[i++]);
                    continue;
                }
                const std::optional<unsigned> unit = escaped_unit(text, i);
                if (!unit || *unit < 0xD800 || *unit > 0xDFFF) {
                    // Any other escape, copied whole so that "\\" is not read twice.
                    const std::size_t length = unit ? 6 : std::min<std::size_t>(2, text.size() - i);
                    out.append(text.substr(i, length));
                    i += length;
                    continue;
                }
                const std::optional<unsigned> next = escaped_unit(text, i + 6);
                if (*unit <= 0xDBFF && next && *next >= 0xDC00 && *next <= 0xDFFF) {
                    out.append(text.substr(i, 12));
                    i += 12;
                    continue;
                }
                if (prepared.lone_surrogate_at == std::string::npos) {
                    prepared.lone_surrogate_at = i;
                }
                out.append("\\ufffd");
                i += 6;
            }
            if (i < text.size()) {
                out.push_back(text[i++]);
            }
        } else if (c == '-' || is_digit(c)) {
            std::size_t end = i + 1;
            while (end < text.size() &&
                   (is_digit(text[end]) || text[end] == '.' || text[end] == 'e' ||
                    text[end] == 'E' || text[end] == '+' || text[end] == '-')) {
                ++end;
            }
            const std::string_view number = text.substr(i, end - i);
            std::string_view written = number;
            try {
                const double value = parse_decimal(number);
                if (std::isinf(value)) {
                    written = value < 0 ? "-Infinity" : "Infinity";
                } else if (value == 0.0 && number.find_first_of("eE") != std::string_view::npos) {
                    written = std::signbit(value) ? "-0" : "0";
                }
            } catch (const ContentError&) {
                // Not a number: RapidJSON gives its own verdict on it.
            }
            out.append(written);
            i = end;
        } else {
            out.push_back(c);
            ++i;
        }
    }
    return prepared;
}

// The first "\n\n" at or after `from`, or npos.
std::size_t find_blank_line(std::string_view text, std::size_t from) {
    const char* const data = text.data();
    const char* const end = data + text.size();
    for (const char* at = data + from; at < end;) {
        const auto* line_end =
            static_cast<const char*>(std::memchr(at, '\n', static_cast<std::size_t>(end - at)));
        if (line_end == nullptr || line_end + 1 == end) {
            return std::string_view::npos;
        }
        if (line_end[1] == '\n') {
            return static_cast<std::size_t>(line_end - data);
        }
        at = line_end + 2;
    }
    return std::string_view::npos;
}

// How many times "\n\n" occurs, overlaps counted: once per blank line between two
// records in a journal that reads.
std::size_t count_blank_lines(std::string_view text) {
    std::size_t count = 0;
    std::size_t i = 0;
    for (; i + 9 <= text.size(); i += 8) {
        const std::uint64_t here = bytes_equal(load_word(text.data() + i), '\n');
        const std::uint64_t next = bytes_equal(load_word(text.data() + i + 1), '\n');
        // One bit per byte at most: the multiplication adds them up in the top byte.
        count += static_cast<std::size_t>((((here & next) >> 7) * EVERY_BYTE) >> 56);
    }
    for (; i + 1 < text.size(); ++i) {
        count += text[i] == '\n' && text[i + 1] == '\n' ? 1 : 0;
    }
    return count;
}

std::size_t line_end_at(std::string_view text, std::size_t from) {
    const void* found = std::memchr(text.data() + from, '\n', text.size() - from);
    return found == nullptr
               ? text.size()
               : static_cast<std::size_t>(static_cast<const char*>(found) - text.data());
}

// Records of the current form: a time mark line, then text lines indented by INDENT,
// up to a blank line. `body` neither starts nor ends with LF.
void read_records(std::string_view body, std::vector<Note>& notes) {
    const std::size_t size = body.size();
    for (std::size_t start = 0; start < size;) {
        const std::size_t mark_end = line_end_at(body, start);
        const double seconds = parse_time_mark(body.substr(start, mark_end - start));
        // A blank line right after the mark ends a record without text.
        if (mark_end == size || body[mark_end + 1] == '\n') {
            throw ContentError("bloc de note invalide");
        }
        const std::size_t text_start = mark_end + 1;
        std::size_t line_end = line_end_at(body, text_start);
        if (!body.substr(text_start, line_end - text_start).starts_with(INDENT)) {
            throw ContentError("bloc de note invalide");
        }
        std::string note_text;
        if (line_end == size || body[line_end + 1] == '\n') {
            // One line, the usual note: the text in one allocation of its size.
            note_text = std::string(
                body.substr(text_start + INDENT.size(), line_end - text_start - INDENT.size()));
        } else {
            const std::size_t stop = std::min(find_blank_line(body, line_end), size);
            note_text.reserve(stop - text_start);
            for (std::size_t line_start = text_start;;) {
                const std::string_view line = body.substr(line_start, line_end - line_start);
                if (!line.starts_with(INDENT)) {
                    throw ContentError("bloc de note invalide");
                }
                note_text.append(line.substr(INDENT.size()));
                if (line_end == stop) {
                    break;
                }
                note_text.push_back('\n');
                line_start = line_end + 1;
                line_end = line_end_at(body, line_start);
            }
        }
        notes.emplace_back(seconds, std::move(note_text));
        start = line_end + 2; // past the blank line, or past the end
    }
}

// Records of the earlier "Journal 1" form: a title line, text lines indented by
// INDENT, and a last line "@ " with five fields, the position first.
void read_earlier_records(std::string_view body, std::vector<Note>& notes) {
    for (std::size_t start = 0; start != std::string_view::npos;) {
        const std::size_t stop = find_blank_line(body, start);
        std::string_view record = body.substr(start, stop - start);
        start = stop == std::string_view::npos ? stop : stop + 2;

        const std::size_t first_end = record.find('\n');
        const std::size_t last = record.rfind('\n');
        const std::string_view at_line =
            last == std::string_view::npos ? "" : record.substr(last + 1);
        if (last == std::string_view::npos || !at_line.starts_with("@ ")) {
            throw ContentError("ancien repère incomplet");
        }
        const std::vector<std::string_view> fields = split(at_line.substr(2), " | ");
        if (fields.size() != 5) {
            throw ContentError("ligne « @ » sans ses cinq champs");
        }
        const double seconds = parse_decimal(fields[0]);
        if (last == first_end) {
            throw ContentError("bloc de note invalide");
        }
        const std::string_view text_lines = record.substr(first_end + 1, last - first_end - 1);
        std::string note_text;
        note_text.reserve(text_lines.size());
        for (std::size_t line_start = 0;;) {
            const std::size_t line_end = text_lines.find('\n', line_start);
            const std::string_view line = text_lines.substr(line_start, line_end - line_start);
            if (!line.starts_with(INDENT)) {
                throw ContentError("bloc de note invalide");
            }
            note_text.append(line.substr(INDENT.size()));
            if (line_end == std::string_view::npos) {
                break;
            }
            note_text.push_back('\n');
            line_start = line_end + 1;
        }
        notes.emplace_back(seconds, std::move(note_text));
    }
}

// parse_txt of `journal`; `blank_lines` guesses how many "\n\n" the text holds.
std::vector<Note> parse_txt_text(const Journal& journal, std::string_view text,
                                 std::optional<std::size_t> blank_lines) {
    try {
        const std::size_t blank = find_blank_line(text, 0);
        const std::string_view header = text.substr(0, blank);
        std::string_view body = blank == std::string_view::npos ? "" : text.substr(blank + 2);

        bool earlier_form = false;
        std::string_view media;
        if (header.starts_with(Journal::LEGACY_HEADER)) {
            earlier_form = true;
            media = header.substr(Journal::LEGACY_HEADER.size());
        } else if (header.starts_with(Journal::TITLE)) {
            media = header.substr(Journal::TITLE.size());
        } else {
            throw ContentError("version de journal inconnue");
        }
        journal.check_media(std::string(media));

        const std::size_t first = body.find_first_not_of('\n');
        body = first == std::string_view::npos ? "" : body.substr(first);
        body = body.substr(0, body.find_last_not_of('\n') + 1);
        std::vector<Note> notes;
        if (body.empty()) {
            return Journal::order_notes(notes);
        }
        // One allocation for the list, with room for the note that a commit adds:
        // freeing large blocks while it grows is costly. Every record that reads takes
        // more than 16 bytes, which bounds the guess for a file of blank lines.
        const std::size_t records = blank_lines ? *blank_lines : count_blank_lines(body);
        notes.reserve(std::min(records, body.size() / 16) + 2);
        if (earlier_form) {
            read_earlier_records(body, notes);
        } else {
            read_records(body, notes);
        }
        return Journal::order_notes(std::move(notes));
    } catch (const ContentError& error) {
        throw ContentError("Journal TXT illisible ou incompatible (" + std::string(error.what()) +
                           ").");
    }
}

} // namespace

SameTimeTexts::Shared* SameTimeTexts::make(std::size_t count, std::size_t bytes) {
    void* const block = ::operator new(sizeof(Shared) + (count + 1) * sizeof(std::size_t) + bytes);
    return new (block) Shared{{1}, count, {nullptr}};
}

void SameTimeTexts::destroy(Shared* shared) noexcept {
    delete shared->strings.load(std::memory_order_acquire);
    shared->~Shared();
    ::operator delete(static_cast<void*>(shared));
}

bool SameTimeTexts::same_texts(const SameTimeTexts& a, const SameTimeTexts& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a.view(i) != b.view(i)) {
            return false;
        }
    }
    return true;
}

const std::vector<std::string>& SameTimeTexts::texts() const {
    static const std::vector<std::string> none;
    if (shared_ == nullptr) {
        return none;
    }
    if (const auto* made = shared_->strings.load(std::memory_order_acquire)) {
        return *made;
    }
    auto strings = std::make_unique<std::vector<std::string>>();
    strings->reserve(shared_->count);
    for (std::size_t i = 0; i < shared_->count; ++i) {
        strings->emplace_back(view(i));
    }
    // Another thread may have made them meanwhile: the first made are kept.
    const std::vector<std::string>* expected = nullptr;
    if (shared_->strings.compare_exchange_strong(expected, strings.get(), std::memory_order_acq_rel,
                                                 std::memory_order_acquire)) {
        return *strings.release();
    }
    return *expected;
}

Journal::Journal(std::filesystem::path media) : media_(std::move(media)) {
    const std::optional<std::string> exact = platform::exact_utf8_path(media_.filename());
    name_is_text_ = exact && invalid_utf8_at(*exact) == std::string_view::npos;
    // A name that is no text still gives paths, for the messages: no file is touched.
    name_ = name_is_text_ ? *exact : platform::utf8_path(media_.filename());
    const std::string journal_name = stem_of(name_) + std::string(SUFFIX) + ".txt";
    path_ = media_.parent_path() / platform::path_from_utf8(journal_name);
}

const std::string& Journal::readable_name() const {
    if (!name_is_text_) {
        throw ContentError("Le nom de ce fichier vidéo n’est pas un texte Unicode valide : son "
                           "journal ne peut être ni lu ni écrit. Renommez le fichier.");
    }
    return name_;
}

const std::string& Journal::writable_name() const {
    // The header is one line: a name with a line end in it would make a journal that no
    // read accepts.
    if (readable_name().find_first_of("\r\n") != std::string::npos) {
        throw ContentError("Le nom de ce fichier vidéo contient un saut de ligne : son journal "
                           "ne peut pas être écrit. Renommez le fichier.");
    }
    return name_;
}

std::filesystem::path Journal::lock_path() const {
    std::filesystem::path lock = path_;
    lock += ".lock";
    return lock;
}

std::filesystem::path Journal::temporary_path() const {
    std::filesystem::path name = ".";
    name += path_.filename();
    try {
        name += "." + uuid_hex() + ".tmp";
    } catch (const platform::SystemError& error) {
        throw translate(error);
    }
    return path_.parent_path() / name;
}

std::vector<Note> Journal::read() const {
    readable_name();
    std::optional<std::string> bytes;
    try {
        bytes = platform::read_file(path_);
    } catch (const platform::SystemError& error) {
        if (error.failure() != platform::Failure::not_found) {
            throw translate(error);
        }
    }
    if (bytes) {
        const TxtText decoded = decode_lf(std::move(*bytes), path_);
        return parse_txt_text(*this, decoded.text, decoded.blank_lines);
    }
    if (auto earlier = read_previous_txt()) {
        return std::move(*earlier);
    }
    return read_legacy();
}

std::optional<std::vector<Note>> Journal::read_previous_txt() const {
    const std::filesystem::path earlier =
        media_.parent_path() / platform::path_from_utf8(stem_of(readable_name()) + ".txt");
    std::string bytes;
    try {
        bytes = platform::read_file(earlier);
    } catch (const platform::SystemError& error) {
        if (error.failure() == platform::Failure::not_found ||
            error.failure() == platform::Failure::access_denied) {
            return std::nullopt;
        }
        throw translate(error);
    }
    const auto names_this_video = [&](std::string_view text) {
        const std::u16string found = folded(text.substr(0, text.find("\n\n")));
        return found == folded(std::string(TITLE) + name_) ||
               found == folded(std::string(LEGACY_HEADER) + name_);
    };
    TxtText decoded;
    try {
        decoded = decode_lf(bytes, earlier);
    } catch (const ContentError&) {
        // Not UTF-8: an unrelated file, unless its header names this video. Then its notes
        // must not be taken for none, which the first change would make final.
        const std::string text =
            lf_line_ends(bytes.substr(bytes.starts_with(BOM) ? BOM.size() : 0));
        if (names_this_video(text)) {
            throw;
        }
        return std::nullopt;
    }
    if (!names_this_video(decoded.text)) {
        return std::nullopt; // an unrelated text file that shares the video's stem
    }
    return parse_txt_text(*this, decoded.text, decoded.blank_lines);
}

std::vector<Note> Journal::parse_txt(const std::string& raw) const {
    return parse_txt_text(*this, raw, std::nullopt);
}

std::vector<Note> Journal::read_legacy() const {
    const std::filesystem::path legacy =
        media_.parent_path() / platform::path_from_utf8(stem_of(readable_name()) + ".log");
    std::string bytes;
    try {
        bytes = platform::read_file(legacy);
    } catch (const platform::SystemError& error) {
        if (error.failure() == platform::Failure::not_found) {
            return {};
        }
        throw translate(error);
    }
    // A file that is not UTF-8, or that escapes half a surrogate pair, is read all the
    // same: if it is a journal, its notes must not be taken for none.
    const std::size_t bad_byte = invalid_utf8_at(bytes);
    const std::size_t bom = bytes.starts_with(BOM) ? BOM.size() : 0;
    const PreparedJson prepared = prepare_legacy_json(std::string_view(bytes).substr(bom));
    const std::string& text = prepared.json;

    const auto fail = [](const std::string& reason) {
        return ContentError("Ancien journal illisible ou incompatible (" + reason + ").");
    };
    rapidjson::Document document;
    bool parsed = false;
    const auto parse = [&](rapidjson::Document& target) {
        rapidjson::MemoryStream stream(text.data(), text.size());
        rapidjson::EncodedInputStream<rapidjson::UTF8<>, rapidjson::MemoryStream> input(stream);
        LegacyEvents events(target);
        rapidjson::Reader reader;
        // Iterative: deeply nested brackets in a file must not exhaust the stack.
        const rapidjson::ParseResult result =
            reader.Parse<rapidjson::kParseNanAndInfFlag | rapidjson::kParseNumbersAsStringsFlag |
                         rapidjson::kParseIterativeFlag>(input, events);
        parsed = !result.IsError();
        return parsed;
    };
    document.Populate(parse);
    if (!parsed) {
        return {};
    }
    if (!document.IsObject()) {
        return {};
    }
    const rapidjson::Value* version = member(document, "version");
    const rapidjson::Value* notes = member(document, "notes");
    if (version == nullptr || !version->IsNumber() || version->GetDouble() != 1.0 ||
        notes == nullptr) {
        return {};
    }
    if (bad_byte != std::string::npos) {
        throw fail("le fichier n’est pas un texte UTF-8 valide, " + byte_at(bytes, bad_byte));
    }
    if (prepared.lone_surrogate_at != std::string::npos) {
        const std::size_t at = bom + prepared.lone_surrogate_at;
        throw fail("« " + bytes.substr(at, 6) + " » à la position " + std::to_string(at) +
                   " est une moitié de paire UTF-16 sans l’autre, pas un caractère");
    }

    try {
        const rapidjson::Value* media = member(document, "media");
        if (media == nullptr) {
            throw ContentError("« media » manquant");
        }
        if (!media->IsString()) {
            throw ContentError("« media » n’est pas un texte");
        }
        check_media(string_of(*media));

        if (!notes->IsArray()) {
            throw ContentError("« notes » n’est pas une liste d’objets");
        }
        struct Entry {
            const rapidjson::Value* seconds;
            const rapidjson::Value* text;
        };
        std::vector<Entry> entries;
        for (const rapidjson::Value& item : notes->GetArray()) {
            if (!item.IsObject()) {
                throw ContentError("« notes » n’est pas une liste d’objets");
            }
            const Entry entry{member(item, "seconds"), member(item, "text")};
            if (entry.seconds == nullptr) {
                throw ContentError("note sans « seconds »");
            }
            if (entry.text == nullptr) {
                throw ContentError("note sans « text »");
            }
            entries.push_back(entry);
        }
        // The ordering's tests, note by note, the text first.
        std::vector<Note> found;
        for (const Entry& entry : entries) {
            if (!entry.text->IsString()) {
                throw ContentError("champ texte invalide");
            }
            if (!entry.seconds->IsNumber() || !std::isfinite(entry.seconds->GetDouble()) ||
                entry.seconds->GetDouble() < 0) {
                throw ContentError("position invalide");
            }
            // A CR would be written as a line end and the journal would not read back.
            found.push_back(
                Note{entry.seconds->GetDouble(), lf_line_ends(string_of(*entry.text)), 0, {}});
        }
        return order_notes(std::move(found));
    } catch (const ContentError& error) {
        throw fail(error.what());
    }
}

void Journal::check_media(const std::string& media) const {
    if (folded(media) != folded(readable_name())) {
        throw ContentError("ce journal appartient à " + media);
    }
}

std::vector<Note> Journal::order_notes(std::vector<Note> notes) {
    for (Note& note : notes) {
        if (!std::isfinite(note.seconds) || note.seconds < 0) {
            throw ContentError("position invalide");
        }
        // Beyond, a position could not be written and read back as itself: the note
        // could then never be edited nor deleted.
        const std::uint64_t micros = exact_micros(note.seconds);
        if (micros >= MICROSECOND_LIMIT) {
            throw ContentError("position invalide");
        }
        note.seconds = round_to_micro(note.seconds, micros);
    }
    // A journal file is in order already, and a commit disturbs one note: sort only the
    // part out of order, then merge, which keeps the sort stable.
    const auto by_position = [](const Note& a, const Note& b) {
        return a.seconds < b.seconds;
    };
    const auto sorted_end = std::is_sorted_until(notes.begin(), notes.end(), by_position);
    if (sorted_end != notes.end()) {
        std::stable_sort(sorted_end, notes.end(), by_position);
        std::inplace_merge(notes.begin(), sorted_end, notes.end(), by_position);
    }
    for (std::size_t begin = 0; begin < notes.size();) {
        std::size_t end = begin + 1;
        while (end < notes.size() && notes[end].seconds == notes[begin].seconds) {
            ++end;
        }
        // Groups that a commit left alone are numbered already: they share one sequence
        // of texts, which still matches them.
        const Note& first = notes[begin];
        bool numbered = first.same_time_texts.size() == end - begin;
        for (std::size_t i = begin; numbered && i < end; ++i) {
            numbered = notes[i].occurrence == static_cast<int>(i - begin) &&
                       notes[i].same_time_texts.shares(first.same_time_texts) &&
                       first.same_time_texts.view(i - begin) == notes[i].text;
        }
        if (numbered) {
            begin = end;
            continue;
        }
        SameTimeTexts group(
            SameTimeTexts::Packing{}, end - begin,
            [&](std::size_t i) -> std::string_view { return notes[begin + i].text; });
        // Handed to the notes with one count for all, not an atomic step for each.
        group.shared_->owners.store(end - begin, std::memory_order_relaxed);
        for (std::size_t i = begin; i < end; ++i) {
            notes[i].occurrence = static_cast<int>(i - begin);
            notes[i].same_time_texts = SameTimeTexts();
            notes[i].same_time_texts.shared_ = group.shared_;
        }
        group.shared_ = nullptr;
        begin = end;
    }
    return notes;
}

std::vector<Note> Journal::save(const std::string& text, double seconds,
                                const std::optional<Note>& original) {
    std::string note_text = lf_line_ends(text);
    if (is_blank(note_text)) {
        throw ContentError("La note est vide.");
    }
    const double position = original ? original->seconds : seconds;
    return commit(original, Note{position, std::move(note_text)});
}

std::vector<Note> Journal::remove(const Note& original) {
    return commit(original, std::nullopt);
}

namespace {

// ".<journal name>.<32 lower-case hexadecimal digits>.tmp", exactly.
bool is_temporary_of(const std::filesystem::path::string_type& candidate,
                     const std::filesystem::path::string_type& journal_name) {
    constexpr std::size_t HEX_DIGITS = 32;
    constexpr std::string_view TMP = ".tmp";
    if (candidate.size() != 1 + journal_name.size() + 1 + HEX_DIGITS + TMP.size() ||
        candidate[0] != '.' || candidate.compare(1, journal_name.size(), journal_name) != 0 ||
        candidate[1 + journal_name.size()] != '.') {
        return false;
    }
    const std::size_t digits = 2 + journal_name.size();
    for (std::size_t i = digits; i < digits + HEX_DIGITS; ++i) {
        if (!is_digit(static_cast<char>(candidate[i])) &&
            !(candidate[i] >= 'a' && candidate[i] <= 'f')) {
            return false;
        }
    }
    return std::equal(TMP.begin(), TMP.end(), candidate.end() - TMP.size());
}

// A commit killed between creating its temporary file and the rename leaves it behind,
// as large as the journal. Under the lock no other commit can be writing one: every
// temporary file of this journal is left over. Symbolic links and folders of that name
// are not ours. Best effort: a file that cannot go stays for the next commit.
void remove_leftover_temporaries(const std::filesystem::path& journal) {
    namespace fs = std::filesystem;
    const fs::path folder = journal.has_parent_path() ? journal.parent_path() : fs::path(".");
    const fs::path::string_type journal_name = journal.filename().native();
    std::error_code error;
    for (fs::directory_iterator entry(folder, error); !error && entry != fs::directory_iterator();
         entry.increment(error)) {
        std::error_code ignored;
        if (is_temporary_of(entry->path().filename().native(), journal_name) &&
            entry->symlink_status(ignored).type() == fs::file_type::regular) {
            fs::remove(entry->path(), ignored); // removes the name, never what it names
        }
    }
}

} // namespace

std::vector<Note> Journal::commit(const std::optional<Note>& original,
                                  const std::optional<Note>& replacement) {
    writable_name(); // refused before the lock is taken
    const platform::JournalLock lock = journal_lock(lock_path());
    remove_leftover_temporaries(path_);
    std::vector<Note> notes = read();
    if (!original) {
        if (replacement) {
            notes.push_back(*replacement);
        }
    } else {
        const auto found = std::find(notes.begin(), notes.end(), *original);
        if (found == notes.end()) {
            throw ContentError(std::string(CONFLICT));
        }
        if (replacement) {
            *found = *replacement;
        } else {
            notes.erase(found);
        }
    }
    std::vector<Note> ordered = order_notes(std::move(notes));
    replace(ordered);
    return ordered;
}

void Journal::replace(const std::vector<Note>& notes) {
    replace(notes, temporary_path());
}

void Journal::replace(const std::vector<Note>& notes, const std::filesystem::path& temporary) {
    const std::string bytes = journal_bytes(writable_name(), notes);
    if (const std::size_t at = invalid_utf8_at(bytes); at != std::string_view::npos) {
        throw ContentError("Texte impossible à écrire en UTF-8 (" + byte_at(bytes, at) + ").");
    }
    try {
        platform::replace_file(path_, bytes, temporary);
    } catch (const platform::SystemError& error) {
        throw translate(error);
    }
}

platform::JournalLock journal_lock(const std::filesystem::path& path) {
    try {
        return platform::JournalLock(path);
    } catch (const platform::SystemError& error) {
        throw translate(error);
    }
}

std::string journal_bytes(const std::string& media_name, const std::vector<Note>& notes) {
    constexpr std::string_view LINE_END = "\r\n";
    constexpr std::string_view NEXT_LINE = "\r\n    "; // a line end, then the next indent
    // Written through a pointer; sized for the usual notes of one or two lines, and
    // grown for longer ones.
    std::size_t size = BOM.size() + Journal::TITLE.size() + media_name.size() + 4;
    for (const Note& note : notes) {
        size += note.text.size() + 40;
    }
    std::string out(size, '\0');
    char* at = out.data();
    // Room for `bytes` more at `at`.
    const auto room = [&](std::size_t bytes) {
        const auto used = static_cast<std::size_t>(at - out.data());
        if (out.size() - used < bytes) {
            out.resize(std::max(out.size() * 2, used + bytes));
            at = out.data() + used;
        }
    };
    const auto put = [&](std::string_view piece) {
        std::memcpy(at, piece.data(), piece.size());
        at += piece.size();
    };
    put(BOM);
    put(Journal::TITLE);
    put(media_name);
    put(LINE_END);
    put(LINE_END);
    for (const Note& note : notes) {
        room(ELAPSED_TIME_CAPACITY + 2 + NEXT_LINE.size());
        *at++ = '[';
        at = put_elapsed_time(at, note.seconds);
        *at++ = ']';
        put(NEXT_LINE);
        const std::string_view text = note.text;
        for (std::size_t start = 0;;) {
            const std::size_t end = line_end_at(text, start);
            room(end - start + NEXT_LINE.size() + 2 * LINE_END.size());
            put(text.substr(start, end - start));
            if (end == text.size()) {
                break;
            }
            put(NEXT_LINE);
            start = end + 1;
        }
        put(LINE_END);
        put(LINE_END);
    }
    out.resize(static_cast<std::size_t>(at - out.data()));
    return out;
}

} // namespace ormel
