// The delivery checks over the real libmpv: a clip with faults planted at known
// frames, measured once, each finding compared with FFmpeg's own filters run
// on the same file; a clean clip; a cut file; and the rules read from logs.

#include "engine/checks.h"
#include "tests/support/delivery_clips.h"
#include "tests/support/test_support.h"

#include <chrono>
#include <cmath>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace ormel {
namespace {

constexpr double RATE = 25;

using test::make_clip;
using test::PLANTED_PICTURE;
using test::PLANTED_SOUND;

// The thresholds of the planted clip: stretches of black and silence from
// half a second, freezes from one.
CheckSettings planted_settings() {
    CheckSettings settings;
    settings.black_seconds = 0.5;
    settings.silence_seconds = 0.5;
    settings.freeze_seconds = 1;
    return settings;
}

struct Measured {
    CheckMeasurement::State state = CheckMeasurement::State::Measuring;
    std::vector<Finding> findings;
    QString failure;
    std::optional<double> interrupted_at;
};

Measured measure(const std::filesystem::path& file, const CheckSettings& settings) {
    CheckMeasurement measurement(QString::fromStdString(file.string()), settings);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(180);
    while (measurement.poll() == CheckMeasurement::State::Measuring) {
        if (std::chrono::steady_clock::now() > deadline) {
            throw std::runtime_error("the checks did not end: " + file.string());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(12));
    }
    return {measurement.state(), measurement.findings(), measurement.failure(),
            measurement.interrupted_at()};
}

std::vector<Finding> of_kind(const std::vector<Finding>& findings, FindingKind kind) {
    std::vector<Finding> out;
    for (const Finding& finding : findings) {
        if (finding.kind == kind) {
            out.push_back(finding);
        }
    }
    return out;
}

struct Span {
    long long first;
    long long last;
};

// FFmpeg's own stretches, read from its log: "<start key>N ... <end key>M" in
// seconds, as frames at 25 fps (the end is the frame after the last).
std::vector<Span> oracle_spans(const std::vector<std::string>& filter_args,
                               const std::string& start_key, const std::string& end_key) {
    std::vector<std::string> argv = {"ffmpeg", "-nostdin", "-hide_banner", "-i"};
    argv.insert(argv.end(), filter_args.begin(), filter_args.end());
    argv.insert(argv.end(), {"-f", "null", "-"});
    const test::CommandResult run = test::run_command(argv);
    EXPECT_EQ(run.status, 0) << run.output;
    std::vector<Span> spans;
    const std::regex start(start_key + R"(\s*([0-9.]+))");
    const std::regex end(end_key + R"(\s*([0-9.]+))");
    std::istringstream lines(run.output);
    std::string line;
    double open = -1; // none
    while (std::getline(lines, line)) {
        std::smatch match;
        if (std::regex_search(line, match, start)) {
            open = std::stod(match[1]);
        }
        if (std::regex_search(line, match, end) && open >= 0) {
            spans.push_back(
                {std::llround(open * RATE), std::llround(std::stod(match[1]) * RATE) - 1});
            open = -1;
        }
    }
    return spans;
}

// The frames whose share of pixels with Y beyond 5–246, on the whole picture,
// exceeds 1 %: signalstats over a mask of those pixels.
std::vector<Span> oracle_levels(const std::filesystem::path& clip) {
    const test::CommandResult run = test::run_command(
        {"ffmpeg", "-nostdin", "-v", "error", "-i", clip.string(), "-an", "-vf",
         "lutyuv=y='if(between(val,5,246),0,255)',signalstats,metadata=mode=print:file=-", "-f",
         "null", "-"});
    EXPECT_EQ(run.status, 0) << run.output;
    std::vector<Span> spans;
    std::istringstream lines(run.output);
    std::string line;
    long long frame = -1;
    while (std::getline(lines, line)) {
        if (line.rfind("frame:", 0) == 0) {
            ++frame;
        } else if (line.rfind("lavfi.signalstats.YAVG=", 0) == 0) {
            const bool beyond = std::stod(line.substr(23)) / 255.0 > 0.01;
            if (beyond && (spans.empty() || spans.back().last != frame - 1)) {
                spans.push_back({frame, frame});
            } else if (beyond) {
                spans.back().last = frame;
            }
        }
    }
    return spans;
}

class PlantedFaults : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder_ = std::make_unique<test::TempDir>();
        clip_ = *folder_ / "planted.mkv";
        make_clip(clip_, PLANTED_PICTURE, PLANTED_SOUND);
        measured_ = std::make_unique<Measured>(measure(clip_, planted_settings()));
    }
    static void TearDownTestSuite() {
        measured_.reset();
        folder_.reset();
    }

    static void expect_spans(FindingKind kind, const std::vector<Span>& expected, long long slack) {
        ASSERT_EQ(measured_->state, CheckMeasurement::State::Done)
            << measured_->failure.toStdString();
        const std::vector<Finding> found = of_kind(measured_->findings, kind);
        ASSERT_EQ(found.size(), expected.size());
        for (std::size_t i = 0; i < found.size(); ++i) {
            EXPECT_NEAR(found[i].first_frame, expected[i].first, slack);
            EXPECT_NEAR(found[i].last_frame, expected[i].last, slack);
            EXPECT_NEAR(found[i].first_seconds, static_cast<double>(found[i].first_frame) / RATE,
                        1e-3);
        }
    }

    static inline std::unique_ptr<test::TempDir> folder_;
    static inline std::filesystem::path clip_;
    static inline std::unique_ptr<Measured> measured_;
};

TEST_F(PlantedFaults, BlackFreezeAndSilenceAsFfmpegFindsThem) {
    const std::vector<Span> black =
        oracle_spans({clip_.string(), "-an", "-vf", "blackdetect=d=0.5:pic_th=0.98:pix_th=0.10"},
                     "black_start:", "black_end:");
    ASSERT_EQ(black.size(), 1U);
    EXPECT_EQ(black[0].first, 0);
    EXPECT_EQ(black[0].last, 24);
    expect_spans(FindingKind::Black, black, 0);

    const std::vector<Span> freeze =
        oracle_spans({clip_.string(), "-an", "-vf", "freezedetect=n=-60dB:d=1"},
                     "lavfi.freezedetect.freeze_start:", "lavfi.freezedetect.freeze_end:");
    // The black head is a frozen picture too.
    ASSERT_EQ(freeze.size(), 2U);
    EXPECT_EQ(freeze[0].first, 0);
    EXPECT_EQ(freeze[0].last, 24);
    EXPECT_EQ(freeze[1].first, 75);
    EXPECT_EQ(freeze[1].last, 124);
    expect_spans(FindingKind::Freeze, freeze, 0);

    const std::vector<Span> silence =
        oracle_spans({clip_.string(), "-vn", "-af", "silencedetect=n=-60dB:d=0.5"},
                     "silence_start:", "silence_end:");
    ASSERT_EQ(silence.size(), 1U);
    EXPECT_EQ(silence[0].first, 0);
    EXPECT_EQ(silence[0].last, 24);
    expect_spans(FindingKind::Silence, silence, 0);
}

TEST_F(PlantedFaults, LevelsBeyondOnePercentOnly) {
    const std::vector<Span> levels = oracle_levels(clip_);
    ASSERT_EQ(levels.size(), 1U); // the 0.5 % box is tolerated there too
    EXPECT_EQ(levels[0].first, 150);
    EXPECT_EQ(levels[0].last, 199);
    expect_spans(FindingKind::VideoLevels, levels, 0);
    const Finding finding = of_kind(measured_->findings, FindingKind::VideoLevels).at(0);
    EXPECT_EQ(finding.component, 'Y');
    EXPECT_EQ(finding.value, 250);
    EXPECT_NEAR(finding.share, 0.06, 0.002);
}

TEST_F(PlantedFaults, FlashesAtFiveHertzNotAtTwo) {
    expect_spans(FindingKind::Flashes, {{300, 346}}, 1);
    const Finding finding = of_kind(measured_->findings, FindingKind::Flashes).at(0);
    EXPECT_GE(finding.value, 4.5); // ten transitions a second
    EXPECT_GT(finding.share, 0.99);
    expect_spans(FindingKind::RedFlashes, {{460, 481}}, 1);
}

TEST_F(PlantedFaults, NothingElse) {
    ASSERT_EQ(measured_->state, CheckMeasurement::State::Done);
    EXPECT_EQ(measured_->findings.size(), 7U);
    for (std::size_t i = 1; i < measured_->findings.size(); ++i) {
        EXPECT_LE(measured_->findings[i - 1].first_frame, measured_->findings[i].first_frame);
    }
}

TEST(Checks, CleanClipHasNoFinding) {
    test::TempDir folder;
    const auto clip = folder / "clean.mkv";
    make_clip(clip, "testsrc2=size=320x180:rate=25:duration=6",
              "sine=frequency=1000:sample_rate=48000:duration=6");
    const Measured measured = measure(clip, planted_settings());
    ASSERT_EQ(measured.state, CheckMeasurement::State::Done) << measured.failure.toStdString();
    for (const Finding& finding : measured.findings) {
        ADD_FAILURE() << "kind " << static_cast<int>(finding.kind) << " frames "
                      << finding.first_frame << "–" << finding.last_frame;
    }
}

TEST(Checks, TemporaryFolderThatFfmpegWouldSplit) {
    // The four logs lie in the temporary folder; their paths go through two
    // levels of FFmpeg's escaping and libmpv's.
    test::TempDir folder;
    const auto odd = folder / "l’été [v2]: a,b;c='d' %5%";
    std::filesystem::create_directories(odd);
    const auto clip = folder / "black.mkv";
    make_clip(clip, "color=c=black:size=320x180:rate=25:duration=3",
              "sine=frequency=1000:sample_rate=48000:duration=3");
    Measured measured;
    {
        const test::ScopedEnv temporary("TMPDIR", odd.string());
        measured = measure(clip, planted_settings());
    }
    ASSERT_EQ(measured.state, CheckMeasurement::State::Done) << measured.failure.toStdString();
    const std::vector<Finding> black = of_kind(measured.findings, FindingKind::Black);
    ASSERT_EQ(black.size(), 1U);
    EXPECT_EQ(black[0].first_frame, 0);
    EXPECT_EQ(black[0].last_frame, 74);
}

TEST(Checks, FilesThatEndEarlyOrCannotBeReadFail) {
    test::TempDir folder;
    const auto whole = folder / "whole.mkv";
    make_clip(whole, "testsrc2=size=320x180:rate=25:duration=8",
              "sine=frequency=1000:sample_rate=48000:duration=8");
    const auto cut = folder / "cut.mkv";
    const std::string bytes = test::read_file(whole);
    test::write_file(cut, bytes.substr(0, bytes.size() * 2 / 5));
    const auto damaged = folder / "damaged.mkv";
    test::write_file(damaged, std::string(4096, '\0') + bytes.substr(4096));
    for (const auto& file : {cut, damaged}) {
        SCOPED_TRACE(file.string());
        const Measured measured = measure(file, {});
        EXPECT_EQ(measured.state, CheckMeasurement::State::Failed);
        EXPECT_FALSE(measured.failure.isEmpty());
    }
    const Measured measured = measure(cut, {});
    ASSERT_TRUE(measured.interrupted_at.has_value());
    EXPECT_GT(*measured.interrupted_at, 1.0);
    EXPECT_LT(*measured.interrupted_at, 6.0);
}

TEST(Checks, DestroyedWhileMeasuringCancels) {
    test::TempDir folder;
    const auto clip = folder / "long.mkv";
    make_clip(clip, "testsrc2=size=320x180:rate=25:duration=60",
              "sine=frequency=1000:sample_rate=48000:duration=60");
    {
        CheckMeasurement measurement(QString::fromStdString(clip.string()));
        measurement.poll();
        EXPECT_EQ(measurement.state(), CheckMeasurement::State::Measuring);
    }
    const auto short_clip = folder / "short.mkv";
    make_clip(short_clip, "testsrc2=size=320x180:rate=25:duration=2",
              "sine=frequency=1000:sample_rate=48000:duration=2");
    EXPECT_EQ(measure(short_clip, planted_settings()).state, CheckMeasurement::State::Done);
}

// Logs as the filters print them: one frame a line of keys.
QByteArray frame_log(const std::vector<std::string>& frames, double first_pts = 0) {
    QByteArray log;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        log += "frame:" + QByteArray::number(static_cast<qulonglong>(i)) +
               "    pts:0    pts_time:" +
               QByteArray::number(first_pts + static_cast<double>(i) / RATE) + "\n";
        std::istringstream keys(frames[i]);
        std::string key;
        while (keys >> key) {
            log += QByteArray::fromStdString(key) + "\n";
        }
    }
    return log;
}

// A picture of `count` frames with nothing beyond, and the flash log of
// frames whose changes are given: '+' brighter over the whole screen, '-'
// darker, 'r' to or from red, '.' none.
CheckLogs flash_logs(const std::string& changes) {
    std::vector<std::string> luma(changes.size() + 1, "lavfi.signalstats.BRNG=0");
    std::vector<std::string> flashes;
    for (const char change : changes) {
        flashes.push_back(std::string("lavfi.signalstats.YAVG=") + (change == '+' ? "255" : "0") +
                          " lavfi.signalstats.VAVG=" + (change == '-' ? "255" : "0") +
                          " lavfi.signalstats.UAVG=" + (change == 'r' ? "255" : "0"));
    }
    return {frame_log(luma), frame_log(luma), frame_log(flashes), {}};
}

TEST(ChecksLog, FlashesCountedAsPairsOfOpposingTransitionsInAnySecond) {
    const struct {
        const char* name;
        std::string changes;
        FindingKind kind;
        std::vector<Span> expected; // frames of the picture: the flash log starts at the second
    } cases[] = {
        // Seven transitions within 25 frames: three and a half flashes.
        {"seven_in_a_second", "+..-..+..-..+..-..+", FindingKind::Flashes, {{1, 19}}},
        // Six: three flashes, not more.
        {"six_in_a_second", "+...-...+...-...+...-", FindingKind::Flashes, {}},
        // Changes the same way in a row are one transition.
        {"same_way_is_one", "+.+.+.+.+.+.+.+.-", FindingKind::Flashes, {}},
        // Seven spread over more than a second.
        {"seven_over_longer", "+....-....+....-....+....-....+", FindingKind::Flashes, {}},
        {"red_seven", "r..r..r..r..r..r..r", FindingKind::RedFlashes, {{1, 19}}},
        // A red spreading over two frames is one transition.
        {"red_spread", "rr..rr..rr..rr..rr..rr", FindingKind::RedFlashes, {}},
        // Two runs far apart stay two findings.
        {"two_runs",
         "+-+-+-+-" + std::string(40, '.') + "+-+-+-+-",
         FindingKind::Flashes,
         {{1, 8}, {49, 56}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Finding> found =
            of_kind(findings_from_logs(flash_logs(c.changes), RATE, {}), c.kind);
        ASSERT_EQ(found.size(), c.expected.size());
        for (std::size_t i = 0; i < found.size(); ++i) {
            EXPECT_EQ(found[i].first_frame, c.expected[i].first);
            EXPECT_EQ(found[i].last_frame, c.expected[i].last);
        }
    }
}

TEST(ChecksLog, LevelsNameTheLumaWhenItIsBeyondElseTheFarthestColour) {
    const std::string in_range = "lavfi.signalstats.YMIN=128 lavfi.signalstats.YMAX=128 "
                                 "lavfi.signalstats.UMIN=128 lavfi.signalstats.UMAX=128 "
                                 "lavfi.signalstats.VMIN=128 lavfi.signalstats.VMAX=128 ";
    // Colour planes: G, B, R. R reaches 1 on the second frame, B 255 on the
    // third; the luma reaches 3 and 250 on the second.
    CheckLogs logs;
    logs.colour = frame_log({in_range + "lavfi.signalstats.BRNG=0.005",
                             in_range + "lavfi.signalstats.VMIN=1 lavfi.signalstats.BRNG=0.03",
                             in_range + "lavfi.signalstats.UMAX=255 lavfi.signalstats.BRNG=0.05",
                             in_range + "lavfi.signalstats.BRNG=0"});
    const struct {
        const char* luma_share; // of the second frame
        char component;
        double value;
    } cases[] = {
        {"0.02", 'Y', 250}, // the luma itself beyond over more than 1 %
        {"0.01", 'B', 255}, // exactly 1 % is tolerated: the colour's farthest
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.luma_share);
        logs.luma = frame_log({in_range + "lavfi.signalstats.BRNG=0.01",
                               "lavfi.signalstats.YMIN=3 lavfi.signalstats.YMAX=250 "
                               "lavfi.signalstats.BRNG=" +
                                   std::string(c.luma_share),
                               in_range + "lavfi.signalstats.BRNG=0.001", in_range});
        const std::vector<Finding> found = findings_from_logs(logs, RATE, {});
        ASSERT_EQ(found.size(), 1U);
        EXPECT_EQ(found[0].first_frame, 1); // the first frame's 1 % is tolerated
        EXPECT_EQ(found[0].last_frame, 2);
        EXPECT_EQ(found[0].component, c.component);
        EXPECT_EQ(found[0].value, c.value);
        EXPECT_DOUBLE_EQ(found[0].share, 0.05);
    }
}

TEST(ChecksLog, StretchesStillOpenAtTheEndRunToTheLastFrame) {
    CheckLogs logs;
    std::vector<std::string> luma(60, "lavfi.signalstats.BRNG=0");
    luma[10] += " lavfi.black_start=0.4";
    luma[20] += " lavfi.black_end=0.8";
    luma[50] += " lavfi.black_start=2";
    luma[40] += " lavfi.freezedetect.freeze_start=1.2";
    logs.luma = frame_log(luma);
    logs.colour = logs.luma;
    logs.sound = frame_log({"lavfi.astats.1.Peak_level=-20", "lavfi.silence_start=1.51",
                            "lavfi.astats.1.Peak_level=-90"},
                           0);
    CheckSettings settings;
    settings.black_seconds = 0.3;
    const std::vector<Finding> found = findings_from_logs(logs, RATE, settings);
    const auto black = of_kind(found, FindingKind::Black);
    ASSERT_EQ(black.size(), 2U);
    EXPECT_EQ(black[0].first_frame, 10);
    EXPECT_EQ(black[0].last_frame, 19);
    EXPECT_EQ(black[1].first_frame, 50);
    EXPECT_EQ(black[1].last_frame, 59);
    const auto freeze = of_kind(found, FindingKind::Freeze);
    ASSERT_EQ(freeze.size(), 1U);
    EXPECT_EQ(freeze[0].first_frame, 30); // the freeze's own start, named later
    EXPECT_EQ(freeze[0].last_frame, 59);
    const auto silence = of_kind(found, FindingKind::Silence);
    ASSERT_EQ(silence.size(), 1U);
    EXPECT_EQ(silence[0].first_frame, 38); // 1.51 s: nearest frame 38 (1.52 s)
    EXPECT_EQ(silence[0].last_frame, 59);
    // The shortest black stretch of the settings is kept to.
    settings.black_seconds = 0.5;
    EXPECT_EQ(of_kind(findings_from_logs(logs, RATE, settings), FindingKind::Black).size(), 0U);
}

} // namespace
} // namespace ormel
