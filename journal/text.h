#pragma once

// Text helpers of the journal, on UTF-8 in std::string: checking and decoding a
// file's bytes, line ends, Unicode white space and case folding, and the decimal
// numbers that journal files and the player read.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ormel {

// The offset of the first byte that is not well-formed UTF-8, or npos.
std::size_t invalid_utf8_at(std::string_view bytes);

// "octet 0xE9 à la position 12": the byte at `at`, for messages.
std::string byte_at(std::string_view bytes, std::size_t at);

// The bytes of the text file `path` as text: UTF-8 without its byte order mark.
// Throws ContentError, naming the file and the first bad byte, when they are not UTF-8.
std::string decode(std::string bytes, const std::filesystem::path& path);

// A UTF-16 file (with its byte order mark, or without one when its first character is
// ASCII) as UTF-8 with a UTF-8 byte order mark; `exact` is false when it held an
// unpaired surrogate (made U+FFFD) or an odd byte at its end. Absent for any other file.
struct Utf16Text {
    std::string text;
    bool exact = true;
};
std::optional<Utf16Text> from_utf16(std::string_view bytes);

// CR LF, then every remaining CR, become LF.
std::string lf_line_ends(std::string text);

// Unicode full case folding, so that "Straße.mov" matches "STRASSE.MOV".
std::u16string folded(std::string_view text);

// Empty, or Unicode white space only (the no-break space included).
bool is_blank(std::string_view text);

// Without the Unicode white space at both ends.
std::string_view trim_white_space(std::string_view text);

// Every piece between occurrences of `separator`, left to right.
std::vector<std::string_view> split(std::string_view text, std::string_view separator);

// A decimal number: white space around it, a sign, a decimal point and an exponent
// are allowed, and inf, infinity and nan in any case read as the numbers they name.
// Too large a value reads as infinity, too small a one as zero. Absent for any other
// text. Correctly rounded, whatever the locale.
std::optional<double> parse_decimal(std::string_view text);

} // namespace ormel
