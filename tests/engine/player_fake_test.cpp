// The player against the fake libmpv: what the real library cannot be made to
// do (refusals, scripted texts and events), and the exact calls made.

#include "engine/player.h"
#include "tests/engine/fake_mpv/fake_mpv_control.h"
#include "tests/support/test_support.h"

#include <cmath>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <limits>
#include <sched.h>
#include <vector>

namespace ormel {
namespace {

using test::FakeMpv;
using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::Ge;
using ::testing::IsEmpty;
using ::testing::Le;
using ::testing::ResultOf;
using ::testing::StartsWith;

constexpr double INF = std::numeric_limits<double>::infinity();

const char* const METER_FILTER =
    "@ormel:lavfi=[aformat=channel_layouts=stereo,asetnsamples=n=2048:p=0,"
    "astats=metadata=1:reset=1:measure_perchannel=Peak_level:measure_overall=none]";

// After the table: the picture's conversion (zimg, bicubic, no dither, one
// thread to start with), no built-in scripts, a cache that reads ten seconds
// ahead, and the decoder's threads, however many processors the machine has,
// never more than eight.
const auto BEYOND_THE_TABLE = ElementsAre(
    "mpv_set_option_string\tsws-allow-zimg\tyes", "mpv_set_option_string\tzimg-scaler\tbicubic",
    "mpv_set_option_string\tzimg-scaler-chroma\tbicubic", "mpv_set_option_string\tzimg-dither\tno",
    "mpv_set_option_string\tzimg-threads\t1", "mpv_set_option_string\tytdl\tno",
    "mpv_set_option_string\tload-stats-overlay\tno", "mpv_set_option_string\tload-osd-console\tno",
    "mpv_set_option_string\tload-auto-profiles\tno", "mpv_set_option_string\tcache-secs\t10",
    AllOf(StartsWith("mpv_set_option_string\tvd-lavc-threads\t"),
          ResultOf([](const std::string& call) { return std::stoi(call.substr(call.rfind('\t'))); },
                   AllOf(Ge(1), Le(8)))));
constexpr std::size_t TABLE = 14;
constexpr std::size_t BEYOND = 11;

// The frame's shape, observed as texts (format 1) once the render context exists.
const std::vector<std::string> SHAPE_OBSERVATIONS = {"mpv_observe_property\tvideo-params/w\t1",
                                                     "mpv_observe_property\tvideo-params/h\t1",
                                                     "mpv_observe_property\tcontainer-fps\t1"};

std::vector<std::string> joined(std::vector<std::string> head,
                                const std::vector<std::string>& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

class FakePlayer : public ::testing::Test {
protected:
    void SetUp() override {
        fake.reset();
        fake.select();
    }
    void TearDown() override {
        EXPECT_EQ(fake.count("misuse"), 0) << ::testing::PrintToString(fake.log("misuse"));
    }

    FakeMpv fake;
};

TEST_F(FakePlayer, StartUpCreatesConfiguresAndInstallsThePeakProbe) {
    Player player;
    const std::vector<std::string> log = fake.log();
    const auto options_end = log.begin() + std::min(log.size(), 1 + TABLE + BEYOND);
    ASSERT_EQ(log.size(), 1 + TABLE + BEYOND + 3 + SHAPE_OBSERVATIONS.size())
        << ::testing::PrintToString(log);
    EXPECT_THAT(
        std::vector<std::string>(log.begin(), log.begin() + 1 + TABLE),
        ElementsAre(
            "mpv_create", "mpv_set_option_string\tvo\tlibmpv", "mpv_set_option_string\tidle\tyes",
            "mpv_set_option_string\tkeep-open\tyes", "mpv_set_option_string\tpause\tyes",
            "mpv_set_option_string\tconfig\tno", "mpv_set_option_string\tterminal\tno",
            "mpv_set_option_string\tosc\tno", "mpv_set_option_string\tload-scripts\tno",
            "mpv_set_option_string\tosd-level\t0", "mpv_set_option_string\taudio-channels\tstereo",
            "mpv_set_option_string\taudio-pitch-correction\tyes",
            "mpv_set_option_string\tvideo-timing-offset\t0",
            "mpv_set_option_string\tautoload-files\tno", "mpv_set_option_string\tcache\tyes"));
    EXPECT_THAT(std::vector<std::string>(log.begin() + 1 + TABLE, options_end), BEYOND_THE_TABLE);
    EXPECT_THAT(std::vector<std::string>(options_end, log.end()),
                ElementsAreArray(joined(
                    joined({"mpv_initialize", "mpv_render_context_create\tsw"}, SHAPE_OBSERVATIONS),
                    {std::string("mpv_command\taf\tadd\t") + METER_FILTER})));
}

// A player for pictures alone: the window's options, then no audio output and no
// subtitles, and no peak probe; the same software render context.
TEST_F(FakePlayer, AnOffscreenPlayerOpensNoAudioAndInstallsNoProbe) {
    Player player(PlayerRole::Offscreen);
    const std::vector<std::string> log = fake.log();
    ASSERT_EQ(log.size(), 1 + TABLE + BEYOND + 4 + SHAPE_OBSERVATIONS.size())
        << ::testing::PrintToString(log);
    EXPECT_EQ(log[1], "mpv_set_option_string\tvo\tlibmpv");
    const auto options_end = log.begin() + 1 + TABLE + BEYOND;
    EXPECT_THAT(std::vector<std::string>(log.begin() + 1 + TABLE, options_end), BEYOND_THE_TABLE);
    EXPECT_THAT(std::vector<std::string>(options_end, log.end()),
                ElementsAreArray(
                    joined({"mpv_set_option_string\tao\tnull", "mpv_set_option_string\tsid\tno",
                            "mpv_initialize", "mpv_render_context_create\tsw"},
                           SHAPE_OBSERVATIONS)));
    EXPECT_EQ(player.levels(), (Levels{}));
}

// FFmpeg's threads by the processors the process may run on, not the machine's:
// the mask narrowed as taskset would, on the thread that creates the player.
TEST_F(FakePlayer, DecoderThreadsFollowTheProcessorsTheProcessMayUse) {
    cpu_set_t before;
    ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
    std::vector<int> allowed;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &before)) {
            allowed.push_back(cpu);
        }
    }
    struct Case {
        std::size_t processors;
        const char* threads;
    };
    for (const Case c : {Case{1, "2"}, Case{2, "3"}, Case{4, "5"}, Case{9, "8"}}) {
        if (allowed.size() < c.processors) {
            continue; // a mask this wide cannot be made here
        }
        SCOPED_TRACE(c.processors);
        cpu_set_t narrowed;
        CPU_ZERO(&narrowed);
        for (std::size_t i = 0; i < c.processors; ++i) {
            CPU_SET(allowed[i], &narrowed);
        }
        ASSERT_EQ(sched_setaffinity(0, sizeof narrowed, &narrowed), 0);
        fake.reset();
        fake.select();
        { Player player; }
        ASSERT_EQ(sched_setaffinity(0, sizeof before, &before), 0);
        EXPECT_THAT(
            fake.log("mpv_set_option_string\tvd-lavc-threads\t"),
            ElementsAre(std::string("mpv_set_option_string\tvd-lavc-threads\t") + c.threads));
    }
}

struct StartUpFailure {
    const char* script;
    const char* message;
    int options_set;
    int render_contexts_freed;
    int handles_destroyed;
};

class FakePlayerStartUpFailure : public FakePlayer,
                                 public ::testing::WithParamInterface<StartUpFailure> {};

TEST_P(FakePlayerStartUpFailure, ReportsTheStepAndReleasesWhatExists) {
    const StartUpFailure& c = GetParam();
    fake.script(c.script);
    try {
        Player player;
        FAIL() << "construction succeeded";
    } catch (const PlayerError& error) {
        EXPECT_EQ(error.message(), QString::fromUtf8(c.message));
    }
    EXPECT_EQ(fake.count("mpv_set_option_string"), c.options_set);
    EXPECT_EQ(fake.count("mpv_render_context_free"), c.render_contexts_freed);
    EXPECT_EQ(fake.count("mpv_terminate_destroy"), c.handles_destroyed);
    EXPECT_EQ(fake.count("mpv_command"), 0) << "the peak probe comes last";
}

INSTANTIATE_TEST_SUITE_P(
    Steps, FakePlayerStartUpFailure,
    ::testing::Values(
        StartUpFailure{"refuse create", "Impossible de créer le lecteur mpv.", 0, 0, 0},
        StartUpFailure{"refuse option:vo -5", "vo · option not found", 1, 0, 1},
        StartUpFailure{"refuse option:osd-level -7", "osd-level · error setting option", 9, 0, 1},
        StartUpFailure{"refuse option:cache -6", "cache · unsupported format for accessing option",
                       14, 0, 1},
        StartUpFailure{"refuse initialize -1", "Initialisation · event queue full", 25, 0, 1},
        StartUpFailure{"refuse render-context -18", "Rendu vidéo · not supported", 25, 0, 1}));

TEST(FakePlayerLibrary, AMissingFunctionIsNamedAndNothingIsCreated) {
    FakeMpv incomplete(ORMEL_FAKE_MPV_INCOMPLETE_PATH);
    incomplete.reset();
    incomplete.select();
    try {
        Player player;
        FAIL() << "construction succeeded";
    } catch (const PlayerError& error) {
        EXPECT_EQ(error.message(), "La fonction mpv_render_context_free est absente de "
                                   "libormel_fake_mpv_incomplete.so.");
    }
    EXPECT_THAT(incomplete.log(), IsEmpty());
}

TEST_F(FakePlayer, ARefusedPeakProbeStillGivesAPlayerWithoutLevels) {
    fake.script("refuse command:af -12\n"
                "property af-metadata/ormel {\"lavfi.astats.1.Peak_level\":\"-20.0\","
                "\"lavfi.astats.2.Peak_level\":\"-21.0\"}");
    Player player;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(player.levels(), Levels());
    }
    EXPECT_EQ(fake.count("mpv_get_property_string"), 0);
    player.set("pause", "no");
    EXPECT_EQ(player.get("pause"), QString("no"));
}

TEST_F(FakePlayer, CheckJoinsTheContextAndLibmpvsText) {
    fake.script("error-text -12 caf\\xc3\\xa9 \\xff fin");
    Player player;
    EXPECT_NO_THROW(player.check(0, "seek"));
    EXPECT_NO_THROW(player.check(5, "seek"));
    try {
        player.check(-12, "seek");
        FAIL() << "no error";
    } catch (const PlayerError& error) {
        EXPECT_EQ(error.message(), QString::fromUtf8("seek · café \xEF\xBF\xBD fin"));
    }
    EXPECT_EQ(player.error_text(-17), "unrecognized file format");
}

TEST_F(FakePlayer, CommandsAndPropertyWritesPassTheirTextsInOrder) {
    Player player;
    fake.clear_log();
    player.set("pause", "yes");
    player.command({"loadfile", QString::fromUtf8("/vidéos/essai 1.mxf"), "replace"});
    player.command({"seek", "62.700000000", "absolute+exact"});
    player.command({"frame-step"});
    player.set("speed", "1.5");
    EXPECT_THAT(fake.log(),
                ElementsAre("mpv_set_property_string\tpause\tyes",
                            "mpv_command\tloadfile\t/vidéos/essai 1.mxf\treplace",
                            "mpv_command\tseek\t62.700000000\tabsolute+exact",
                            "mpv_command\tframe-step", "mpv_set_property_string\tspeed\t1.5"));
}

TEST_F(FakePlayer, RefusedCommandsAndWritesNameTheirContextAndLeaveThePlayerUsable) {
    fake.script("refuse command:loadfile -13\nrefuse command:seek -4\nrefuse set:speed -10");
    Player player;
    const auto message = [](const auto& call) {
        try {
            call();
        } catch (const PlayerError& error) {
            return error.message();
        }
        return QString("no error");
    };
    EXPECT_EQ(message([&] {
                  player.command({"loadfile", "/v.mkv", "replace"});
              }),
              "loadfile · loading failed");
    EXPECT_EQ(message([&] {
                  player.command({"seek", "-5", "relative+exact"});
              }),
              "seek · invalid parameter");
    EXPECT_EQ(message([&] { player.set("speed", "2"); }), "speed · property unavailable");
    player.set("pause", "no");
    EXPECT_EQ(player.get("pause"), QString("no"));
    EXPECT_EQ(player.get("speed"), std::nullopt) << "a refused write stores nothing";
}

TEST_F(FakePlayer, GetDecodesWithReplacementAndReleasesEveryText) {
    fake.script("property media-title a\\xffb\n"
                "property metadata/by-key/timecode 01:00:00;00\n"
                "property empty");
    Player player;
    fake.clear_log();
    EXPECT_EQ(player.get("media-title"), QString::fromUtf8("a\xEF\xBF\xBD"
                                                           "b"));
    EXPECT_EQ(player.get("metadata/by-key/timecode"), QString("01:00:00;00"));
    EXPECT_EQ(player.get("empty"), QString(""));
    EXPECT_EQ(fake.count("mpv_free"), 3);
    EXPECT_EQ(player.get("duration"), std::nullopt);
    EXPECT_EQ(fake.count("mpv_free"), 3) << "nothing to release for an absent property";
    EXPECT_EQ(fake.live_texts(), 0);
}

struct NumberCase {
    const char* text;               // null: the property is absent
    std::optional<double> expected; // without a default
};

class FakePlayerNumber : public FakePlayer, public ::testing::WithParamInterface<NumberCase> {};

TEST_P(FakePlayerNumber, ReadsDecimalNumbersAndGivesTheDefaultOtherwise) {
    const NumberCase& c = GetParam();
    if (c.text != nullptr) {
        fake.script(std::string("property value ") + c.text);
    }
    Player player;
    EXPECT_EQ(player.number("value"), c.expected);
    EXPECT_EQ(player.number("value", 42.0), c.expected ? c.expected : 42.0);
    EXPECT_EQ(fake.live_texts(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, FakePlayerNumber,
    ::testing::Values(NumberCase{"17.017000", 17.017}, NumberCase{"  2.5  ", 2.5},
                      NumberCase{"\\t7\\n", 7.0}, NumberCase{"+1e3", 1000.0},
                      NumberCase{"-.5", -0.5}, NumberCase{"5.", 5.0}, NumberCase{"1E-2", 0.01},
                      NumberCase{"0029.970030", 29.97003}, NumberCase{"-0", -0.0},
                      NumberCase{"1e-999", 0.0}, NumberCase{"inf", std::nullopt},
                      NumberCase{"-Infinity", std::nullopt}, NumberCase{"1e999", std::nullopt},
                      NumberCase{"NaN", std::nullopt}, NumberCase{"abc", std::nullopt},
                      NumberCase{"yes", std::nullopt}, NumberCase{"", std::nullopt},
                      NumberCase{".", std::nullopt}, NumberCase{"1e", std::nullopt},
                      NumberCase{"1e+", std::nullopt}, NumberCase{"0x10", std::nullopt},
                      NumberCase{"1_000", std::nullopt}, NumberCase{"1,5", std::nullopt},
                      NumberCase{"--1", std::nullopt}, NumberCase{"1.5 s", std::nullopt},
                      NumberCase{"1 2", std::nullopt}, NumberCase{"\\xd9\\xa3", std::nullopt},
                      NumberCase{nullptr, std::nullopt}));

struct LevelsCase {
    const char* text; // af-metadata/ormel; null: absent
    Levels expected;
};

class FakePlayerLevels : public FakePlayer, public ::testing::WithParamInterface<LevelsCase> {};

TEST_P(FakePlayerLevels, ReadsBothPeaksFromOnePropertyRead) {
    const LevelsCase& c = GetParam();
    if (c.text != nullptr) {
        fake.script(std::string("property af-metadata/ormel ") + c.text);
    }
    Player player;
    fake.clear_log();
    EXPECT_EQ(player.levels(), c.expected);
    EXPECT_THAT(fake.log("mpv_get_property_string"),
                ElementsAre("mpv_get_property_string\taf-metadata/ormel"));
    EXPECT_EQ(fake.live_texts(), 0);
}

#define PEAKS(left, right)                                                                         \
    "{\"lavfi.astats.1.Peak_level\":" left ",\"lavfi.astats.2.Peak_level\":" right "}"

INSTANTIATE_TEST_SUITE_P(
    Texts, FakePlayerLevels,
    ::testing::Values(LevelsCase{PEAKS("\"-20.98\"", "\"-6.5\""), {-20.98, -6.5}},
                      LevelsCase{PEAKS("\"-inf\"", "\"nan\""), {-INF, std::nullopt}},
                      LevelsCase{PEAKS("\" -Infinity \"", "\"NAN\""), {-INF, std::nullopt}},
                      LevelsCase{PEAKS("\"1e999\"", "\"0\""), {INF, 0.0}},
                      LevelsCase{PEAKS("\"abc\"", "\"-0.5\""), {std::nullopt, -0.5}},
                      LevelsCase{PEAKS("-3", "null"), {std::nullopt, std::nullopt}},
                      LevelsCase{"{\"lavfi.astats.2.Peak_level\":\"-3\"}", {std::nullopt, -3.0}},
                      LevelsCase{"{}", {}}, LevelsCase{"[\"-3\",\"-3\"]", {}}, LevelsCase{"-3", {}},
                      LevelsCase{"pas du JSON", {}}, LevelsCase{"", {}}, LevelsCase{nullptr, {}}));

TEST_F(FakePlayer, EventsOnAnEmptyQueueMakeOneCallThatDoesNotWait) {
    Player player;
    fake.clear_log();
    int handed = 0;
    player.events([&](const PlayerEvent&) { ++handed; });
    EXPECT_EQ(handed, 0);
    EXPECT_THAT(fake.log(), ElementsAre("mpv_wait_event\t0"));
}

TEST_F(FakePlayer, EventsAreHandedOneAtATimeInOrderWithEndFileDetails) {
    Player player;
    fake.script("event 8\nend-file 4 -17\nevent 7\nevent 21\nevent 18");
    fake.clear_log();
    std::vector<std::pair<int, std::optional<std::pair<int, int>>>> seen;
    std::vector<int> calls_when_handled;
    player.events([&](const PlayerEvent& event) {
        seen.emplace_back(event.id, event.details);
        calls_when_handled.push_back(fake.count("mpv_wait_event"));
    });
    using Details = std::optional<std::pair<int, int>>;
    EXPECT_THAT(seen,
                ElementsAre(std::pair{FILE_LOADED, Details()},
                            std::pair{END_FILE, Details(std::pair{END_ERROR, -17})},
                            std::pair{END_FILE, Details()}, std::pair{PLAYBACK_RESTART, Details()},
                            std::pair{18, Details()}));
    EXPECT_THAT(calls_when_handled, ElementsAre(1, 2, 3, 4, 5));
    EXPECT_EQ(fake.count("mpv_wait_event"), 6);
}

TEST_F(FakePlayer, EventsNotPulledStayForTheNextDrain) {
    Player player;
    fake.script("event 8\nevent 21");
    std::vector<int> seen;
    EXPECT_THROW(player.events([&](const PlayerEvent& event) {
        seen.push_back(event.id);
        throw std::runtime_error("stop");
    }),
                 std::runtime_error);
    player.events([&](const PlayerEvent& event) { seen.push_back(event.id); });
    EXPECT_THAT(seen, ElementsAre(FILE_LOADED, PLAYBACK_RESTART));
}

TEST_F(FakePlayer, FrameAvailableTestsOnlyTheNewFrameBit) {
    Player player;
    EXPECT_FALSE(player.frame_available());
    fake.script("frame");
    EXPECT_TRUE(player.frame_available());
    EXPECT_FALSE(player.frame_available());
    fake.script("update 2");
    EXPECT_FALSE(player.frame_available());
    fake.script("update 0xffffffffffffffff");
    EXPECT_TRUE(player.frame_available());
}

TEST_F(FakePlayer, RenderHandsTheTargetMemoryToLibmpv) {
    fake.script("colour 0x336699");
    Player player;
    fake.clear_log();
    constexpr int width = 200;
    constexpr int height = 3;
    constexpr std::size_t stride = 1024;
    std::vector<unsigned char> memory(stride * height, 0xee);
    player.render(width, height, stride, memory.data());
    EXPECT_THAT(fake.log(), ElementsAre("mpv_render_context_render\t17,18,19,20,12\t200\t3\t1024\t"
                                        "bgr0\t0"));
    for (int y = 0; y < height; ++y) {
        const unsigned char* line = memory.data() + y * stride;
        EXPECT_EQ(line[0], 0x99);
        EXPECT_EQ(line[1], 0x66);
        EXPECT_EQ(line[2], 0x33);
        EXPECT_EQ(line[width * 4 - 4], 0x99) << "last pixel of line " << y;
        EXPECT_EQ(line[width * 4], 0xee) << "nothing written past the width";
    }
}

// The conversion options sent (never waited for) before each render, from the fake's log.
std::vector<std::string> conversion_writes(const std::vector<std::string>& log) {
    std::vector<std::string> writes;
    for (const std::string& line : log) {
        if (line.rfind("mpv_set_property_async\t", 0) == 0) {
            writes.push_back(line.substr(line.find('\t') + 1));
        }
    }
    return writes;
}

TEST_F(FakePlayer, SharesAFrameAmongThreadsByItsObservedSizeWithoutAskingForIt) {
    Player player;
    fake.clear_log();
    // The size alone decides: nothing else of the frame need be known.
    fake.script("change video-params/w 3840\nchange video-params/h 2160\nevent 21");
    std::vector<int> handed_out;
    player.events([&handed_out](const PlayerEvent& event) { handed_out.push_back(event.id); });
    EXPECT_THAT(handed_out, ElementsAre(PLAYBACK_RESTART)) << "the observations are the player's";
    // Sent as the size is announced, before the frames come; never waited for.
    EXPECT_THAT(conversion_writes(fake.log()), ElementsAre("zimg-threads\t4"));
    EXPECT_EQ(fake.count("mpv_get_property_string"), 0);

    // Rendering reads nothing and sets nothing.
    std::vector<unsigned char> memory(1920 * 4 * 1080);
    fake.clear_log();
    player.render(1920, 1080, 1920 * 4, memory.data());
    EXPECT_THAT(fake.log(), ElementsAre(testing::StartsWith("mpv_render_context_render")));

    // 1080p at a rate not yet known: one thread; at 59.94: two; then no frame at
    // all (between files): one.
    fake.clear_log();
    fake.script("change video-params/w 1920\nchange video-params/h 1080\n"
                "change container-fps 59.940060\nchange video-params/w");
    player.events([](const PlayerEvent&) {});
    EXPECT_THAT(conversion_writes(fake.log()),
                ElementsAre("zimg-threads\t1", "zimg-threads\t2", "zimg-threads\t1"));

    // Turned off, the options stay as a benchmark sets them.
    player.set_automatic_conversion(false);
    fake.clear_log();
    fake.script("change video-params/w 3840\nchange video-params/h 2160");
    player.events([](const PlayerEvent&) {});
    EXPECT_THAT(conversion_writes(fake.log()), IsEmpty());
    player.set_automatic_conversion(true);
    EXPECT_THAT(conversion_writes(fake.log()), ElementsAre("zimg-threads\t4"));
}

TEST(Conversion, OneThreadUpToHdAtThirtyFramesTwoFasterFourAbove) {
    struct Row {
        int width;
        int height;
        double rate;
        int threads;
    };
    const Row rows[] = {
        {1920, 1080, 30000.0 / 1001, 1},
        {1080, 1920, 30, 1},
        {1920, 1080, 0, 1}, // rate unknown
        {1920, 1080, 60000.0 / 1001, 2},
        {1280, 720, 60, 1},
        {2048, 1080, 24, 4},
        {3840, 2160, 25, 4},
        {3840, 2160, 0, 4},
    };
    for (const Row& row : rows) {
        const FrameShape shape{row.width, row.height, row.rate};
        EXPECT_EQ(conversion_threads(shape), row.threads)
            << row.width << "x" << row.height << " at " << row.rate;
    }
    EXPECT_EQ(conversion_threads(std::nullopt), 1) << "shape unknown";
}

TEST_F(FakePlayer, AFailedRenderNamesTheImage) {
    fake.script("refuse render -15");
    Player player;
    std::vector<unsigned char> memory(64 * 4 * 2);
    try {
        player.render(64, 2, 256, memory.data());
        FAIL() << "no error";
    } catch (const PlayerError& error) {
        EXPECT_EQ(error.message(), "Image · video output initialization failed");
    }
}

TEST_F(FakePlayer, CloseReleasesTheRenderContextThenTheHandleOnce) {
    {
        Player player;
        fake.clear_log();
        player.close();
        player.close();
    }
    EXPECT_THAT(fake.log(), ElementsAre("mpv_render_context_free", "mpv_terminate_destroy"));
}

TEST_F(FakePlayer, TheDestructorCloses) {
    { Player player; }
    EXPECT_THAT(fake.log("mpv_render_context_free"), ElementsAre("mpv_render_context_free"));
    EXPECT_THAT(fake.log("mpv_terminate_destroy"), ElementsAre("mpv_terminate_destroy"));
}

// What the window's tests rely on: triggers, and control from another process.
TEST_F(FakePlayer, TriggersRunOnEachSuccessfulCommandOrWrite) {
    fake.script("on command:loadfile event 8\n"
                "on command:loadfile property duration 17.000000\n"
                "on set:pause event 21\n"
                "refuse command:seek -4");
    Player player;
    EXPECT_EQ(player.number("duration"), std::nullopt);
    player.command({"loadfile", "/v.mxf", "replace"});
    EXPECT_EQ(player.number("duration"), 17.0);
    EXPECT_THROW(player.command({"seek", "1", "absolute+exact"}), PlayerError);
    fake.script("allow command:seek\nunset duration");
    player.command({"seek", "1", "absolute+exact"});
    player.set("pause", "no");
    EXPECT_EQ(player.number("duration"), std::nullopt);
    std::vector<int> seen;
    player.events([&](const PlayerEvent& event) { seen.push_back(event.id); });
    EXPECT_THAT(seen, ElementsAre(FILE_LOADED, PLAYBACK_RESTART));
    EXPECT_THROW(fake.script("property duration 1\nno-such-directive"), std::invalid_argument);
}

TEST(FakeMpvProcess, AnotherProcessIsScriptedAndLoggedThroughTheEnvironment) {
    test::TempDir dir;
    test::write_file(dir / "script", "on command:loadfile event 8\n"
                                     "on command:loadfile event 21\n"
                                     "# the probe plays until the end\n"
                                     "property eof-reached yes\n");
    const auto result = test::run_command({ORMEL_LEVELS_PROBE, "/vidéos/essai.mxf"},
                                          {std::string("ORMEL_MPV_DLL=") + ORMEL_FAKE_MPV_PATH,
                                           "ORMEL_FAKE_MPV_SCRIPT=" + (dir / "script").string(),
                                           "ORMEL_FAKE_MPV_LOG=" + (dir / "log").string()});
    ASSERT_EQ(result.status, 0) << result.output;
    EXPECT_THAT(
        FakeMpv::read_log((dir / "log").string(), "mpv_set_property_string"),
        ElementsAre("mpv_set_property_string\tpause\tyes", "mpv_set_property_string\tpause\tno"));
    EXPECT_THAT(FakeMpv::read_log((dir / "log").string(), "mpv_command\tloadfile"),
                ElementsAre("mpv_command\tloadfile\t/vidéos/essai.mxf\treplace"));
    EXPECT_THAT(FakeMpv::read_log((dir / "log").string(), "mpv_terminate_destroy"),
                ElementsAre("mpv_terminate_destroy"));
}

} // namespace
} // namespace ormel
