// The loudness measurement over the real libmpv: the EBU Tech 3341 and 3342
// test signals, files without sound, and the parsing of the filter's texts.

#include "engine/loudness.h"
#include "tests/engine/loudness_signals.h"
#include "tests/support/clips.h"
#include "tests/support/test_support.h"

#include <chrono>
#include <cmath>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace ormel {
namespace {

using test::Stretch;

std::string tone(double dbfs) {
    return test::sine_sequence({{dbfs, 1}});
}

// A stereo 1 kHz sine through the stretches.
std::vector<std::string> stereo(const std::vector<Stretch>& stretches, int times = 1) {
    const std::string channel = test::sine_sequence(stretches, times);
    return {channel, channel};
}

// The integrated loudness read from a 5 s stereo tone at that level.
double integrated_of_tone(const std::filesystem::path& file, double dbfs) {
    test::write_signal(file, {tone(dbfs), tone(dbfs)}, "stereo", 5);
    Loudness figures;
    EXPECT_EQ(test::measure(file, figures), LoudnessMeasurement::State::Done);
    return figures.integrated;
}

struct Case {
    const char* name;
    std::vector<std::string> channels;
    const char* layout;
    double seconds;
    // Expected figures and their tolerance; NaN for a figure not checked.
    double integrated = NAN;
    double range = NAN;
    double max_short_term = NAN;
    double max_momentary = NAN;
    double tolerance = 0.1;
    double range_tolerance = 1.0;
};

class Tech3341 : public ::testing::TestWithParam<Case> {};

TEST_P(Tech3341, ReadsTheExpectedFigures) {
    const Case& c = GetParam();
    test::TempDir folder;
    const auto file = folder / "signal.wav";
    test::write_signal(file, c.channels, c.layout, c.seconds);
    Loudness figures;
    ASSERT_EQ(test::measure(file, figures), LoudnessMeasurement::State::Done);
    if (!std::isnan(c.integrated)) {
        EXPECT_NEAR(figures.integrated, c.integrated, c.tolerance);
    }
    if (!std::isnan(c.range)) {
        EXPECT_NEAR(figures.range, c.range, c.range_tolerance);
    }
    if (!std::isnan(c.max_short_term)) {
        EXPECT_NEAR(figures.max_short_term, c.max_short_term, c.tolerance);
    }
    if (!std::isnan(c.max_momentary)) {
        EXPECT_NEAR(figures.max_momentary, c.max_momentary, c.tolerance);
    }
}

// The level of each channel of 5.0 and 5.1: BS.1770 weights the surrounds by
// 1.41 and leaves the LFE out, so these read −23.0 only on their own channels.
const std::string SURROUND = tone(-30);
const std::string LOUD_LFE = "0.9*sin(2*PI*50*t)";

INSTANTIATE_TEST_SUITE_P(
    Signals, Tech3341,
    ::testing::Values(
        Case{"sine_minus_23", stereo({{-23, 20}}), "stereo", 20, -23.0, NAN, -23.0, -23.0},
        Case{"sine_minus_33", stereo({{-33, 20}}), "stereo", 20, -33.0, NAN, -33.0, -33.0},
        // The relative gate leaves the quieter stretches out.
        Case{"gated_36_23_36", stereo({{-36, 10}, {-23, 60}, {-36, 10}}), "stereo", 80, -23.0},
        // The absolute gate leaves −72 out.
        Case{"gated_72_36_23_36_72",
             stereo({{-72, 10}, {-36, 10}, {-23, 60}, {-36, 10}, {-72, 10}}), "stereo", 100, -23.0},
        Case{"steps_26_20_26", stereo({{-26, 20}, {-20, 20.1}, {-26, 20}}), "stereo", 60.1, -23.0},
        Case{"five_channels",
             {tone(-28), tone(-28), tone(-24), SURROUND, SURROUND},
             "5.0",
             20,
             -23.0},
        Case{"five_one_lfe_left_out",
             {tone(-28), tone(-28), tone(-24), LOUD_LFE, SURROUND, SURROUND},
             "5.1",
             20,
             -23.0},
        // Every 3 s window holds 1.34 s at −20 and 1.66 s at −30: −23.0.
        Case{"short_term_bursts", stereo({{-20, 1.34}, {-30, 1.66}}, 20), "stereo", 60, NAN, NAN,
             -23.0},
        // Every 400 ms window holds 0.18 s at −20 and 0.22 s at −30: −23.0.
        Case{"momentary_bursts", stereo({{-20, 0.18}, {-30, 0.22}}, 50), "stereo", 20, NAN, NAN,
             NAN, -23.0},
        // EBU Tech 3342: loudness range.
        Case{"range_20_30", stereo({{-20, 20}, {-30, 20}}), "stereo", 40, NAN, 10.0},
        Case{"range_20_15", stereo({{-20, 20}, {-15, 20}}), "stereo", 40, NAN, 5.0},
        Case{"range_40_20", stereo({{-40, 20}, {-20, 20}}), "stereo", 40, NAN, 20.0},
        Case{"range_50_35_20_35_50",
             stereo({{-50, 20}, {-35, 20}, {-20, 20}, {-35, 20}, {-50, 20}}), "stereo", 100, NAN,
             15.0}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

struct PeakCase {
    const char* name;
    const char* expression; // one channel, on both
    double true_peak;       // dBTP
};

// Sines whose samples miss their crests: the sample peak is lower, the true
// peak reads the crest, within +0.2/−0.4 dB. They fade in over half a second:
// a high tone that starts at full level rings in any interpolator, and the
// crest alone is judged here (AbruptHighToneReadsHigh shows that ringing).
class TruePeak : public ::testing::TestWithParam<PeakCase> {};

TEST_P(TruePeak, ReadsTheCrestBetweenSamples) {
    const PeakCase& c = GetParam();
    test::TempDir folder;
    const auto file = folder / "peak.wav";
    const std::string faded = std::string("min(1,t/0.5)*") + c.expression;
    test::write_signal(file, {faded, faded}, "stereo", 5);
    Loudness figures;
    ASSERT_EQ(test::measure(file, figures), LoudnessMeasurement::State::Done);
    EXPECT_LE(figures.true_peak, c.true_peak + 0.2);
    EXPECT_GE(figures.true_peak, c.true_peak - 0.4);
}

TEST(TruePeakOnset, AbruptHighToneReadsHigh) {
    // FFmpeg's interpolator rings at the sudden start of a 12 kHz tone: about
    // 0.6 dB over the crest. The error is on the safe side: it can refuse a
    // file, never pass one whose crest is too high.
    test::TempDir folder;
    const auto file = folder / "abrupt.wav";
    const std::string tone = "0.50118723*sin(2*PI*12000*t+PI/4)";
    test::write_signal(file, {tone, tone}, "stereo", 5);
    Loudness figures;
    ASSERT_EQ(test::measure(file, figures), LoudnessMeasurement::State::Done);
    EXPECT_GE(figures.true_peak, -6.0);
    EXPECT_LE(figures.true_peak, -5.0);
}

INSTANTIATE_TEST_SUITE_P(
    Sines, TruePeak,
    ::testing::Values(
        // A quarter of the sample rate at 45°: the samples sit 3 dB below the crest.
        PeakCase{"quarter_rate_45", "0.50118723*sin(2*PI*12000*t+PI/4)", -6.0},
        PeakCase{"sixth_rate_60", "0.50118723*sin(2*PI*8000*t+PI/3)", -6.0},
        PeakCase{"eighth_rate_67", "0.50118723*sin(2*PI*6000*t+3*PI/8)", -6.0},
        PeakCase{"full_scale_quarter_rate_45", "sin(2*PI*12000*t+PI/4)", 0.0},
        PeakCase{"minus_1_kilohertz", "0.89125094*sin(2*PI*1000*t)", -1.0}),
    [](const ::testing::TestParamInfo<PeakCase>& info) { return std::string(info.param.name); });

TEST(LoudnessMeasurement, FileWithoutSoundHasNoFigures) {
    test::TempDir folder;
    const auto file = folder / "picture.mkv";
    const test::CommandResult made =
        test::run_command({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                           "testsrc2=size=160x120:rate=25", "-t", "2", "-c:v", "libx264", "-preset",
                           "ultrafast", file.string()});
    ASSERT_EQ(made.status, 0) << made.output;
    Loudness figures;
    EXPECT_EQ(test::measure(file, figures), LoudnessMeasurement::State::NoAudio);
}

TEST(LoudnessMeasurement, SilentSoundIsMeasuredAsSilence) {
    Loudness figures;
    ASSERT_EQ(test::measure(test::clip_path(test::Clip::Silent, 2.0), figures),
              LoudnessMeasurement::State::Done);
    EXPECT_EQ(figures.integrated, SILENT);
    EXPECT_EQ(figures.true_peak, SILENT);
    EXPECT_EQ(figures.channels, 2);
}

TEST(LoudnessMeasurement, DamagedFileFails) {
    Loudness figures;
    LoudnessMeasurement measurement(
        QString::fromStdString(test::clip_path(test::Clip::Damaged, 2.0).string()));
    for (int i = 0; i < 5000 && measurement.poll() == LoudnessMeasurement::State::Measuring; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(12));
    }
    EXPECT_EQ(measurement.state(), LoudnessMeasurement::State::Failed);
    EXPECT_FALSE(measurement.failure().isEmpty());
    EXPECT_FALSE(measurement.result().has_value());
}

TEST(LoudnessMeasurement, DestroyedWhileMeasuringCancels) {
    test::TempDir folder;
    const auto file = folder / "long.wav";
    test::write_signal(file, {tone(-23), tone(-23)}, "stereo", 120);
    {
        LoudnessMeasurement measurement(QString::fromStdString(file.string()));
        measurement.poll();
        EXPECT_EQ(measurement.state(), LoudnessMeasurement::State::Measuring);
    }
    // A new measurement right after is not confused by the last one.
    EXPECT_NEAR(integrated_of_tone(folder / "short.wav", -33), -33.0, 0.1);
}

TEST(LoudnessMeasurement, NeedsNoSoundServer) {
    // The measuring player plays to no device: with no server to be found it
    // measures all the same (the window's player would lose its audio chain).
    test::TempDir folder;
    const auto file = folder / "signal.wav";
    test::write_signal(file, {tone(-23), tone(-23)}, "stereo", 5);
    const auto empty = folder / "runtime";
    std::filesystem::create_directories(empty);
    Loudness figures;
    LoudnessMeasurement::State state;
    {
        const test::ScopedEnv runtime("XDG_RUNTIME_DIR", empty.string());
        const test::ScopedEnv server("PULSE_SERVER", "unix:/nonexistent/pulse/native");
        state = test::measure(file, figures);
    }
    ASSERT_EQ(state, LoudnessMeasurement::State::Done);
    EXPECT_NEAR(figures.integrated, -23.0, 0.1);
}

TEST(LoudnessMeasurement, TemporaryFolderThatFfmpegWouldSplit) {
    // The frame log lies in the temporary folder; its path goes through two
    // levels of FFmpeg's escaping and libmpv's.
    test::TempDir folder;
    const auto odd = folder / "l’été [v2]: a,b;c='d' %5%";
    std::filesystem::create_directories(odd);
    double integrated = 0;
    {
        const test::ScopedEnv temporary("TMPDIR", odd.string());
        integrated = integrated_of_tone(odd / "signal.wav", -23);
    }
    EXPECT_NEAR(integrated, -23.0, 0.1);
}

// What ametadata prints: a header line for each frame, then its keys.
QByteArray frame_log(const std::vector<std::vector<const char*>>& frames) {
    QByteArray log;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        log += "frame:" + QByteArray::number(static_cast<qulonglong>(i)) +
               "    pts:" + QByteArray::number(static_cast<qulonglong>(i * 4800)) + "\n";
        for (const char* line : frames[i]) {
            log += QByteArray(line) + "\n";
        }
    }
    return log;
}

TEST(LoudnessLog, FinalFiguresFromTheLastFrameAndMaximaOverAll) {
    const auto figures = parse_loudness_log(frame_log({
        {"lavfi.r128.M=-120.691", "lavfi.r128.S=-120.691", "lavfi.r128.I=-70.000",
         "lavfi.r128.LRA=0.000", "lavfi.r128.true_peaks_ch0=0.009",
         "lavfi.r128.true_peaks_ch1=0.009", "lavfi.r128.true_peak=0.009"},
        {"lavfi.r128.M=-18.250", "lavfi.r128.S=-25.000", "lavfi.r128.I=-20.000",
         "lavfi.r128.LRA=1.000", "lavfi.r128.true_peaks_ch0=0.400",
         "lavfi.r128.true_peaks_ch1=0.200", "lavfi.r128.true_peak=0.400"},
        {"lavfi.r128.M=-19.000", "lavfi.r128.S=-21.500", "lavfi.r128.I=-23.070",
         "lavfi.r128.LRA=4.200", "lavfi.r128.true_peaks_ch0=0.501",
         "lavfi.r128.true_peaks_ch1=0.891", "lavfi.r128.true_peaks_ch2=0.100",
         "lavfi.r128.true_peak=0.891"},
    }));
    ASSERT_TRUE(figures.has_value());
    EXPECT_DOUBLE_EQ(figures->integrated, -23.07);
    EXPECT_DOUBLE_EQ(figures->range, 4.2);
    EXPECT_NEAR(figures->true_peak, -1.0, 0.01);
    EXPECT_EQ(figures->channels, 3);
    EXPECT_DOUBLE_EQ(figures->max_momentary, -18.25);
    EXPECT_DOUBLE_EQ(figures->max_short_term, -21.5);
}

TEST(LoudnessLog, SilenceAndLogsWithoutFigures) {
    const auto silence = parse_loudness_log(
        frame_log({{"lavfi.r128.M=-120.691", "lavfi.r128.S=-120.691", "lavfi.r128.I=-70.000",
                    "lavfi.r128.LRA=0.000", "lavfi.r128.true_peaks_ch0=0.000"}}));
    ASSERT_TRUE(silence.has_value());
    EXPECT_EQ(silence->integrated, SILENT);
    EXPECT_EQ(silence->true_peak, SILENT);
    EXPECT_EQ(silence->max_momentary, SILENT);
    EXPECT_EQ(silence->max_short_term, SILENT);
    const std::vector<QByteArray> logs = {
        "",
        "frame:0 pts:0\n",
        frame_log({{"lavfi.r128.I=-23"}}),
        frame_log({{"lavfi.r128.I=x", "lavfi.r128.LRA=1", "lavfi.r128.true_peaks_ch0=1"}}),
        frame_log({{"lavfi.r128.I=-23", "lavfi.r128.LRA=1"}}),
        frame_log({{"lavfi.r128.I=-23", "lavfi.r128.LRA=1", "lavfi.r128.true_peaks_ch0=nan"}}),
    };
    for (const QByteArray& log : logs) {
        SCOPED_TRACE(log.toStdString());
        EXPECT_FALSE(parse_loudness_log(log).has_value());
    }
}

TEST(LoudnessFilter, EscapesThePathTwiceAndPrefixesTheGraph) {
    const QString text = loudness_filter(QStringLiteral("C:/Temp/a'b [c],d.txt"));
    const QString graph = QStringLiteral(
        R"(ebur128=peak=true:metadata=1,ametadata=mode=print:file=C\\\:/Temp/a\\\'b \[c\]\,d.txt)");
    EXPECT_EQ(text, QStringLiteral("@loudness:lavfi=graph=%") +
                        QString::number(graph.toUtf8().size()) + QStringLiteral("%") + graph);
}

} // namespace
} // namespace ormel
