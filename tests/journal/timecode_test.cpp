#include "journal/errors.h"
#include "journal/timecode.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace ormel {
namespace {

constexpr std::optional<double> NO_RATE = std::nullopt;
const std::optional<std::string> NO_TEXT = std::nullopt;

// The nearest six-decimal value, as note positions are kept.
double round6(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.6f", value);
    return std::strtod(text, nullptr);
}

std::string describe(std::optional<double> fps) {
    return fps ? std::to_string(*fps) : std::string("absent");
}

TEST(NtscNominalRate, RecognisesOnlyTheTwoNtscRatesWithinTheWindow) {
    struct Case {
        std::optional<double> fps;
        std::optional<int> expected;
    };
    const Case cases[] = {
        {29.97, 30},
        {29.96993, 30},
        {29.9701, 30},
        {30000.0 / 1001.0, 30},
        {29.9699, std::nullopt},
        {29.97013, std::nullopt},
        {30, std::nullopt},
        {59.94, 60},
        {59.9401, 60},
        {60000.0 / 1001.0, 60},
        {59.9399, std::nullopt},
        {60, std::nullopt},
        {23.976, std::nullopt},
        {24000.0 / 1001.0, std::nullopt},
        {25, std::nullopt},
        {0, std::nullopt},
        {-29.97, std::nullopt},
        {std::numeric_limits<double>::infinity(), std::nullopt},
        {-std::numeric_limits<double>::infinity(), std::nullopt},
        {std::numeric_limits<double>::quiet_NaN(), std::nullopt},
        {NO_RATE, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(describe(c.fps));
        EXPECT_EQ(ntsc_nominal_rate(c.fps), c.expected);
    }
}

TEST(DeclaredDropFrame, ReadsTheSeparatorBeforeTheFrames) {
    struct Case {
        std::optional<std::string> text;
        std::optional<bool> expected;
    };
    const Case cases[] = {
        {"01:00:00;00", true},          {"01:00:00:00", false},
        {"  01:00:00;00\n", true},      {"\t\v\f 10:00:00:00\r\n", false},
        {"001:00:00;00", true},         {"123456:00:00:00", false},
        {"01:60:99;99", true},          {"1:00:00;00", std::nullopt},
        {"01:00:00.00", std::nullopt},  {"01:00:00;000", std::nullopt},
        {"01:00:00;0", std::nullopt},   {"01:0:00;00", std::nullopt},
        {"01;00;00;00", std::nullopt},  {"01:00;00;00", std::nullopt},
        {"x01:00:00;00", std::nullopt}, {"01:00:00;00 x", std::nullopt},
        {"01:00:00 ;00", std::nullopt}, {"0a:00:00;00", std::nullopt},
        {"unreadable", std::nullopt},   {"", std::nullopt},
        {" \r\n", std::nullopt},        {NO_TEXT, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text ? "\"" + *c.text + "\"" : std::string("absent"));
        EXPECT_EQ(declared_drop_frame(c.text), c.expected);
    }
}

TEST(UsesDropFrame, NtscRateUnlessNonDropIsDeclared) {
    struct Case {
        std::optional<double> fps;
        std::optional<std::string> text;
        bool expected;
    };
    const Case cases[] = {
        {29.97, "10:00:00;00", true},     {29.97, "10:00:00:00", false},
        {29.97, NO_TEXT, true},           {29.97, "", true},
        {59.94, "unreadable text", true}, {59.94, "10:00:00:00", false},
        {25, "10:00:00;00", false},       {30, "10:00:00;00", false},
        {23.976, "10:00:00;00", false},   {NO_RATE, "10:00:00;00", false},
        {NO_RATE, NO_TEXT, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(describe(c.fps) + " / " + c.text.value_or("absent"));
        EXPECT_EQ(uses_drop_frame(c.fps, c.text), c.expected);
    }
}

struct FrameCase {
    long long frame;
    const char* drop;
    const char* non_drop;
};

// The position is the exact start of each frame, computed in double.
void expect_frames(double fps, double frame_seconds_num, double frame_seconds_den,
                   const std::vector<FrameCase>& cases) {
    for (const FrameCase& c : cases) {
        const double position =
            static_cast<double>(c.frame) * frame_seconds_num / frame_seconds_den;
        SCOPED_TRACE("frame " + std::to_string(c.frame));
        EXPECT_EQ(timecode(position, fps, true), c.drop);
        EXPECT_EQ(timecode(position, fps, false), c.non_drop);
        EXPECT_EQ(timecode(position, fps), c.non_drop);
    }
}

TEST(Timecode, At2997DropAndNonDrop) {
    expect_frames(29.97, 1001, 30000,
                  {
                      {0, "00:00:00;00", "00:00:00:00"},
                      {1, "00:00:00;01", "00:00:00:01"},
                      {29, "00:00:00;29", "00:00:00:29"},
                      {30, "00:00:01;00", "00:00:01:00"},
                      {1799, "00:00:59;29", "00:00:59:29"},
                      {1800, "00:01:00;02", "00:01:00:00"},
                      {1801, "00:01:00;03", "00:01:00:01"},
                      {3597, "00:01:59;29", "00:01:59:27"},
                      {3598, "00:02:00;02", "00:01:59:28"},
                      {17981, "00:09:59;29", "00:09:59:11"},
                      {17982, "00:10:00;00", "00:09:59:12"},
                      {17983, "00:10:00;01", "00:09:59:13"},
                      {19781, "00:10:59;29", "00:10:59:11"},
                      {19782, "00:11:00;02", "00:10:59:12"},
                      {107891, "00:59:59;29", "00:59:56:11"},
                      {107892, "01:00:00;00", "00:59:56:12"},
                      {2589408, "24:00:00;00", "23:58:33:18"},
                  });
}

TEST(Timecode, At5994DropAndNonDrop) {
    expect_frames(59.94, 1001, 60000,
                  {
                      {0, "00:00:00;00", "00:00:00:00"},
                      {59, "00:00:00;59", "00:00:00:59"},
                      {60, "00:00:01;00", "00:00:01:00"},
                      {3599, "00:00:59;59", "00:00:59:59"},
                      {3600, "00:01:00;04", "00:01:00:00"},
                      {7196, "00:02:00;04", "00:01:59:56"},
                      {35963, "00:09:59;59", "00:09:59:23"},
                      {35964, "00:10:00;00", "00:09:59:24"},
                      {215784, "01:00:00;00", "00:59:56:24"},
                  });
}

TEST(Timecode, MeasuredNtscRateIsReplacedByTheExactOne) {
    // Ten hours: a measured 29.9701 would count 1078923 frames, the exact rate 1078921.
    for (double fps : {29.97, 29.9701, 29.96993, 30000.0 / 1001.0}) {
        SCOPED_TRACE(fps);
        EXPECT_EQ(timecode(36000, fps, true), "10:00:00;01");
        EXPECT_EQ(timecode(36000, fps, false), "09:59:24:01");
    }
}

TEST(Timecode, HoursNeverWrapInDropFrame) {
    // A drop-frame hour holds exactly 107892 frames at 29.97 and 215784 at 59.94.
    for (long long hours : {24LL, 100LL, 999LL, 12345LL}) {
        SCOPED_TRACE(hours);
        char expected[32];
        std::snprintf(expected, sizeof expected, "%02lld:00:00;00", hours);
        EXPECT_EQ(timecode(static_cast<double>(hours * 107892) * 1001 / 30000, 29.97, true),
                  expected);
        EXPECT_EQ(timecode(static_cast<double>(hours * 215784) * 1001 / 60000, 59.94, true),
                  expected);
    }
}

TEST(Timecode, VeryLargePositionsStopAtTheLastClockInsteadOfWrapping) {
    const std::optional<double> rates[] = {25.0, 29.97, 59.94, 1000.0, NO_RATE};
    const double positions[] = {
        1e9, 4.3e9, 9e9, 1e10, 3e17, 1e18, 1e19, 1e300, std::numeric_limits<double>::infinity()};
    for (const std::optional<double> fps : rates) {
        for (const bool drop_frame : {false, true}) {
            SCOPED_TRACE(describe(fps) + (drop_frame ? " DF" : " NDF"));
            long long last_hours = 0;
            for (const double seconds : positions) {
                const std::string text = timecode(seconds, fps, drop_frame);
                const long long hours = std::stoll(text.substr(0, text.find(':')));
                EXPECT_GE(hours, last_hours) << seconds << " " << text;
                EXPECT_GE(hours, 250000) << seconds << " " << text;
                last_hours = hours;
            }
        }
    }
    EXPECT_EQ(timecode(std::numeric_limits<double>::quiet_NaN(), 29.97, true), "00:00:00;00");
}

TEST(Timecode, OtherRatesAndNoRate) {
    struct Case {
        double seconds;
        std::optional<double> fps;
        const char* expected;
    };
    const Case cases[] = {
        {0.0399999, 25, "00:00:00:01"},
        {0.0399989, 25, "00:00:00:00"},
        {59.96, 25, "00:00:59:24"},
        {61.5, 25, "00:01:01:12"},
        {360000, 25, "100:00:00:00"},
        {-3, 25, "00:00:00:00"},
        {10, 23.976, "00:00:09:23"},
        {1, 24000.0 / 1001.0, "00:00:00:23"},
        {1, 30, "00:00:01:00"},
        {2.5, 1.5, "00:00:01:01"},
        {10, 24.5, "00:00:10:05"},   // nominal 24 by ties to even, 245 frames
        {10, 25.5, "00:00:09:21"},   // nominal 26 by ties to even, 255 frames
        {1, 1, "00:00:01:00"},       // a rate of exactly 1 is usable
        {1.5, 120, "00:00:01:60"},   // frames at high rates keep two digits
        {1.99, 120, "00:00:01:118"}, // and three from 100 up
        {12.34, NO_RATE, "00:00:12:--"},
        {59.9999999, NO_RATE, "00:00:59:--"},
        {360000.9, NO_RATE, "100:00:00:--"},
        {-1, NO_RATE, "00:00:00:--"},
        {1, 0.5, "00:00:01:--"},
        {1, 0.999, "00:00:01:--"},
        {1, std::numeric_limits<double>::infinity(), "00:00:01:--"},
        {1, std::numeric_limits<double>::quiet_NaN(), "00:00:01:--"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.seconds) + " at " + describe(c.fps));
        // Drop-frame asked for or not: none of these rates is NTSC.
        EXPECT_EQ(timecode(c.seconds, c.fps, false), c.expected);
        EXPECT_EQ(timecode(c.seconds, c.fps, true), c.expected);
    }
}

// The label that follows `label` in the SMPTE numbering, drop-frame or not.
std::string next_label(const std::string& label, int nominal, bool drop) {
    int h = 0, m = 0, s = 0, f = 0;
    char sep = 0;
    EXPECT_EQ(std::sscanf(label.c_str(), "%d:%d:%d%c%d", &h, &m, &s, &sep, &f), 5) << label;
    if (++f == nominal) {
        f = 0;
        if (++s == 60) {
            s = 0;
            if (++m == 60) {
                m = 0;
                ++h;
            }
        }
    }
    if (drop && f == 0 && s == 0 && m % 10 != 0) {
        f = nominal / 15; // frames 00.. are left out at the start of such a minute
    }
    char text[32];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d%c%02d", h, m, s, drop ? ';' : ':', f);
    return text;
}

TEST(Timecode, ConsecutiveFramesFollowTheSmpteNumbering) {
    struct Rate {
        double fps;
        int nominal;
        long long frames; // a little over one hour
    };
    for (const Rate& rate : {Rate{29.97, 30, 110000}, Rate{59.94, 60, 220000}}) {
        for (bool drop : {true, false}) {
            SCOPED_TRACE(std::to_string(rate.nominal) + (drop ? " drop" : " non-drop"));
            std::string previous = timecode(0, rate.fps, drop);
            ASSERT_EQ(previous, drop ? "00:00:00;00" : "00:00:00:00");
            for (long long frame = 1; frame < rate.frames; ++frame) {
                const double position = static_cast<double>(frame) * 1001 / (rate.nominal * 1000.0);
                const std::string label = timecode(position, rate.fps, drop);
                ASSERT_EQ(label, next_label(previous, rate.nominal, drop)) << "frame " << frame;
                previous = label;
            }
        }
    }
}

TEST(ElapsedTime, ThreeToSixDecimalsToTheMicrosecond) {
    struct Case {
        double seconds;
        const char* expected;
    };
    const Case cases[] = {
        {0, "00:00:00.000"},
        {0.1, "00:00:00.100"},
        {0.1234, "00:00:00.1234"},
        {12.5, "00:00:12.500"},
        {12.3456789, "00:00:12.345679"},
        // As formatted with six decimals, from the double's exact value: 12.0000005 is
        // 12.00000050000000051…, 12.0000015 is 12.00000149999999976…, no ties.
        {12.0000005, "00:00:12.000001"},
        {12.0000015, "00:00:12.000001"},
        {0.0078125, "00:00:00.007812"}, // 2^-7, an exact tie: to even
        {0.000001, "00:00:00.000001"},
        {0.0000004, "00:00:00.000"},
        {59.9999996, "00:01:00.000"},
        {3599.9999996, "01:00:00.000"},
        {3723.1234565, "01:02:03.123456"},
        {360000.5, "100:00:00.500"},
        {3600000.25, "1000:00:00.250"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(elapsed_time(c.seconds), c.expected);
    }
}

TEST(PeanutDuration, BlocksOfFifteenSecondsAndTwo) {
    struct Case {
        double seconds;
        bool expected;
    };
    const Case cases[] = {
        {0, false},     {2, false},    {16.49, false}, {16.5, true},    {17, true},
        {17.49, true},  {17.5, false}, {31.5, true},   {32.4999, true}, {32.5, false},
        {47, true},     {62, true},    {300, false},   {302, true},     {301.5, true},
        {302.5, false}, {3602, true},  {360002, true}, {360001, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(peanut_duration_ok(c.seconds), c.expected);
    }
}

TEST(ParseElapsedTime, ReadsJournalTimeMarks) {
    struct Case {
        const char* text;
        double expected;
    };
    const Case cases[] = {
        {"[00:00:12.500]", 12.5},
        {"[00:00:00.000]", 0},
        {"[01:02:03.123456]", 3723.123456},
        {"[00:59:59.999999]", 3599.999999},
        {"[00:00:59.9999]", 59.9999},
        {"[100:00:00.000]", 360000},
        {"[0012:00:00.000]", 43200},
        // The whole part is exact before it becomes a double, on both sides of 64 bits.
        {"[999999999999999:00:00.000]", 3599999999999996400.0},
        {"[1234567890123456:59:59.999999]", 4444444404444445140.0 + 59.999999},
        {"[100000000000000000000:01:00.000]", 360000000000000000000060.0},
        {"[0000000000000000000012:00:00.000]", 43200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_elapsed_time(c.text), c.expected);
    }
    // Hours just inside the range of a double: 4 × 10^304 × 3600.
    EXPECT_EQ(parse_elapsed_time("[4" + std::string(304, '0') + ":00:00.000]"), 1.44e308);
}

TEST(ParseElapsedTime, RefusesAnythingElse) {
    const std::string cases[] = {
        "[00:00:12.5]",
        "[00:00:12.50]",
        "[00:00:12.5000000]",
        "[1:02:03.123]",
        "[:02:03.123]",
        "[00:60:00.000]",
        "[00:00:60.000]",
        "[00:99:00.000]",
        "[00:0:00.000]",
        "[00:00:12,500]",
        "[00:00:12.]",
        "[00:00:12]",
        "[00;00:12.500]",
        "[-1:00:00.000]",
        "[+01:00:00.000]",
        "[0a:00:00.000]",
        "[00:00:1a.500]",
        "[00:00:12.50a]",
        "00:00:12.500",
        "[00:00:12.500",
        "00:00:12.500]",
        "[00:00:12.500] ",
        " [00:00:12.500]",
        "[00:00:12.500]\n",
        "[ 00:00:12.500]",
        "[00:00:12.500 ]",
        "[00:00:12.500]]",
        "[[00:00:12.500]",
        "(00:00:12.500)",
        std::string("[00:00:12.500]\0", 15),
        "[\xd9\xa0\xd9\xa0:00:12.500]", // digits other than ASCII
        "[]",
        "[",
        "",
    };
    for (const std::string& text : cases) {
        SCOPED_TRACE("\"" + text + "\"");
        try {
            parse_elapsed_time(text);
            ADD_FAILURE() << "accepted";
        } catch (const ContentError& error) {
            EXPECT_STREQ(error.what(), "repère temporel invalide");
        }
    }
}

TEST(ParseElapsedTime, HoursBeyondADoubleAreAnOverflow) {
    for (const std::string& hours :
         {"5" + std::string(304, '0'), "1" + std::string(309, '0'), std::string(400, '9')}) {
        SCOPED_TRACE(hours.size());
        const std::string text = "[" + hours + ":00:00.000]";
        try {
            parse_elapsed_time(text);
            ADD_FAILURE() << "accepted";
        } catch (const ContentError& error) {
            EXPECT_STRNE(error.what(), "repère temporel invalide");
            EXPECT_GT(std::string(error.what()).size(), 0U);
        }
    }
}

TEST(ElapsedTimeRoundTrip, PositionRoundedToSixDecimalsComesBackTheSame) {
    std::vector<double> positions = {
        0,          0.0000005, 0.000001,    0.0015,       0.9999995,  1.001,    12.0000005,
        59.9999996, 59.999999, 3599.999999, 3599.9999995, 86399.9136, 360000.5, 1e6 + 0.123457};
    for (long long frame = 0; frame < 200000; frame += 997) {
        positions.push_back(static_cast<double>(frame) * 1001 / 30000);
        positions.push_back(static_cast<double>(frame) * 1001 / 60000);
        positions.push_back(static_cast<double>(frame) / 25);
    }
    std::mt19937_64 random(20240917);
    for (double upper : {1.0, 60.0, 3600.0, 360000.0, 3.6e6}) {
        std::uniform_real_distribution<double> any(0.0, upper);
        for (int i = 0; i < 20000; ++i) {
            positions.push_back(any(random));
        }
    }
    for (double p : positions) {
        const double kept = round6(p);
        const std::string mark = "[" + elapsed_time(kept) + "]";
        ASSERT_EQ(round6(parse_elapsed_time(mark)), kept) << mark << " from " << p;
    }
}

// Journal positions are doubles kept to the microsecond, below 2^53 microseconds (about
// 2.5 million hours): every one must be written and read back as itself, or a note could
// never be edited nor deleted.
TEST(ElapsedTimeRoundTrip, ExactForEveryPositionBelowTwoToTheFiftyThreeMicroseconds) {
    constexpr double LIMIT = 9007199254.740992; // 2^53 microseconds
    std::mt19937_64 random(20261221);
    std::uniform_int_distribution<std::uint64_t> micros(0, (std::uint64_t{1} << 53) - 1);
    // Uniform among the doubles themselves, so that every binade is met.
    std::uniform_int_distribution<std::uint64_t> bits(0, std::bit_cast<std::uint64_t>(LIMIT));
    for (int i = 0; i < 400000; ++i) {
        const double position = i % 2 == 0 ? static_cast<double>(micros(random)) / 1e6
                                           : std::bit_cast<double>(bits(random));
        const double kept = round6(position);
        if (kept >= LIMIT) {
            continue;
        }
        const std::string written = elapsed_time(kept);
        char expected_decimals[64];
        std::snprintf(expected_decimals, sizeof expected_decimals, "%.6f", kept);
        const std::string fraction = written.substr(written.find('.') + 1);
        ASSERT_EQ(std::string(expected_decimals)
                      .substr(std::string(expected_decimals).find('.') + 1)
                      .substr(0, fraction.size()),
                  fraction)
            << written << " from " << position;
        ASSERT_EQ(parse_elapsed_time("[" + written + "]"), kept) << written << " from " << position;
    }
}

// One rounding for every time mark: the digits of the position formatted with six
// decimals, whatever the position, also next to a half microsecond, where a product in
// doubles could round the other way.
TEST(ElapsedTimeRoundTrip, TheDecimalsAreThoseOfFormattingWithSixDecimals) {
    std::mt19937_64 random(20261222);
    std::vector<double> positions;
    for (double upper : {1.0, 3600.0, 360000.0, 9.0e6, 9.0e9}) {
        std::uniform_real_distribution<double> any(0.0, upper);
        std::uniform_int_distribution<std::uint64_t> whole(0,
                                                           static_cast<std::uint64_t>(upper * 1e6));
        for (int i = 0; i < 20000; ++i) {
            positions.push_back(any(random));
            // Within a few doubles of a half microsecond.
            double tie = (static_cast<double>(whole(random)) + 0.5) / 1e6;
            for (int step = 0; step < 3; ++step) {
                positions.push_back(tie);
                tie = std::nextafter(tie, 0.0);
            }
        }
    }
    positions.push_back(0.0078125); // 2^-7, exactly 7812.5 microseconds
    for (const double p : positions) {
        char formatted[64];
        const auto end =
            std::to_chars(formatted, formatted + sizeof formatted, p, std::chars_format::fixed, 6)
                .ptr;
        std::string decimals(std::find(formatted, end, '.') + 1, end);
        while (decimals.size() > 3 && decimals.back() == '0') {
            decimals.pop_back();
        }
        const std::string written = elapsed_time(p);
        ASSERT_EQ(written.substr(written.find('.') + 1), decimals)
            << written << " from " << std::string(formatted, end);
    }
}

// --- Back from a label to its frame ------------------------------------------------------

std::string content_error_of(const std::function<void()>& action) {
    try {
        action();
    } catch (const ContentError& error) {
        return error.what();
    }
    return "accepted";
}

TEST(FrameOfTimecode, IsTheExactInverseOfTimecodeOverEveryFrameOfHours) {
    struct Mode {
        double fps;
        bool drop_frame;
    };
    const Mode modes[] = {{24000.0 / 1001.0, false},
                          {23.976, false},
                          {24, false},
                          {25, false},
                          {29.97, true},
                          {29.97, false},
                          {30000.0 / 1001.0, true},
                          {50, false},
                          {59.94, true},
                          {59.94, false},
                          {60000.0 / 1001.0, true}};
    for (const Mode& mode : modes) {
        SCOPED_TRACE(std::to_string(mode.fps) + (mode.drop_frame ? " DF" : " NDF"));
        // Three hours, every frame; then a few around a hundred hours.
        const auto last = static_cast<std::int64_t>(3 * 3600 * mode.fps);
        std::vector<std::int64_t> frames;
        for (std::int64_t frame = 0; frame <= last; ++frame) {
            frames.push_back(frame);
        }
        for (std::int64_t frame = 0; frame < 40000; ++frame) {
            frames.push_back(static_cast<std::int64_t>(100 * 3600 * mode.fps) + frame);
        }
        std::string previous;
        for (const std::int64_t frame : frames) {
            const double start = frame_start(frame, mode.fps);
            const std::string label = timecode(start, mode.fps, mode.drop_frame);
            ASSERT_NE(label, previous) << frame; // every frame a label of its own
            ASSERT_EQ(frame_of_timecode(label, mode.fps, mode.drop_frame), frame) << label;
            ASSERT_EQ(position_of_typed_time(label, mode.fps, mode.drop_frame), start) << label;
            // The frame of a position, and the label of a frame, as timecode() counts them.
            ASSERT_EQ(frame_of_position(start, mode.fps), static_cast<std::uint64_t>(frame));
            ASSERT_EQ(frame_label(static_cast<std::uint64_t>(frame), nominal_rate(mode.fps),
                                  mode.drop_frame),
                      label);
            previous = label;
        }
    }
}

TEST(FrameLabel, CountsAtANominalRateAndDropsOnlyAtThirtyAndSixty) {
    struct Case {
        std::uint64_t frame;
        std::uint64_t nominal;
        bool drop_frame;
        const char* label;
    };
    const Case cases[] = {
        {108054, 30, true, "01:00:05;12"},
        {108162, 30, false, "01:00:05:12"},
        {215784, 60, true, "01:00:00;00"},
        {900000, 25, true, "10:00:00:00"},
        {86399 * 24 + 23, 24, false, "23:59:59:23"},
        {0, 0, false, "00:00:00:00"},
        {3600, 0, false, "01:00:00:00"}, // no rate is one frame a second
        {150, 120, false, "00:00:01:30"},
        {250, 120, false, "00:00:02:10"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(frame_label(c.frame, c.nominal, c.drop_frame), c.label) << c.frame;
    }
    EXPECT_EQ(nominal_rate(30000.0 / 1001.0), 30U);
    EXPECT_EQ(nominal_rate(23.976), 24U);
    EXPECT_EQ(nominal_rate(NO_RATE), 0U);
    EXPECT_EQ(nominal_rate(0.5), 0U);
    EXPECT_EQ(frame_of_position(1.001, 29.97), 30U);
    EXPECT_EQ(frame_of_position(-3, 25), 0U);
    EXPECT_EQ(frame_of_position(12.0, NO_RATE), 0U);
}

// Times as the containers store them: Matroska keeps milliseconds, rounded to the
// nearest, so a frame may lie up to half a millisecond before its exact start.
TEST(StoredFrameStart, ATimeRoundedToTheMillisecondIsItsFramesStart) {
    struct Case {
        double fps;
        std::int64_t frames; // every frame from 0 up to this one
    };
    const Case cases[] = {
        {24000.0 / 1001.0, 3000}, {25, 3000}, {30000.0 / 1001.0, 3000}, {60000.0 / 1001.0, 6000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fps);
        for (std::int64_t frame = 0; frame <= c.frames; ++frame) {
            const double start = frame_start(frame, c.fps);
            for (const double stored : {start, std::round(start * 1000.0) / 1000.0}) {
                ASSERT_EQ(stored_frame_start(stored, c.fps), start) << stored;
            }
        }
    }
    // 55 × 1001 / 30000 = 1.835166… s is stored as 1.835 s; as a note's position
    // it lies in frame 54.
    EXPECT_EQ(timecode(stored_frame_start(1.835, 30000.0 / 1001.0), 30000.0 / 1001.0, true),
              "00:00:01;25");
    EXPECT_EQ(timecode(1.835, 30000.0 / 1001.0, true), "00:00:01;24");
    EXPECT_EQ(stored_frame_start(1.835, std::nullopt), 1.835);
    EXPECT_EQ(stored_frame_start(-0.001, 25), 0);
}

TEST(FrameSeekPosition, IsTheStartOfTheFrameThatTheLabelNames) {
    struct Case {
        double seconds;
        std::optional<double> fps;
        double expected;
    };
    const Case cases[] = {
        // 11 s lies in frame 329 at 29.97 (10.977633… to 11.011 s).
        {11.0, 30000.0 / 1001.0, 329 * 1001.0 / 30000.0},
        {11.011, 30000.0 / 1001.0, 11.011},
        {1.5, 24000.0 / 1001.0, 35 * 1001.0 / 24000.0},
        {21.0, 60000.0 / 1001.0, 1258 * 1001.0 / 60000.0},
        {14.2, 25, 14.2},
        {14.23, 25, 14.2},
        {0, 25, 0},
        {-1, 25, 0},
        {12.345, NO_RATE, 12.345},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.seconds) + " at " + describe(c.fps));
        const double start = frame_seek_position(c.seconds, c.fps);
        EXPECT_DOUBLE_EQ(start, c.expected);
        EXPECT_EQ(timecode(start, c.fps, true), timecode(c.seconds, c.fps, true));
    }
}

TEST(LastFrame, IsTheLastOneThatStartsBeforeTheEnd) {
    struct Case {
        double duration;
        std::optional<double> fps;
        std::optional<std::int64_t> expected;
    };
    const Case cases[] = {
        {32.0, 25, 799},
        {32.02, 25, 800},
        {1948 * 1001.0 / 30000.0, 30000.0 / 1001.0, 1947},
        {1948 * 1001.0 / 30000.0 + 0.0000005, 30000.0 / 1001.0, 1947},
        {60 * 1001.0 / 24000.0, 24000.0 / 1001.0, 59},
        {0.01, 25, 0},
        {0, 25, std::nullopt},
        {12.0, NO_RATE, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.duration) + " at " + describe(c.fps));
        EXPECT_EQ(last_frame(c.duration, c.fps), c.expected);
    }
}

TEST(FrameOfTimecode, RefusesWhatNoFrameIsNamedBy) {
    const std::string skipped30 = " n’existe pas en drop-frame : les images 00 à 01 sont "
                                  "sautées au début de chaque minute, sauf toutes les dix minutes.";
    const std::string skipped60 = " n’existe pas en drop-frame : les images 00 à 03 sont "
                                  "sautées au début de chaque minute, sauf toutes les dix minutes.";
    const std::string unreadable =
        " » : saisissez HH:MM:SS:II, HH:MM:SS.mmm ou un nombre d’images.";
    struct Case {
        const char* label;
        std::optional<double> fps;
        bool drop_frame;
        std::string expected; // a frame number, or the message
    };
    const Case cases[] = {
        {"00:01:00;00", 29.97, true, "00:01:00;00" + skipped30},
        {"00:01:00;01", 29.97, true, "00:01:00;01" + skipped30},
        {"00:01:00:01", 29.97, true, "00:01:00:01" + skipped30}, // the mode decides, not ':'
        {"00:01:00;02", 29.97, true, "1800"},
        {"00:10:00;00", 29.97, true, "17982"},
        {"01:00:00;00", 29.97, true, "107892"},
        {"00:01:00:00", 29.97, false, "1800"},
        {"00:01:00;03", 59.94, true, "00:01:00;03" + skipped60},
        {"00:01:00;04", 59.94, true, "3600"},
        {"00:02:00;00", 25.0, true, "3000"}, // a non-NTSC rate never drops
        {"00:00:00:30", 29.97, false, "À 30 images par seconde, les images vont de 00 à 29."},
        {"00:00:00:25", 25.0, false, "À 25 images par seconde, les images vont de 00 à 24."},
        {"00:60:00:00", 25.0, false, "Les minutes et les secondes vont de 00 à 59."},
        {"00:00:60:00", 25.0, false, "Les minutes et les secondes vont de 00 à 59."},
        {"00:00:01:00", NO_RATE, false, "Cadence inconnue : saisissez un temps HH:MM:SS.mmm."},
        {"00:00:01.000", 25.0, false, "Temps illisible « 00:00:01.000" + unreadable},
        {"0:0:1:00", 25.0, false, "Temps illisible « 0:0:1:00" + unreadable},
        {"00:00:01:", 25.0, false, "Temps illisible « 00:00:01:" + unreadable},
        {"", 25.0, false, "Temps illisible « " + unreadable},
        {" 1:00:00:00 ", 25.0, false, "90000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(content_error_of([&] {
                      throw ContentError(
                          std::to_string(frame_of_timecode(c.label, c.fps, c.drop_frame)));
                  }),
                  c.expected);
    }
}

TEST(PositionOfTypedTime, ReadsLabelsElapsedTimesAndFrameCounts) {
    EXPECT_EQ(position_of_typed_time("00:00:12.5", 25.0, false), 12.5);
    EXPECT_EQ(position_of_typed_time(" 01:02:03,123456 ", 25.0, false), 3723.123456);
    EXPECT_EQ(position_of_typed_time("100:00:00.000", NO_RATE, false), 360000.0);
    EXPECT_EQ(position_of_typed_time("90", 29.97, true), 3.003);
    EXPECT_EQ(position_of_typed_time("00:00:03;00", 29.97, true), 3.003);
    EXPECT_EQ(position_of_typed_time("75", 25.0, false), 3.0);
    const std::string unreadable =
        " » : saisissez HH:MM:SS:II, HH:MM:SS.mmm ou un nombre d’images.";
    for (const char* bad : {"12.5", "00:00:12.1234567", "-3", "3 images", "00:00:12;5x", "1e3"}) {
        EXPECT_EQ(content_error_of([&] { position_of_typed_time(bad, 25.0, false); }),
                  "Temps illisible « " + std::string(bad) + unreadable);
    }
    EXPECT_EQ(content_error_of([&] { position_of_typed_time("00:61:00.000", 25.0, false); }),
              "Les minutes et les secondes vont de 00 à 59.");
    EXPECT_EQ(content_error_of([&] { position_of_typed_time("90", NO_RATE, false); }),
              "Cadence inconnue : saisissez un temps HH:MM:SS.mmm.");
}

} // namespace
} // namespace ormel
