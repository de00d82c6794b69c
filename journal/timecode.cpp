#include "journal/timecode.h"

#include "journal/errors.h"
#include "journal/time_mark.h"
#include "platform/text.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string_view>
#include <system_error>

namespace ormel {

namespace {

// Room for the widest text: 20-digit hours and frames, separators and fraction.
constexpr std::size_t TEXT_CAPACITY = 64;

// 2^43 microseconds, in seconds: below, a product by 10^6 in doubles is off by 2^-11 at most.
constexpr double FAST_MICROS_SECONDS = 8796093.022208;

// The last position that a clock shows: beyond it, positions are no longer exact to
// the microsecond, and frame counts would soon overflow.
constexpr double LAST_CLOCK_SECONDS = static_cast<double>(MICROSECOND_LIMIT) / 1e6;

// How far before its exact start a container may store a frame's time: half a
// millisecond where times are kept to the nearest millisecond (Matroska), and a
// microsecond for the arithmetic's own rounding.
constexpr double STORED_TIME_SLACK = 0.000501;

using platform::is_digit;

// Python's math.isclose(a, b, rel_tol=1e-9, abs_tol=1e-4).
bool is_close(double a, double b) {
    if (a == b) {
        return true;
    }
    if (std::isinf(a) || std::isinf(b)) {
        return false;
    }
    const double diff = std::fabs(a - b);
    return diff <= std::fmax(1e-9 * std::fmax(std::fabs(a), std::fabs(b)), 0.0001);
}

bool usable_rate(std::optional<double> fps) {
    return fps.has_value() && std::isfinite(*fps) && *fps >= 1.0;
}

// A whole-valued double as a count. Callers pass whole, finite values; the bounds only
// keep absurd magnitudes from undefined behaviour.
std::uint64_t to_count(double whole) {
    if (!(whole > 0.0)) { // also NaN
        return 0;
    }
    if (whole >= 18446744073709551616.0) { // 2^64
        return UINT64_MAX;
    }
    return static_cast<std::uint64_t>(whole);
}

// "00" to "99" in a row, so that a field is written two digits at a time.
constexpr std::array<char, 200> TWO_DIGITS = [] {
    std::array<char, 200> digits{};
    for (std::size_t i = 0; i < 100; ++i) {
        digits[2 * i] = static_cast<char>('0' + i / 10);
        digits[2 * i + 1] = static_cast<char>('0' + i % 10);
    }
    return digits;
}();

char* put_two_digits(char* out, unsigned value) {
    out[0] = TWO_DIGITS[2 * value];
    out[1] = TWO_DIGITS[2 * value + 1];
    return out + 2;
}

// Writes `value` in decimal with at least `min_width` digits (leading zeros).
char* put_number(char* out, std::uint64_t value, int min_width) {
    if (value < 100 && min_width == 2) {
        return put_two_digits(out, static_cast<unsigned>(value));
    }
    char digits[20];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    for (int i = n; i < min_width; ++i) {
        *out++ = '0';
    }
    while (n > 0) {
        *out++ = digits[--n];
    }
    return out;
}

// HH:MM:SS, hours never wrapped at 24.
char* put_clock(char* out, std::uint64_t whole_seconds) {
    const std::uint64_t hours = whole_seconds / 3600;
    const auto within_hour = static_cast<unsigned>(whole_seconds - hours * 3600);
    out = put_number(out, hours, 2);
    *out++ = ':';
    out = put_two_digits(out, within_hour / 60);
    *out++ = ':';
    return put_two_digits(out, within_hour % 60);
}

// `count` ASCII digits at `pos` of `text`.
bool digits_at(std::string_view text, std::size_t pos, std::size_t count) {
    if (pos + count > text.size()) {
        return false;
    }
    for (std::size_t i = pos; i < pos + count; ++i) {
        if (!is_digit(text[i])) {
            return false;
        }
    }
    return true;
}

std::size_t run_of_digits(std::string_view text, std::size_t pos) {
    std::size_t end = pos;
    while (end < text.size() && is_digit(text[end])) {
        ++end;
    }
    return end - pos;
}

int two_digits(std::string_view text, std::size_t pos) {
    return (text[pos] - '0') * 10 + (text[pos + 1] - '0');
}

// hours × 3600 + minutes × 60 computed exactly, then rounded once to the nearest double.
double whole_seconds_of(std::string_view hours, int minutes) {
    while (hours.size() > 1 && hours.front() == '0') {
        hours.remove_prefix(1);
    }
    if (hours.size() <= 15) { // below 10^15 × 3600, an exact 64-bit product
        std::int64_t h = 0;
        for (char c : hours) {
            h = h * 10 + (c - '0');
        }
        return static_cast<double>(h * 3600 + minutes * 60);
    }
    // Long hour counts: multiply the decimal digits, then let from_chars round.
    std::string product(hours.size() + 4, '0');
    unsigned carry = static_cast<unsigned>(minutes) * 60;
    std::size_t out = product.size();
    for (std::size_t i = hours.size(); i-- > 0;) {
        const unsigned v = static_cast<unsigned>(hours[i] - '0') * 3600 + carry;
        product[--out] = static_cast<char>('0' + v % 10);
        carry = v / 10;
    }
    while (carry != 0) {
        product[--out] = static_cast<char>('0' + carry % 10);
        carry /= 10;
    }
    double value = 0.0;
    const std::from_chars_result read =
        std::from_chars(product.data() + out, product.data() + product.size(), value);
    if (read.ec == std::errc::result_out_of_range) {
        throw ContentError("repère temporel trop grand");
    }
    return value;
}

} // namespace

std::optional<int> ntsc_nominal_rate(std::optional<double> fps) {
    if (!fps) {
        return std::nullopt;
    }
    for (int nominal : {30, 60}) {
        if (is_close(*fps, nominal * 1000.0 / 1001.0)) {
            return nominal;
        }
    }
    return std::nullopt;
}

std::optional<bool> declared_drop_frame(const std::optional<std::string>& source_timecode) {
    std::string_view text = source_timecode ? std::string_view(*source_timecode) : "";
    constexpr std::string_view space = " \t\n\v\f\r";
    const std::size_t first = text.find_first_not_of(space);
    if (first == std::string_view::npos) {
        return std::nullopt;
    }
    text = text.substr(first, text.find_last_not_of(space) - first + 1);

    // HH+:MM:SS then ":" or ";" then FF; the fields are not range-tested.
    const std::size_t h = run_of_digits(text, 0);
    if (h < 2 || text.size() != h + 9) {
        return std::nullopt;
    }
    const char sep = text[h + 6];
    if (text[h] != ':' || !digits_at(text, h + 1, 2) || text[h + 3] != ':' ||
        !digits_at(text, h + 4, 2) || (sep != ':' && sep != ';') || !digits_at(text, h + 7, 2)) {
        return std::nullopt;
    }
    return sep == ';';
}

bool uses_drop_frame(std::optional<double> fps, const std::optional<std::string>& source_timecode) {
    return ntsc_nominal_rate(fps).has_value() && declared_drop_frame(source_timecode) != false;
}

std::string timecode(double seconds, std::optional<double> fps, bool drop_frame) {
    if (!(seconds >= 0.0)) { // also NaN
        seconds = 0.0;
    }
    // Held at the last position instead of wrapping round.
    seconds = std::min(seconds, LAST_CLOCK_SECONDS);
    char text[TEXT_CAPACITY];
    char* out = text;
    if (!usable_rate(fps)) {
        out = put_clock(out, to_count(std::trunc(seconds)));
        *out++ = ':';
        *out++ = '-';
        *out++ = '-';
        return std::string(text, out);
    }

    return frame_label(frame_of_position(seconds, fps), nominal_rate(fps),
                       drop_frame && ntsc_nominal_rate(fps).has_value());
}

std::uint64_t nominal_rate(std::optional<double> fps) {
    if (!usable_rate(fps)) {
        return 0;
    }
    const std::optional<int> ntsc = ntsc_nominal_rate(fps);
    return ntsc ? static_cast<std::uint64_t>(*ntsc)
                : std::max<std::uint64_t>(1, to_count(std::nearbyint(*fps)));
}

std::uint64_t frame_of_position(double seconds, std::optional<double> fps) {
    if (!usable_rate(fps)) {
        return 0;
    }
    if (!(seconds >= 0.0)) { // also NaN
        seconds = 0.0;
    }
    seconds = std::min(seconds, LAST_CLOCK_SECONDS);
    const std::optional<int> ntsc = ntsc_nominal_rate(fps);
    // The exact NTSC rate replaces the measured one.
    const double counting_rate = ntsc ? *ntsc * 1000.0 / 1001.0 : *fps;
    // One microsecond of bias: a position a hair before a frame's start is that frame.
    return to_count(std::floor((seconds + 0.000001) * counting_rate));
}

std::string frame_label(std::uint64_t frames, std::uint64_t nominal, bool drop_frame) {
    nominal = std::max<std::uint64_t>(1, nominal);
    char text[TEXT_CAPACITY];
    char* out = text;
    char separator = ':';
    if (drop_frame && (nominal == 30 || nominal == 60)) {
        // SMPTE drop-frame: frame numbers 00-01 (00-03 at 60) are skipped at the start of
        // every minute except each tenth.
        const std::uint64_t skipped = nominal / 15;
        const std::uint64_t minute = nominal * 60 - skipped;
        const std::uint64_t ten_minutes = 10 * minute + skipped;
        const std::uint64_t blocks = frames / ten_minutes;
        const std::uint64_t remainder = frames % ten_minutes;
        const std::uint64_t extra = remainder < skipped ? 0 : (remainder - skipped) / minute;
        frames += skipped * (9 * blocks + extra);
        separator = ';';
    }

    out = put_clock(out, frames / nominal);
    *out++ = separator;
    out = put_number(out, frames % nominal, 2);
    return std::string(text, out);
}

std::uint64_t exact_micros(double seconds) {
    if (!(seconds > 0.0)) {
        return 0;
    }
    if (seconds >= MICROS_SATURATE_SECONDS) {
        return UINT64_MAX;
    }
    // Formatting with six decimals rounds the double's exact value once, to the nearest,
    // ties to even: the digits are the count of microseconds. Below 2^43 microseconds the
    // product in doubles is within 2^-11 of the exact one: away from a half, its rounding
    // is the same, for a tenth of the cost.
    if (seconds < FAST_MICROS_SECONDS) {
        const double product = seconds * 1e6;
        const double whole = std::floor(product);
        const double fraction = product - whole; // exact
        if (std::fabs(fraction - 0.5) > 1.0 / 1024) {
            return static_cast<std::uint64_t>(whole) + (fraction > 0.5 ? 1 : 0);
        }
    }
    char text[32];
    const std::to_chars_result written =
        std::to_chars(text, text + sizeof text, seconds, std::chars_format::fixed, 6);
    std::uint64_t micros = 0;
    for (const char* c = text; c != written.ptr; ++c) {
        if (*c != '.') {
            micros = micros * 10 + static_cast<std::uint64_t>(*c - '0');
        }
    }
    return micros;
}

char* put_elapsed_time(char* out, double seconds) {
    // Negative durations never come here; they would read as 0.
    const std::uint64_t micros = exact_micros(seconds);
    const std::uint64_t whole = micros / 1000000;
    const auto fraction = static_cast<unsigned>(micros - whole * 1000000);
    out = put_clock(out, whole);
    *out++ = '.';
    char* const decimals = out;
    out = put_two_digits(out, fraction / 10000);
    out = put_two_digits(out, fraction / 100 % 100);
    out = put_two_digits(out, fraction % 100);
    while (out > decimals + 3 && out[-1] == '0') {
        --out;
    }
    return out;
}

std::string elapsed_time(double seconds) {
    char text[ELAPSED_TIME_CAPACITY];
    return std::string(text, put_elapsed_time(text, seconds));
}

std::string total_duration_label(double duration) {
    if (!(duration > 0)) {
        return "--:--:--";
    }
    if (duration < 1) {
        return elapsed_time(duration);
    }
    const std::string whole = elapsed_time(std::floor(duration + 0.5));
    return whole.substr(0, whole.find('.'));
}

bool peanut_duration_ok(double seconds) {
    const std::uint64_t whole = to_count(std::trunc(seconds + 0.5));
    return whole >= 17 && (whole - 2) % 15 == 0;
}

namespace {

// `whole` seconds and a fraction of `decimals` digits as the nearest double: below 2^53
// the count of microseconds is exact, and one correctly rounded division by an exact
// 10^6 gives the nearest double to the decimal, whatever the locale.
double from_micros(std::int64_t whole, std::int64_t fraction, std::size_t decimals) {
    static constexpr std::int64_t TO_MICROS[] = {1000000, 100000, 10000, 1000, 100, 10, 1};
    return static_cast<double>(whole * 1000000 + fraction * TO_MICROS[decimals]) / 1e6;
}

} // namespace

double parse_time_mark(std::string_view text) {
    static constexpr double SCALE[] = {1.0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6};
    // The marks that journals hold, "[HH:MM:SS.fff]" to "[HH:MM:SS.ffffff]" below 100
    // hours, read in one go; anything else takes the general way below, which reads
    // these the same.
    if (text.size() >= 14 && text.size() <= 17 && text[0] == '[' && text[3] == ':' &&
        text[6] == ':' && text[9] == '.' && text.back() == ']') {
        bool digits = is_digit(text[1]) && is_digit(text[2]) && is_digit(text[4]) &&
                      text[4] <= '5' && is_digit(text[5]) && is_digit(text[7]) && text[7] <= '5' &&
                      is_digit(text[8]);
        std::int64_t fraction = 0;
        for (std::size_t i = 10; i + 1 < text.size(); ++i) {
            digits = digits && is_digit(text[i]);
            fraction = fraction * 10 + (text[i] - '0');
        }
        if (digits) {
            const std::int64_t whole =
                two_digits(text, 1) * 3600 + two_digits(text, 4) * 60 + two_digits(text, 7);
            return from_micros(whole, fraction, text.size() - 11);
        }
    }

    const auto invalid = [] {
        return ContentError("repère temporel invalide");
    };

    // [HH+:MM:SS.fff] with MM and SS below 60 and three to six decimals.
    if (text.size() < 2 || text.front() != '[') {
        throw invalid();
    }
    const std::size_t h = run_of_digits(text, 1);
    if (h < 2) {
        throw invalid();
    }
    std::size_t pos = 1 + h;
    if (!(pos + 7 <= text.size() && text[pos] == ':' && digits_at(text, pos + 1, 2) &&
          text[pos + 1] <= '5' && text[pos + 3] == ':' && digits_at(text, pos + 4, 2) &&
          text[pos + 4] <= '5' && text[pos + 6] == '.')) {
        throw invalid();
    }
    const int minutes = two_digits(text, pos + 1);
    const int secs = two_digits(text, pos + 4);
    pos += 7;
    const std::size_t decimals = run_of_digits(text, pos);
    if (decimals < 3 || decimals > 6 || pos + decimals + 1 != text.size() || text.back() != ']') {
        throw invalid();
    }

    std::int64_t fraction = 0;
    for (std::size_t i = 0; i < decimals; ++i) {
        fraction = fraction * 10 + (text[pos + i] - '0');
    }
    std::string_view hours = text.substr(1, h);
    while (hours.size() > 1 && hours.front() == '0') {
        hours.remove_prefix(1);
    }
    if (hours.size() <= 9) { // up to 10^9 hours: the microseconds fit 63 bits
        std::int64_t whole = 0;
        for (char c : hours) {
            whole = whole * 10 + (c - '0');
        }
        return from_micros(whole * 3600 + minutes * 60 + secs, fraction, decimals);
    }
    // Far beyond any position a journal may hold (which the ordering refuses): near
    // enough, and "too large" where even the whole seconds are no double.
    std::int64_t scaled = secs;
    for (std::size_t i = 0; i < decimals; ++i) {
        scaled = scaled * 10 + (text[pos + i] - '0');
    }
    return whole_seconds_of(hours, minutes) + static_cast<double>(scaled) / SCALE[decimals];
}

double parse_elapsed_time(const std::string& code) {
    return parse_time_mark(code);
}

namespace {

// The frame counting of a usable rate: the nominal rate and the counting rate.
struct Counting {
    std::int64_t nominal;
    double rate;
    bool ntsc;
};

Counting counting_of(std::optional<double> fps) {
    if (!usable_rate(fps)) {
        throw ContentError("Cadence inconnue : saisissez un temps HH:MM:SS.mmm.");
    }
    const std::optional<int> ntsc = ntsc_nominal_rate(fps);
    if (ntsc) {
        return {*ntsc, *ntsc * 1000.0 / 1001.0, true};
    }
    const std::uint64_t nominal = std::max<std::uint64_t>(1, to_count(std::nearbyint(*fps)));
    return {static_cast<std::int64_t>(std::min<std::uint64_t>(nominal, 1'000'000)), *fps, false};
}

ContentError unreadable_time(std::string_view text) {
    return ContentError("Temps illisible « " + std::string(text) +
                        " » : saisissez HH:MM:SS:II, HH:MM:SS.mmm ou un nombre d’images.");
}

std::string_view trimmed(std::string_view text) {
    constexpr std::string_view space = " \t\n\v\f\r";
    const std::size_t first = text.find_first_not_of(space);
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(space) - first + 1);
}

// H+:MM:SS then a separator and one or more digits: the fields, or absent.
struct ClockFields {
    std::int64_t hours;
    int minutes;
    int seconds;
    char separator;
    std::string_view last; // the digits after the separator
};

std::optional<ClockFields> clock_fields(std::string_view text) {
    const std::size_t h = run_of_digits(text, 0);
    if (h == 0 || h > 9 || h + 7 > text.size() || text[h] != ':' || !digits_at(text, h + 1, 2) ||
        text[h + 3] != ':' || !digits_at(text, h + 4, 2)) {
        return std::nullopt;
    }
    const std::string_view last = text.substr(h + 7);
    if (last.empty() || run_of_digits(last, 0) != last.size()) {
        return std::nullopt;
    }
    std::int64_t hours = 0;
    for (std::size_t i = 0; i < h; ++i) {
        hours = hours * 10 + (text[i] - '0');
    }
    return ClockFields{hours, two_digits(text, h + 1), two_digits(text, h + 4), text[h + 6], last};
}

void check_minutes_and_seconds(const ClockFields& fields) {
    if (fields.minutes > 59 || fields.seconds > 59) {
        throw ContentError("Les minutes et les secondes vont de 00 à 59.");
    }
}

} // namespace

std::int64_t frame_of_timecode(std::string_view label, std::optional<double> fps, bool drop_frame) {
    const std::string_view text = trimmed(label);
    const std::optional<ClockFields> fields = clock_fields(text);
    if (!fields || (fields->separator != ':' && fields->separator != ';') ||
        fields->last.size() > 7) {
        throw unreadable_time(label);
    }
    const Counting counting = counting_of(fps);
    check_minutes_and_seconds(*fields);
    std::int64_t frames = 0;
    for (const char c : fields->last) {
        frames = frames * 10 + (c - '0');
    }
    if (frames >= counting.nominal) {
        throw ContentError("À " + std::to_string(counting.nominal) +
                           " images par seconde, les images vont de 00 à " +
                           std::to_string(counting.nominal - 1) + ".");
    }
    const std::int64_t minutes = fields->hours * 60 + fields->minutes;
    const std::int64_t counted = (minutes * 60 + fields->seconds) * counting.nominal + frames;
    if (!(drop_frame && counting.ntsc)) {
        return counted;
    }
    // Drop-frame: the first `skipped` numbers of every minute but each tenth are not frames.
    const std::int64_t skipped = counting.nominal / 15;
    if (fields->seconds == 0 && fields->minutes % 10 != 0 && frames < skipped) {
        throw ContentError(std::string(text) + " n’existe pas en drop-frame : les images 00 à " +
                           (skipped == 2 ? "01" : "03") +
                           " sont sautées au début de chaque minute, sauf toutes les dix minutes.");
    }
    return counted - skipped * (minutes - minutes / 10);
}

double frame_start(std::int64_t frame, std::optional<double> fps) {
    const Counting counting = counting_of(fps);
    if (counting.ntsc) {
        // Exactly frame × 1001 / (nominal × 1000), rounded once.
        return static_cast<double>(frame) * 1001.0 / static_cast<double>(counting.nominal * 1000);
    }
    return static_cast<double>(frame) / counting.rate;
}

double frame_seek_position(double seconds, std::optional<double> fps) {
    if (!usable_rate(fps)) {
        return seconds;
    }
    return frame_start(static_cast<std::int64_t>(frame_of_position(seconds, fps)), fps);
}

double stored_frame_start(double seconds, std::optional<double> fps) {
    if (!usable_rate(fps)) {
        return seconds;
    }
    return frame_seek_position(std::max(0.0, seconds) + STORED_TIME_SLACK, fps);
}

std::optional<std::int64_t> last_frame(double duration, std::optional<double> fps) {
    if (!usable_rate(fps) || !(duration > 0) || duration > LAST_CLOCK_SECONDS) {
        return std::nullopt;
    }
    // The frames that begin before the end, less one that would start within the
    // slack of a stored time of the end (a duration kept to the millisecond); the
    // last of them.
    const double frames = std::ceil((duration - STORED_TIME_SLACK) / frame_start(1, fps));
    return std::max<std::int64_t>(0, static_cast<std::int64_t>(frames) - 1);
}

double position_of_typed_time(std::string_view typed, std::optional<double> fps, bool drop_frame) {
    const std::string_view text = trimmed(typed);
    if (!text.empty() && text.size() <= 12 && run_of_digits(text, 0) == text.size()) {
        std::int64_t frames = 0;
        for (const char c : text) {
            frames = frames * 10 + (c - '0');
        }
        return frame_start(frames, fps);
    }
    const std::optional<ClockFields> fields = clock_fields(text);
    if (!fields) {
        throw unreadable_time(typed);
    }
    if (fields->separator == '.' || fields->separator == ',') {
        if (fields->last.size() > 6) {
            throw unreadable_time(typed);
        }
        check_minutes_and_seconds(*fields);
        std::int64_t micros = 0;
        for (std::size_t i = 0; i < 6; ++i) {
            micros = micros * 10 + (i < fields->last.size() ? fields->last[i] - '0' : 0);
        }
        const std::int64_t whole = (fields->hours * 60 + fields->minutes) * 60 + fields->seconds;
        return static_cast<double>(whole * 1000000 + micros) / 1e6;
    }
    return frame_start(frame_of_timecode(text, fps, drop_frame), fps);
}

} // namespace ormel
