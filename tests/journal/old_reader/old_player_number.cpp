// The player's number parser before the shared decimal reader (temporary copy).
#include <QByteArray>
#include <QString>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <string_view>

namespace ormel::old {
namespace {
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

bool same_word(std::string_view text, std::string_view word) {
    if (text.size() != word.size()) {
        return false;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] + 32) : text[i];
        if (c != word[i]) {
            return false;
        }
    }
    return true;
}

// A decimal floating-point number as text: surrounding white space, a sign, a
// decimal point, an exponent, and the words for infinity and not-a-number in
// any letter case. Absent when the text is no such number; may be NaN or an
// infinity.
std::optional<double> parse_number(const QString& text) {
    const QString trimmed = text.trimmed();
    for (const QChar c : trimmed) {
        if (c.unicode() > 0x7f) {
            return std::nullopt;
        }
    }
    const QByteArray bytes = trimmed.toLatin1();
    std::string_view rest(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    bool negative = false;
    if (!rest.empty() && (rest[0] == '+' || rest[0] == '-')) {
        negative = rest[0] == '-';
        rest.remove_prefix(1);
    }
    const double sign = negative ? -1.0 : 1.0;
    if (same_word(rest, "inf") || same_word(rest, "infinity")) {
        return sign * std::numeric_limits<double>::infinity();
    }
    if (same_word(rest, "nan")) {
        return std::numeric_limits<double>::quiet_NaN();
    }

    // Mantissa: digits with at most one point, at least one digit.
    std::size_t i = 0;
    std::size_t integer_digits = 0;
    while (i < rest.size() && is_digit(rest[i])) {
        ++i;
        ++integer_digits;
    }
    std::size_t fraction_digits = 0;
    if (i < rest.size() && rest[i] == '.') {
        ++i;
        while (i < rest.size() && is_digit(rest[i])) {
            ++i;
            ++fraction_digits;
        }
    }
    if (integer_digits + fraction_digits == 0) {
        return std::nullopt;
    }
    const std::size_t mantissa_end = i;
    long long exponent = 0;
    if (i < rest.size() && (rest[i] == 'e' || rest[i] == 'E')) {
        ++i;
        bool exponent_negative = false;
        if (i < rest.size() && (rest[i] == '+' || rest[i] == '-')) {
            exponent_negative = rest[i] == '-';
            ++i;
        }
        if (i == rest.size()) {
            return std::nullopt;
        }
        for (; i < rest.size() && is_digit(rest[i]); ++i) {
            if (exponent < 1'000'000'000) {
                exponent = exponent * 10 + (rest[i] - '0');
            }
        }
        if (exponent_negative) {
            exponent = -exponent;
        }
    }
    if (i != rest.size()) {
        return std::nullopt;
    }

    double value = 0.0;
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
    if (error == std::errc::result_out_of_range) {
        // Too large gives infinity, too small gives zero: find the decimal
        // magnitude of the first significant digit.
        long long magnitude = 0;
        const std::size_t first = rest.find_first_not_of("0.");
        if (first >= mantissa_end) {
            return sign * 0.0;
        }
        const std::size_t point = std::min(rest.find('.'), mantissa_end);
        magnitude = first < point ? static_cast<long long>(point - first)
                                  : -static_cast<long long>(first - point - 1);
        value = magnitude + exponent > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    } else if (error != std::errc() || end != rest.data() + rest.size()) {
        return std::nullopt;
    }
    return sign * value;
}

} // namespace

std::optional<double> player_parse_number(const QString& text) {
    return parse_number(text);
}
} // namespace ormel::old
