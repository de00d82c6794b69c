// The journal's text helpers on their own: the one decimal reader that the journal
// and the player share, the UTF-8 check, line ends, Unicode white space, digits.

#include "journal/errors.h"
#include "journal/text.h"
#include "platform/text.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <optional>
#include <string>

namespace ormel {
namespace {

constexpr double INF = std::numeric_limits<double>::infinity();
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

struct DecimalCase {
    std::string text;
    std::optional<double> value; // NaN stands for any NaN
};

void PrintTo(const DecimalCase& c, std::ostream* out) {
    *out << "\"" << c.text << "\"";
}

class Decimal : public ::testing::TestWithParam<DecimalCase> {};

TEST_P(Decimal, ReadsAsTheRulesSay) {
    const DecimalCase& c = GetParam();
    const std::optional<double> value = parse_decimal(c.text);
    ASSERT_EQ(value.has_value(), c.value.has_value()) << (value ? *value : 0.0);
    if (!c.value) {
        return;
    }
    if (std::isnan(*c.value)) {
        EXPECT_TRUE(std::isnan(*value));
    } else {
        EXPECT_EQ(*value, *c.value);
        EXPECT_EQ(std::signbit(*value), std::signbit(*c.value));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rules, Decimal,
    ::testing::Values(
        DecimalCase{"12.5", 12.5}, DecimalCase{"12", 12.0}, DecimalCase{".5", 0.5},
        DecimalCase{"5.", 5.0}, DecimalCase{"5.e1", 50.0}, DecimalCase{"+1.25e1", 12.5},
        DecimalCase{"-0", -0.0}, DecimalCase{"1E-2", 0.01},
        // White space at both ends, Unicode's included (no-break space, ideographic space).
        DecimalCase{" \t12.5\n", 12.5}, DecimalCase{"\xC2\xA0-3\xE3\x80\x80", -3.0},
        // The words, in any case, with a sign.
        DecimalCase{"inf", INF}, DecimalCase{"-Infinity", -INF}, DecimalCase{"+INF", INF},
        DecimalCase{"nan", NaN}, DecimalCase{"-NaN", NaN},
        // Correctly rounded: the nearest double, ties to even.
        DecimalCase{"0.1", 0.1}, DecimalCase{"9007199254740993", 9007199254740992.0},
        DecimalCase{"2.2250738585072011e-308", 2.2250738585072011e-308},
        // Beyond a double's range: infinity when too large, zero when too small, the
        // power of ten of the first significant digit deciding.
        DecimalCase{"1e400", INF}, DecimalCase{"-1e400", -INF}, DecimalCase{"1e-400", 0.0},
        DecimalCase{"-1e-400", -0.0}, DecimalCase{"0e400", 0.0}, DecimalCase{"-0e400", -0.0},
        DecimalCase{"0.000e99999999999999999999", 0.0},
        DecimalCase{std::string(400, '0') + "e-99999999999999999999", 0.0},
        DecimalCase{"1" + std::string(400, '0'), INF},
        DecimalCase{"0." + std::string(400, '0') + "1", 0.0},
        DecimalCase{"0.000" + std::string(400, '1') + "e-320", 0.0},
        DecimalCase{"0." + std::string(10, '0') + "1e320", INF},
        DecimalCase{"1e99999999999999999999", INF}, DecimalCase{"1e-99999999999999999999", 0.0},
        // Anything else is no number.
        DecimalCase{"", std::nullopt}, DecimalCase{" ", std::nullopt},
        DecimalCase{".", std::nullopt}, DecimalCase{"e5", std::nullopt},
        DecimalCase{"1e", std::nullopt}, DecimalCase{"1e+", std::nullopt},
        DecimalCase{"--1", std::nullopt}, DecimalCase{"+-1", std::nullopt},
        DecimalCase{"1 2", std::nullopt}, DecimalCase{"12,5", std::nullopt},
        DecimalCase{"0x10", std::nullopt}, DecimalCase{"nan(1)", std::nullopt},
        DecimalCase{"infinit", std::nullopt}, DecimalCase{"infx", std::nullopt},
        DecimalCase{"douze", std::nullopt}, DecimalCase{"１２", std::nullopt}));

TEST(Utf8, TheFirstBadByteIsFound) {
    EXPECT_EQ(invalid_utf8_at(""), std::string::npos);
    EXPECT_EQ(invalid_utf8_at("Logo trop tôt — 😀"), std::string::npos);
    EXPECT_EQ(invalid_utf8_at("ab\xE9"), 2u);           // a lead byte without its tail
    EXPECT_EQ(invalid_utf8_at("a\xC0\xAF"), 1u);        // an overlong form
    EXPECT_EQ(invalid_utf8_at("a\xED\xA0\x80"), 1u);    // an encoded surrogate
    EXPECT_EQ(invalid_utf8_at("\xF4\x90\x80\x80"), 0u); // beyond U+10FFFF
    EXPECT_EQ(invalid_utf8_at("ok \xC3\xA9 \x80"), 6u); // a lone continuation byte
    EXPECT_EQ(byte_at("ab\xE9", 2), "octet 0xE9 à la position 2");
}

// ASCII is skipped a word at a time: a bad byte or a character cut short is found at
// every offset from a word's start, and characters across a word's end stay whole.
TEST(Utf8, EveryOffsetWithinLongTextIsChecked) {
    const std::string ascii(40, 'a');
    for (const std::string bad : {"\x80", "\xE9", "\xC0\xAF", "\xED\xA0\x80", "\xF0\x9F\x98"}) {
        for (std::size_t at = 0; at <= 24; ++at) {
            SCOPED_TRACE("at " + std::to_string(at));
            const std::string text = ascii.substr(0, at) + bad + ascii.substr(at);
            EXPECT_EQ(invalid_utf8_at(text), at);
            EXPECT_EQ(invalid_utf8_at(ascii.substr(0, at) + bad), at); // at the very end
        }
    }
    for (std::size_t at = 0; at <= 24; ++at) {
        EXPECT_EQ(invalid_utf8_at(ascii.substr(0, at) + "é — 😀" + ascii), std::string::npos);
    }
}

TEST(Utf8, DecodingDropsTheByteOrderMarkAndRefusesBadBytesByName) {
    EXPECT_EQ(decode("\xEF\xBB\xBFtexte", "clip.txt"), "texte");
    EXPECT_EQ(decode("texte", "clip.txt"), "texte");
    try {
        decode("\xEF\xBB\xBF"
               "ab\xFF",
               "dossier/clip.txt");
        ADD_FAILURE() << "decoded bytes that are not UTF-8";
    } catch (const ContentError& error) {
        EXPECT_STREQ(error.what(), "Le fichier clip.txt n’est pas un texte UTF-8 valide (octet "
                                   "0xFF à la position 5).");
    }
}

TEST(LineEnds, CrLfThenEveryCrBecomesLf) {
    EXPECT_EQ(lf_line_ends("a\r\nb\rc\n\r\r\nd\r"), "a\nb\nc\n\n\nd\n");
    EXPECT_EQ(lf_line_ends("sans retour"), "sans retour");
    EXPECT_EQ(lf_line_ends("\r\r\n"), "\n\n");
}

TEST(WhiteSpace, UnicodeWhiteSpaceAtBothEnds) {
    EXPECT_EQ(trim_white_space("\xC2\xA0 a b\t\xE2\x80\xA8"), "a b");
    EXPECT_TRUE(is_blank(" \t\n\xC2\xA0\xE3\x80\x80"));
    EXPECT_TRUE(is_blank(""));
    EXPECT_FALSE(is_blank(" .\xC2\xA0"));
    // A zero-width space is no white space.
    EXPECT_FALSE(is_blank("\xE2\x80\x8B"));
}

// Names on Windows are wide: U+0131 cut down to a byte would be the digit 1.
static_assert(platform::is_digit('0') && platform::is_digit('9') && !platform::is_digit('a'));
static_assert(platform::is_digit(L'7') && !platform::is_digit(L'\u0131') &&
              !platform::is_digit(u'\uFF11'));

TEST(CaseFolding, FullFolding) {
    EXPECT_EQ(folded("Straße.MOV"), folded("STRASSE.mov"));
    EXPECT_NE(folded("clip.mov"), folded("clip.mp4"));
}

} // namespace
} // namespace ormel
