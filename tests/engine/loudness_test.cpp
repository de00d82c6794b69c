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
        // The same steps on 5.1, the LFE loud and left out.
        Case{"range_20_30_five_one",
             {test::sine_sequence({{-20, 20}, {-30, 20}}),
              test::sine_sequence({{-20, 20}, {-30, 20}}),
              test::sine_sequence({{-20, 20}, {-30, 20}}), LOUD_LFE,
              test::sine_sequence({{-20, 20}, {-30, 20}}),
              test::sine_sequence({{-20, 20}, {-30, 20}})},
             "5.1",
             40,
             NAN,
             10.0},
        Case{"range_50_35_20_35_50",
             stereo({{-50, 20}, {-35, 20}, {-20, 20}, {-35, 20}, {-50, 20}}), "stereo", 100, NAN,
             15.0}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

struct PeakCase {
    const char* name;
    const char* expression; // one channel, on both
    double true_peak;       // dBTP
};

// EBU Tech 3341's true-peak signals: steady sines whose samples miss their
// crests, starting and ending abruptly as the standard's files do, read within
// +0.2/−0.4 dB of the crest at each of the usual sample rates. The interpolator
// rings where a tone starts or stops: these signals hold it to the standard's
// tolerance.
class TruePeak : public ::testing::TestWithParam<PeakCase> {};

TEST_P(TruePeak, ReadsTheCrestBetweenSamplesAtEveryRate) {
    const PeakCase& c = GetParam();
    for (const int rate : {44100, 48000, 96000}) {
        SCOPED_TRACE(rate);
        test::TempDir folder;
        const auto file = folder / "peak.wav";
        test::write_signal(file, {c.expression, c.expression}, "stereo", 3, rate);
        Loudness figures;
        ASSERT_EQ(test::measure(file, figures), LoudnessMeasurement::State::Done);
        EXPECT_LE(figures.true_peak, c.true_peak + 0.2);
        EXPECT_GE(figures.true_peak, c.true_peak - 0.4);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sines, TruePeak,
    ::testing::Values(
        // A 12 kHz sine at half full scale: at 48 kHz, a quarter of the rate, at
        // 45° the samples sit 3 dB below the crest; at 0° they hit it.
        PeakCase{"half_scale_12k_45", "0.50118723*sin(2*PI*12000*t+PI/4)", -6.0},
        PeakCase{"half_scale_12k_0", "0.50118723*sin(2*PI*12000*t)", -6.0},
        PeakCase{"half_scale_8k_60", "0.50118723*sin(2*PI*8000*t+PI/3)", -6.0},
        PeakCase{"half_scale_6k_67", "0.50118723*sin(2*PI*6000*t+3*PI/8)", -6.0},
        // Samples at full scale, crests 3 dB above it: kept in floating point.
        PeakCase{"over_full_scale_12k_45", "1.41253754*sin(2*PI*12000*t+PI/4)", 3.0},
        PeakCase{"full_scale_12k_45", "sin(2*PI*12000*t+PI/4)", 0.0},
        PeakCase{"minus_1_1k", "0.89125094*sin(2*PI*1000*t)", -1.0}),
    [](const ::testing::TestParamInfo<PeakCase>& info) { return std::string(info.param.name); });

TEST(TruePeakEdges, TheLastSamplesCount) {
    // The resampler's flush at the end is left out, its ringing with it; the
    // samples it held are not: a click on the very last samples is read.
    test::TempDir folder;
    const auto file = folder / "click.wav";
    const std::string sound = "if(gte(t,2.9999),0.9,0.1*sin(2*PI*1000*t))";
    test::write_signal(file, {sound, sound}, "stereo", 3);
    Loudness figures;
    ASSERT_EQ(test::measure(file, figures), LoudnessMeasurement::State::Done);
    EXPECT_GE(figures.true_peak, 20 * std::log10(0.9) - 0.01);
    EXPECT_LE(figures.true_peak, 20 * std::log10(0.9) + 0.5);
}

TEST(LoudnessMeasurement, MonoIsMeasuredAsOneChannel) {
    // BS.1770 sums the channels there are: a mono 1 kHz tone at −20 dBFS reads
    // −23 LUFS, 3 LU below the same tone on both channels of a stereo track.
    test::TempDir folder;
    const auto mono = folder / "mono.wav";
    test::write_signal(mono, {tone(-20)}, "mono", 10);
    Loudness figures;
    ASSERT_EQ(test::measure(mono, figures), LoudnessMeasurement::State::Done);
    EXPECT_EQ(figures.channels, 1);
    EXPECT_NEAR(figures.integrated, -23.0, 0.1);
    EXPECT_NEAR(figures.true_peak, -20.0, 0.1);
    EXPECT_NEAR(integrated_of_tone(folder / "stereo.wav", -20), -20.0, 0.1);
}

TEST(LoudnessMeasurement, FileWithoutSoundHasNoFigures) {
    test::TempDir folder;
    const auto file = folder / "picture.mkv";
    const test::CommandResult made =
        test::run_ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25", "-t", "2", "-c:v",
                          "libx264", "-preset", "ultrafast", file.string()});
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
         "lavfi.r128.LRA=0.000", "lavfi.r128.sample_peaks_ch0=0.009",
         "lavfi.r128.sample_peaks_ch1=0.009", "lavfi.r128.sample_peak=0.009",
         "lavfi.astats.1.Peak_level=-40.0", "lavfi.astats.2.Peak_level=-40.0"},
        {"lavfi.r128.M=-18.250", "lavfi.r128.S=-25.000", "lavfi.r128.I=-20.000",
         "lavfi.r128.LRA=1.000", "lavfi.r128.sample_peaks_ch0=0.400",
         "lavfi.r128.sample_peaks_ch1=0.200", "lavfi.r128.sample_peak=0.400",
         "lavfi.astats.1.Peak_level=-1.500000", "lavfi.astats.2.Peak_level=-9.000000"},
        {"lavfi.r128.M=-19.000", "lavfi.r128.S=-21.500", "lavfi.r128.I=-23.070",
         "lavfi.r128.LRA=4.200", "lavfi.r128.sample_peaks_ch0=0.501",
         "lavfi.r128.sample_peaks_ch1=0.700", "lavfi.r128.sample_peaks_ch2=0.100",
         "lavfi.r128.sample_peak=0.700", "lavfi.astats.1.Peak_level=-4.0",
         "lavfi.astats.2.Peak_level=-3.1", "lavfi.astats.3.Peak_level=-20.0"},
    }));
    ASSERT_TRUE(figures.has_value());
    EXPECT_DOUBLE_EQ(figures->integrated, -23.07);
    EXPECT_EQ(figures->range, 0); // no 3 s window yet
    // The highest oversampled peak of any frame, not the last frame's.
    EXPECT_NEAR(figures->true_peak, -1.5, 1e-9);
    EXPECT_EQ(figures->channels, 3);
    EXPECT_DOUBLE_EQ(figures->max_momentary, -18.25);
    EXPECT_DOUBLE_EQ(figures->max_short_term, -21.5);
}

TEST(LoudnessLog, RangeOverTheWindowsASecondApart) {
    // 100 ms frames: 3 s at −20 LUFS, then −30. The windows that end on the
    // 3rd, 4th, 5th and 6th second count (−20, −30, −30, −30); those between
    // them, straddling the step, do not.
    std::vector<std::vector<const char*>> frames;
    for (int i = 1; i <= 60; ++i) {
        frames.push_back(
            {i <= 30 ? "lavfi.r128.S=-20" : (i % 10 == 0 ? "lavfi.r128.S=-30" : "lavfi.r128.S=-25"),
             "lavfi.r128.I=-23", "lavfi.r128.sample_peaks_ch0=0.1"});
    }
    const auto figures = parse_loudness_log(frame_log(frames));
    ASSERT_TRUE(figures.has_value());
    EXPECT_DOUBLE_EQ(figures->range, 10.0);
    // Windows quieter than −70 LUFS, or 20 LU below the others, are left out.
    frames[39][0] = "lavfi.r128.S=-120.691";
    frames[49][0] = "lavfi.r128.S=-120.691";
    frames[59][0] = "lavfi.r128.S=-45";
    EXPECT_DOUBLE_EQ(parse_loudness_log(frame_log(frames))->range, 0.0);
}

TEST(LoudnessLog, TruePeakWithoutTheResamplersFlush) {
    const std::vector<const char*> measured = {"lavfi.r128.M=-20",
                                               "lavfi.r128.S=-20",
                                               "lavfi.r128.I=-20",
                                               "lavfi.r128.LRA=0",
                                               "lavfi.r128.sample_peaks_ch0=0.354",
                                               "lavfi.astats.1.Peak_level=-6.020600"};
    // The file's last block, partial, carries no ebur128 keys: it counts.
    const std::vector<const char*> partial = {"lavfi.astats.1.Peak_level=-5.500000"};
    // The flush, last of all, rings against the silence after the file: left out.
    const std::vector<const char*> flush = {"lavfi.astats.1.Peak_level=-4.443045"};
    const struct {
        std::vector<std::vector<const char*>> frames;
        double true_peak;
    } cases[] = {
        {{measured, measured, flush}, -6.0206},
        {{measured, partial, flush}, -5.5},
        {{measured, measured}, -6.0206},
        // A sample above every interpolated value (the flush held it) still counts.
        {{measured,
          {"lavfi.r128.I=-20", "lavfi.r128.LRA=0", "lavfi.r128.sample_peaks_ch0=0.900",
           "lavfi.astats.1.Peak_level=-6.0"},
          {"lavfi.astats.1.Peak_level=0.5"}},
         20 * std::log10(0.9)},
        // Silent blocks read minus infinity.
        {{{"lavfi.r128.I=-70", "lavfi.r128.LRA=0", "lavfi.r128.sample_peaks_ch0=0.000",
           "lavfi.astats.1.Peak_level=-inf"}},
         SILENT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.true_peak);
        const auto figures = parse_loudness_log(frame_log(c.frames));
        ASSERT_TRUE(figures.has_value());
        if (std::isinf(c.true_peak)) {
            EXPECT_EQ(figures->true_peak, c.true_peak);
        } else {
            EXPECT_NEAR(figures->true_peak, c.true_peak, 1e-4);
        }
    }
}

TEST(LoudnessLog, SilenceAndLogsWithoutFigures) {
    const auto silence = parse_loudness_log(
        frame_log({{"lavfi.r128.M=-120.691", "lavfi.r128.S=-120.691", "lavfi.r128.I=-70.000",
                    "lavfi.r128.LRA=0.000", "lavfi.r128.sample_peaks_ch0=0.000"}}));
    ASSERT_TRUE(silence.has_value());
    EXPECT_EQ(silence->integrated, SILENT);
    EXPECT_EQ(silence->true_peak, SILENT);
    EXPECT_EQ(silence->max_momentary, SILENT);
    EXPECT_EQ(silence->max_short_term, SILENT);
    const std::vector<QByteArray> logs = {
        "",
        "frame:0 pts:0\n",
        frame_log({{"lavfi.r128.I=-23"}}),
        frame_log({{"lavfi.r128.I=x", "lavfi.r128.LRA=1", "lavfi.r128.sample_peaks_ch0=1"}}),
        frame_log({{"lavfi.r128.I=-23", "lavfi.r128.LRA=1"}}),
        frame_log({{"lavfi.r128.I=-23", "lavfi.r128.LRA=1", "lavfi.r128.sample_peaks_ch0=nan"}}),
        frame_log({{"lavfi.r128.I=-23", "lavfi.r128.LRA=1", "lavfi.astats.1.Peak_level=-3"}}),
    };
    for (const QByteArray& log : logs) {
        SCOPED_TRACE(log.toStdString());
        EXPECT_FALSE(parse_loudness_log(log).has_value());
    }
}

TEST(LoudnessFilter, EscapesThePathTwiceAndPrefixesTheGraph) {
    const QString text = loudness_filter(QStringLiteral("C:/Temp/a'b [c],d.txt"));
    const QString graph = QStringLiteral(
        R"(ebur128=peak=sample:metadata=1,)"
        R"(aresample=192000:filter_size=12:filter_type=blackman_nuttall:osf=flt,)"
        R"(astats=metadata=1:reset=1:measure_perchannel=Peak_level:measure_overall=none,)"
        R"(ametadata=mode=print:file=C\\\:/Temp/a\\\'b \[c\]\,d.txt)");
    EXPECT_EQ(text, QStringLiteral("@loudness:lavfi=graph=%") +
                        QString::number(graph.toUtf8().size()) + QStringLiteral("%") + graph);
}

} // namespace
} // namespace ormel
