// The player over the real libmpv, playing clips made with ffmpeg.

#include "engine/player.h"
#include "tests/support/clips.h"
#include "tests/support/test_support.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <set>
#include <thread>
#include <vector>

namespace ormel {
namespace {

using test::Clip;
using test::clip_path;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Generous bound on how long libmpv may take, so that a fault fails the test
// instead of hanging it; nothing here measures speed.
constexpr auto PATIENCE = std::chrono::seconds(30);

class RealPlayer : public ::testing::Test {
protected:
    void TearDown() override { player.close(); }

    // Drains events until `stop` says so, keeping them all.
    std::vector<PlayerEvent> drain_until(const std::function<bool(const PlayerEvent&)>& stop) {
        std::vector<PlayerEvent> seen;
        bool done = false;
        const auto deadline = std::chrono::steady_clock::now() + PATIENCE;
        while (!done && std::chrono::steady_clock::now() < deadline) {
            player.events([&](const PlayerEvent& event) {
                seen.push_back(event);
                done = done || stop(event);
            });
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return seen;
    }

    // Loads the clip paused, as the window does, and returns the events up to
    // the first PLAYBACK_RESTART or END_FILE.
    std::vector<PlayerEvent> open(const std::filesystem::path& path) {
        player.set("pause", "yes");
        player.command({"loadfile", QString::fromStdString(path.string()), "replace"});
        return drain_until([](const PlayerEvent& event) {
            return event.id == PLAYBACK_RESTART || event.id == END_FILE;
        });
    }

    // The first event with that id, null when there is none.
    static const PlayerEvent* find(const std::vector<PlayerEvent>& events, int id) {
        const auto found = std::find_if(events.begin(), events.end(),
                                        [id](const PlayerEvent& event) { return event.id == id; });
        return found == events.end() ? nullptr : &*found;
    }

    static bool restarted(const std::vector<PlayerEvent>& events) {
        return find(events, PLAYBACK_RESTART) != nullptr;
    }

    static std::vector<int> ids(const std::vector<PlayerEvent>& events) {
        std::vector<int> out;
        for (const auto& event : events) {
            out.push_back(event.id);
        }
        return out;
    }

    // Waits until `ready` holds, polling the player.
    bool wait_for(const std::function<bool()>& ready) {
        const auto deadline = std::chrono::steady_clock::now() + PATIENCE;
        while (std::chrono::steady_clock::now() < deadline) {
            player.events([](const PlayerEvent&) {});
            if (ready()) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    Player player;
};

TEST_F(RealPlayer, CheckJoinsTheContextAndLibmpvsText) {
    EXPECT_NO_THROW(player.check(0, "seek"));
    EXPECT_NO_THROW(player.check(1, "seek"));
    const QString text = player.error_text(-4);
    EXPECT_FALSE(text.isEmpty());
    EXPECT_NE(text, player.error_text(-17));
    try {
        player.check(-4, "seek");
        FAIL() << "no error";
    } catch (const PlayerError& error) {
        EXPECT_EQ(error.message(), QString::fromUtf8("seek · ") + text);
    }
}

struct ClipCase {
    const char* name;
    Clip clip;
    std::optional<QString> timecode;
    double fps;
};

void PrintTo(const ClipCase& c, std::ostream* out) {
    *out << c.name;
}

class RealPlayerClip : public RealPlayer, public ::testing::WithParamInterface<ClipCase> {};

TEST_P(RealPlayerClip, LoadsPausedAndReportsTheVideosFacts) {
    const ClipCase& c = GetParam();
    const auto events = ids(open(clip_path(c.clip)));
    const auto loaded = std::find(events.begin(), events.end(), FILE_LOADED);
    ASSERT_NE(loaded, events.end()) << ::testing::PrintToString(events);
    EXPECT_NE(std::find(loaded, events.end(), PLAYBACK_RESTART), events.end())
        << "PLAYBACK_RESTART follows FILE_LOADED: " << ::testing::PrintToString(events);
    EXPECT_EQ(std::find(events.begin(), events.end(), END_FILE), events.end());

    EXPECT_EQ(player.get("metadata/by-key/timecode"), c.timecode);
    const auto fps = player.number("container-fps");
    ASSERT_TRUE(fps.has_value());
    EXPECT_NEAR(*fps, c.fps, 1e-4);
    EXPECT_NEAR(*player.number("duration", 0.0), 2.0, 0.05);
    EXPECT_NEAR(*player.number("time-pos", 0.0), 0.0, 1e-6);
    EXPECT_EQ(player.get("pause"), QString("yes"));
    EXPECT_EQ(player.get("eof-reached"), QString("no"));
    EXPECT_TRUE(wait_for([&] { return player.number("video-out-params/aspect").has_value(); }));
    EXPECT_NEAR(*player.number("video-out-params/aspect"), 4.0 / 3.0, 1e-3);

    EXPECT_EQ(player.get("no-such-property"), std::nullopt);
    EXPECT_EQ(player.number("no-such-property", 7.5), 7.5);
    EXPECT_EQ(player.number("pause"), std::nullopt) << "\"yes\" is no number";
}

INSTANTIATE_TEST_SUITE_P(Clips, RealPlayerClip,
                         ::testing::Values(ClipCase{"Mxf2997", Clip::Mxf2997Tc,
                                                    QString("01:00:00;00"), 30000.0 / 1001.0},
                                           ClipCase{"Mkv25", Clip::Mkv25Tc, QString("10:00:00:00"),
                                                    25.0},
                                           ClipCase{"Mp4", Clip::Mp4, std::nullopt, 25.0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RealPlayer, ADamagedFileEndsWithAnErrorAndThePlayerGoesOn) {
    const auto events = open(clip_path(Clip::Damaged));
    const PlayerEvent* end = find(events, END_FILE);
    ASSERT_NE(end, nullptr) << ::testing::PrintToString(ids(events));
    ASSERT_TRUE(end->details.has_value());
    EXPECT_EQ(end->details->first, END_ERROR);
    EXPECT_LT(end->details->second, 0);
    EXPECT_FALSE(player.error_text(end->details->second).isEmpty());
    EXPECT_EQ(find(events, FILE_LOADED), nullptr);

    EXPECT_TRUE(restarted(open(clip_path(Clip::Mkv25Tc))));
}

TEST_F(RealPlayer, RefusedCommandsAndWritesNameTheirContext) {
    const auto message = [](const auto& call) {
        try {
            call();
        } catch (const PlayerError& error) {
            return error.message().toStdString();
        }
        return std::string("no error");
    };
    const QString path = QString::fromStdString(clip_path(Clip::Mkv25Tc).string());
    EXPECT_THAT(message([&] {
                    player.command({"loadfile", path, "no-such-mode"});
                }),
                StartsWith("loadfile · "));
    EXPECT_THAT(message([&] { player.command({"no-such-command"}); }),
                StartsWith("no-such-command · "));
    EXPECT_THAT(message([&] { player.set("no-such-property", "1"); }),
                StartsWith("no-such-property · "));
    // Still open and usable.
    player.set("speed", "1.5");
    EXPECT_NEAR(*player.number("speed"), 1.5, 1e-9);
}

TEST_F(RealPlayer, RendersTheFrameIntoTheGivenMemory) {
    ASSERT_TRUE(restarted(open(clip_path(Clip::Mkv25Tc))));
    ASSERT_TRUE(wait_for([&] { return player.frame_available(); }));

    // Twice as wide as the picture: it is fitted in the middle, black beside it.
    constexpr int width = 640;
    constexpr int height = 240;
    constexpr std::size_t stride = width * 4 + 64;
    std::vector<std::uint32_t> memory(stride / 4 * height, 0xdeadbeef);
    player.render(width, height, stride, memory.data());
    const auto pixel = [&](int x, int y) {
        return memory[y * stride / 4 + x] & 0xffffff;
    };
    std::set<std::uint32_t> colours;
    for (int y = 0; y < height; y += 4) {
        EXPECT_EQ(pixel(0, y), 0u) << "left of the picture, line " << y;
        EXPECT_EQ(pixel(width - 1, y), 0u) << "right of the picture, line " << y;
        for (int x = 160; x < 480; x += 4) {
            colours.insert(pixel(x, y));
        }
    }
    EXPECT_GT(colours.size(), 16u) << "the test pattern is colourful";
}

// Peaks need libmpv's audio chain, which runs only with a sound server.
bool pulse_available() {
    return std::getenv("ORMEL_TEST_PULSE") != nullptr;
}

// The frame's size as libmpv itself announces it sets how many threads convert
// it: four above 1920 × 1080, one again for a small frame of the next file.
TEST_F(RealPlayer, ConvertsALargerFrameOnMoreThreads) {
    const test::TempDir folder;
    const auto large = folder / "large.mkv";
    const test::CommandResult made = test::run_ffmpeg(
        {"-f", "lavfi", "-i", "testsrc2=size=2048x1080:rate=25", "-t", "0.4", "-c:v", "libx264",
         "-preset", "ultrafast", "-pix_fmt", "yuv420p", large.string()});
    ASSERT_EQ(made.status, 0) << made.output;
    constexpr int width = 320;
    constexpr int height = 180;
    std::vector<std::uint32_t> memory(width * height);
    // Frames rendered as they come, as the window does, so that libmpv
    // reconfigures its output for each file.
    const auto threads_become = [&](const char* count) {
        return wait_for([&] {
            if (player.frame_available()) {
                player.render(width, height, width * 4, memory.data());
            }
            return player.get("zimg-threads") == QString::fromLatin1(count);
        });
    };
    EXPECT_EQ(player.get("zimg-threads"), QString("1"));
    ASSERT_TRUE(restarted(open(large)));
    EXPECT_TRUE(threads_become("4")) << player.get("zimg-threads").value_or("absent").toStdString();
    open(clip_path(Clip::Mkv25Tc)); // the large file's END_FILE comes first
    EXPECT_TRUE(threads_become("1")) << player.get("zimg-threads").value_or("absent").toStdString();
}

TEST_F(RealPlayer, LevelsOfAToneAreFinite) {
    if (!pulse_available()) {
        GTEST_SKIP() << "no PulseAudio server (ORMEL_TEST_PULSE unset; source scripts/test-env)";
    }
    ASSERT_TRUE(restarted(open(clip_path(Clip::Mxf2997Tc))));
    player.set("pause", "no");
    Levels levels;
    ASSERT_TRUE(wait_for([&] {
        levels = player.levels();
        return levels.first && levels.second;
    }));
    for (const double peak : {*levels.first, *levels.second}) {
        EXPECT_TRUE(std::isfinite(peak)) << peak;
        EXPECT_GT(peak, -40.0);
        EXPECT_LE(peak, 0.0);
    }
}

TEST_F(RealPlayer, LevelsOfSilenceAreMinusInfinity) {
    if (!pulse_available()) {
        GTEST_SKIP() << "no PulseAudio server (ORMEL_TEST_PULSE unset; source scripts/test-env)";
    }
    ASSERT_TRUE(restarted(open(clip_path(Clip::Silent))));
    player.set("pause", "no");
    Levels levels;
    ASSERT_TRUE(wait_for([&] {
        levels = player.levels();
        return levels.first && levels.second;
    }));
    EXPECT_EQ(*levels.first, -std::numeric_limits<double>::infinity());
    EXPECT_EQ(*levels.second, -std::numeric_limits<double>::infinity());
}

TEST(RealPlayerWithoutSound, LevelsAreAbsentWithoutASoundServer) {
    // A child process where no sound server can be reached: libmpv then
    // disables audio, and with it the peak filter.
    const auto result = test::run_command(
        {ORMEL_LEVELS_PROBE, clip_path(Clip::Mxf2997Tc).string()},
        {"PULSE_SERVER=unix:/nonexistent/ormel-no-pulse", "PIPEWIRE_REMOTE=/nonexistent/ormel",
         "ALSA_CONFIG_PATH=/nonexistent/ormel-alsa.conf", "JACK_NO_START_SERVER=1"});
    ASSERT_EQ(result.status, 0) << result.output;
    EXPECT_THAT(result.output, HasSubstr("present=0 absent="));
    EXPECT_THAT(result.output, HasSubstr("partial=0 eof=yes"));
    EXPECT_THAT(result.output, ::testing::Not(HasSubstr("absent=0 ")));
}

TEST(RealPlayerClose, CloseTwiceIsHarmless) {
    Player player;
    player.close();
    player.close();
}

} // namespace
} // namespace ormel
