// The offscreen player: the frames it renders are the frames at the positions asked
// for, on clips whose every second has a known colour.

#include "engine/frame_grabber.h"
#include "journal/timecode.h"
#include "tests/support/clips.h"
#include "tests/support/colour_clip.h"
#include "tests/support/grey_clip.h"
#include "tests/support/test_support.h"

#include <QColor>
#include <chrono>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace ormel {
namespace {

using test::Colour;
using test::ColourClip;
using ::testing::HasSubstr;

Colour centre(const QImage& image) {
    const QColor colour = image.pixelColor(image.width() / 2, image.height() / 2);
    return {colour.red(), colour.green(), colour.blue()};
}

std::string text(const Colour& c) {
    return std::to_string(c.red) + "," + std::to_string(c.green) + "," + std::to_string(c.blue);
}

QString path_of(const std::filesystem::path& path) {
    return QString::fromStdString(path.string());
}

TEST(FrameGrabber, RendersTheFrameAtEachPositionInAnyOrder) {
    for (const ColourClip clip : {ColourClip::Mkv25, ColourClip::Mxf2997Df}) {
        FrameGrabber grabber(path_of(test::colour_clip(clip)));
        EXPECT_NEAR(grabber.facts().duration, 4.0, 0.1);
        ASSERT_TRUE(grabber.facts().fps.has_value());
        EXPECT_NEAR(grabber.aspect(), 4.0 / 3.0, 0.01);
        // Backwards, forwards, twice at one place, the first and last frames of a colour.
        const double frame = 1.0 / *grabber.facts().fps;
        // 1 s starts frame 25 at 25 fps, the first green one; at 29.97 it lies in
        // frame 29, the last red one (frame 30 starts at 1.001 s).
        const int at_one_second = clip == ColourClip::Mkv25 ? 1 : 0;
        const std::pair<double, int> cases[] = {
            {3.5, 3},         {0.0, 0},         {2.5, 2},
            {2.5, 2},         {1.0 - frame, 0}, {1.0, at_one_second},
            {1.0 + frame, 1}, {4.0 - frame, 3},
        };
        for (const auto& [seconds, colour] : cases) {
            const QImage image = grabber.frame_at(seconds, 480);
            EXPECT_EQ(image.size(), QSize(480, 360));
            EXPECT_TRUE(test::near(centre(image), test::CLIP_COLOURS[colour]))
                << seconds << " s: " << text(centre(image));
        }
    }
}

// A note that a longer version of the video left past this one's end shows the
// last frame, at once.
TEST(FrameGrabber, APositionPastTheEndGivesTheLastFrame) {
    FrameGrabber grabber(path_of(test::colour_clip(ColourClip::Mkv25)));
    for (const double seconds : {4.0, 10.0, 3600.0}) {
        const auto start = std::chrono::steady_clock::now();
        const QImage image = grabber.frame_at(seconds, 320);
        EXPECT_TRUE(test::near(centre(image), test::CLIP_COLOURS[3]))
            << seconds << " s: " << text(centre(image));
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    }
    EXPECT_TRUE(test::near(centre(grabber.frame_at(0.5, 320)), test::CLIP_COLOURS[0]));
}

// Every frame in grey as FFmpeg decodes it from the file, 64 × 48 bytes a frame.
std::string ffmpeg_frames(const std::filesystem::path& clip) {
    test::TempDir folder;
    const std::filesystem::path raw = folder / "frames.gray";
    const test::CommandResult made = test::run_ffmpeg(
        {"-i", clip.string(), "-map", "0:v", "-f", "rawvideo", "-pix_fmt", "gray", raw.string()});
    EXPECT_EQ(made.status, 0) << made.output;
    return test::read_file(raw);
}

// A note between two frame starts is pictured by the frame that its label names, as
// FFmpeg's own decoding of that frame shows it, in every container and at every rate.
TEST(FrameGrabber, ANoteBetweenTwoFrameStartsGivesTheFrameOfItsLabel) {
    constexpr int WIDTH = 64;
    constexpr int HEIGHT = 48;
    for (const test::Container container : test::GREY_CONTAINERS) {
        for (const test::FrameRate& rate : test::GREY_RATES) {
            const std::filesystem::path clip = test::grey_clip(container, rate);
            SCOPED_TRACE(clip.filename().string());
            const std::string frames = ffmpeg_frames(clip);
            ASSERT_EQ(frames.size(),
                      static_cast<std::size_t>(test::GREY_CLIP_FRAMES) * WIDTH * HEIGHT);
            FrameGrabber grabber(path_of(clip));
            ASSERT_TRUE(grabber.facts().fps.has_value());
            const double frame = 1.0 / rate.fps();
            // Half and whole seconds, which at these rates mostly lie inside a frame, a
            // frame's middle, and a millisecond before the next frame's start.
            for (const double seconds :
                 {0.5, 1.0, 0.5 * frame + 10 * frame, frame_start(40, rate.fps()) - 0.001}) {
                const auto shown =
                    static_cast<std::int64_t>(frame_of_position(seconds, rate.fps()));
                SCOPED_TRACE(std::to_string(seconds) + " s, frame " + std::to_string(shown));
                const QImage image = grabber.frame_at(seconds, 320);
                const int grey = QColor(image.pixel(image.width() / 2, image.height() / 2)).red();
                EXPECT_EQ(test::grey_frame(grey), shown % 16) << grey;
                // FFmpeg's grey of that frame (its conversion expands the limited range too).
                const auto ffmpeg_grey = static_cast<unsigned char>(
                    frames[static_cast<std::size_t>(shown) * WIDTH * HEIGHT + (HEIGHT / 2) * WIDTH +
                           WIDTH / 2]);
                EXPECT_NEAR(grey, ffmpeg_grey, 3);
            }
        }
    }
}

TEST(FrameGrabber, ReadsWhatTheFileDeclares) {
    FrameGrabber mxf(path_of(test::colour_clip(ColourClip::Mxf2997Df)));
    EXPECT_NEAR(*mxf.facts().fps, 30000.0 / 1001.0, 1e-6);
    EXPECT_EQ(mxf.facts().source_timecode, "01:00:00;00");
    EXPECT_TRUE(mxf.facts().drop_frame);
    FrameGrabber mp4(path_of(test::clip_path(test::Clip::Mp4)));
    EXPECT_EQ(mp4.facts().source_timecode, std::nullopt);
    EXPECT_FALSE(mp4.facts().drop_frame);
    // A QuickTime file's timecode track, which libmpv does not report.
    test::TempDir folder;
    const std::filesystem::path mov = folder / "quai.mov";
    const test::CommandResult made = test::run_ffmpeg(
        {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=30000/1001", "-t", "1", "-c:v", "libx264",
         "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-timecode", "01:00:05;12", mov.string()});
    ASSERT_EQ(made.status, 0) << made.output;
    FrameGrabber quicktime(path_of(mov));
    EXPECT_EQ(quicktime.facts().source_timecode, "01:00:05;12");
    EXPECT_TRUE(quicktime.facts().drop_frame);
}

// A clip with sound, played by an offscreen player: its sound goes to no device
// (the null output), and the video goes only to the render context.
TEST(OffscreenPlayer, OpensNoAudioDeviceAndNoWindow) {
    Player player(PlayerRole::Offscreen);
    player.command({QStringLiteral("loadfile"), path_of(test::clip_path(test::Clip::Mkv25Tc)),
                    QStringLiteral("replace")});
    bool ready = false;
    for (int i = 0; i < 3000 && !ready; ++i) {
        const std::optional<PlayerEvent> event = player.wait_event(0.01);
        ready = event.has_value() && event->id == PLAYBACK_RESTART;
    }
    ASSERT_TRUE(ready);
    EXPECT_EQ(player.get(QStringLiteral("current-ao")), QStringLiteral("null"));
    EXPECT_EQ(player.get(QStringLiteral("current-vo")), QStringLiteral("libmpv"));
    player.close();
}

TEST(FrameGrabber, AFileOfSoundAloneHasNoPictures) {
    test::TempDir folder;
    const std::filesystem::path sound = folder / "son.mka";
    const test::CommandResult made =
        test::run_ffmpeg({"-f", "lavfi", "-i", "sine=frequency=1000:duration=2", "-c:a",
                          "pcm_s16le", sound.string()});
    ASSERT_EQ(made.status, 0) << made.output;
    FrameGrabber grabber(path_of(sound));
    EXPECT_FALSE(grabber.has_video());
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(grabber.frame_at(1.0, 320).isNull());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
}

TEST(FrameGrabber, AFileThatDoesNotPlayIsAPlayerError) {
    try {
        FrameGrabber grabber(path_of(test::clip_path(test::Clip::Damaged)));
        ADD_FAILURE() << "a damaged file played";
    } catch (const PlayerError& error) {
        EXPECT_THAT(error.what(), HasSubstr("Lecture impossible · "));
    }
}

} // namespace
} // namespace ormel
