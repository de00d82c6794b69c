// The facts of a video as the window, the frame grabber and the exports read
// them: what a (fake) libmpv reports, with the timecode track of QuickTime files
// made by ffmpeg, and the refusal of playlists.

#include "engine/video_facts.h"
#include "tests/engine/fake_mpv/fake_mpv_control.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

namespace ormel {
namespace {

using test::FakeMpv;

constexpr double NTSC = 30000.0 / 1001.0;

class Facts : public ::testing::Test {
protected:
    void SetUp() override {
        fake.reset();
        fake.select();
    }

    MediaFacts read(const std::string& script, const std::filesystem::path& media = {}) {
        fake.reset();
        fake.script(script);
        Player player;
        return read_media_facts(player, media);
    }

    FakeMpv fake;
};

// A QuickTime file with a timecode track starting at `timecode`, at NTSC rate.
std::filesystem::path quicktime(const test::TempDir& folder, const std::string& name,
                                const std::string& timecode) {
    const std::filesystem::path file = folder / name;
    const test::CommandResult made = test::run_command(
        {"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
         "testsrc2=size=160x120:rate=30000/1001", "-t", "0.2", "-c:v", "libx264", "-preset",
         "ultrafast", "-pix_fmt", "yuv420p", "-timecode", timecode, file.string()});
    EXPECT_EQ(made.status, 0) << made.output;
    return file;
}

// The clock's facts alone.
MediaFacts clock(double duration, std::optional<double> fps, std::optional<double> aspect,
                 std::optional<std::string> timecode, bool drop_frame) {
    MediaFacts facts;
    facts.duration = duration;
    facts.fps = fps;
    facts.picture_aspect = aspect;
    facts.source_timecode = std::move(timecode);
    facts.drop_frame = drop_frame;
    return facts;
}

TEST_F(Facts, WhatThePlayerReports) {
    struct Case {
        const char* what;
        std::string script;
        MediaFacts expected;
    };
    const Case cases[] = {
        {"everything declared, drop-frame",
         "property duration 17\nproperty container-fps 29.97002997002997\n"
         "property video-out-params/aspect 1.5\nproperty metadata/by-key/timecode 01:00:00;00",
         clock(17, NTSC, 1.5, "01:00:00;00", true)},
        {"an NTSC rate without a timecode counts drop-frame",
         "property container-fps 29.97002997002997",
         clock(0, NTSC, std::nullopt, std::nullopt, true)},
        {"59.94 too", "property container-fps 59.94005994005994",
         clock(0, 60000.0 / 1001.0, std::nullopt, std::nullopt, true)},
        {"a declared non-drop timecode at NTSC rate",
         "property container-fps 29.97002997002997\nproperty metadata/by-key/timecode 10:00:00:00",
         clock(0, NTSC, std::nullopt, "10:00:00:00", false)},
        {"a semicolon at 25 fps decides nothing",
         "property duration 2\nproperty container-fps 25\n"
         "property metadata/by-key/timecode 01:00:00;00",
         clock(2, 25.0, std::nullopt, "01:00:00;00", false)},
        {"a rate below one is no rate", "property duration 10\nproperty container-fps 0.5",
         clock(10, std::nullopt, std::nullopt, std::nullopt, false)},
        {"a timecode that is no timecode is kept as declared",
         "property container-fps 29.97002997002997\nproperty metadata/by-key/timecode bobine 3",
         clock(0, NTSC, std::nullopt, "bobine 3", true)},
        {"nothing reported", "", {}},
    };
    for (const Case& c : cases) {
        const MediaFacts facts = read(c.script);
        EXPECT_EQ(facts.duration, c.expected.duration) << c.what;
        ASSERT_EQ(facts.fps.has_value(), c.expected.fps.has_value()) << c.what;
        if (facts.fps.has_value()) {
            EXPECT_NEAR(*facts.fps, *c.expected.fps, 1e-9) << c.what;
        }
        EXPECT_EQ(facts.picture_aspect, c.expected.picture_aspect) << c.what;
        EXPECT_EQ(facts.source_timecode, c.expected.source_timecode) << c.what;
        EXPECT_EQ(facts.drop_frame, c.expected.drop_frame) << c.what;
    }
}

TEST_F(Facts, TheFormatFromTheDecodedPictureAndTheStoredSound) {
    struct Case {
        const char* what;
        std::string script;
        std::optional<int> width, height;
        std::optional<bool> interlaced;
        std::optional<int> channels, sample_rate;
    };
    const Case cases[] = {
        {"everything reported",
         "property video-params/w 1920\nproperty video-params/h 1080\n"
         "property video-frame-info/interlaced yes\n"
         "property track-list/count 3\nproperty track-list/0/type video\n"
         "property track-list/1/type audio\nproperty track-list/1/selected yes\n"
         "property track-list/1/demux-channel-count 6\n"
         "property track-list/1/demux-samplerate 48000\n"
         "property track-list/2/type audio\nproperty track-list/2/selected no\n"
         "property track-list/2/demux-channel-count 2",
         1920, 1080, true, 6, 48000},
        // A player whose sound device failed plays no sound track: the file's
        // first is read.
        {"the sound of a file whose sound does not play",
         "property track-list/count 2\nproperty track-list/0/type video\n"
         "property track-list/1/type audio\nproperty track-list/1/selected no\n"
         "property track-list/1/demux-channel-count 2\n"
         "property track-list/1/demux-samplerate 44100",
         std::nullopt, std::nullopt, std::nullopt, 2, 44100},
        {"the demuxer's size before any picture is decoded",
         "property current-tracks/video/demux-w 720\nproperty current-tracks/video/demux-h 576\n"
         "property video-frame-info/interlaced no",
         720, 576, false, std::nullopt, std::nullopt},
        {"the decoded size wins over the stored one",
         "property video-params/w 1280\nproperty video-params/h 720\n"
         "property current-tracks/video/demux-w 1440\nproperty current-tracks/video/demux-h 1080",
         1280, 720, std::nullopt, std::nullopt, std::nullopt},
        {"a scan that is neither word, sizes that are no sizes",
         "property video-params/w 0\nproperty video-params/h -4\n"
         "property video-frame-info/interlaced peut-être\n"
         "property track-list/count 1\nproperty track-list/0/type audio\n"
         "property track-list/0/demux-channel-count nan",
         std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {"nothing reported", "", std::nullopt, std::nullopt, std::nullopt, std::nullopt,
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const MediaFacts facts = read(c.script);
        EXPECT_EQ(facts.width, c.width);
        EXPECT_EQ(facts.height, c.height);
        EXPECT_EQ(facts.interlaced, c.interlaced);
        EXPECT_EQ(facts.audio_channels, c.channels);
        EXPECT_EQ(facts.sample_rate, c.sample_rate);
    }
}

TEST_F(Facts, TheTimecodeTrackOfAQuickTimeFileWhenLibmpvReportsNone) {
    test::TempDir folder;
    const std::filesystem::path drop = quicktime(folder, "quai.mov", "01:00:05;12");
    const std::filesystem::path non_drop = quicktime(folder, "pont.mov", "01:00:05:12");
    const std::string ntsc = "property container-fps 29.97002997002997\n";

    MediaFacts facts = read(ntsc, drop);
    EXPECT_EQ(facts.source_timecode, "01:00:05;12");
    EXPECT_TRUE(facts.drop_frame);

    facts = read(ntsc, non_drop);
    EXPECT_EQ(facts.source_timecode, "01:00:05:12");
    EXPECT_FALSE(facts.drop_frame) << "the track declares non-drop counting";

    // What libmpv reports comes first.
    facts = read(ntsc + "property metadata/by-key/timecode 10:00:00:00", drop);
    EXPECT_EQ(facts.source_timecode, "10:00:00:00");
    EXPECT_FALSE(facts.drop_frame);

    // A file without a track, or no file at all.
    EXPECT_EQ(read(ntsc, folder / "absent.mov").source_timecode, std::nullopt);
    EXPECT_EQ(read(ntsc, {}).source_timecode, std::nullopt);
}

TEST(Playlist, TheEndOfAFileReplacedByItsEntriesIsRefused) {
    struct Case {
        PlayerEvent event;
        bool refused;
    };
    const auto event = [](int id, std::optional<std::pair<int, int>> details = {}) {
        PlayerEvent made;
        made.id = id;
        made.details = details;
        return made;
    };
    const Case cases[] = {
        {event(END_FILE, std::pair{END_REDIRECT, 0}), true},
        {event(END_FILE, std::pair{END_ERROR, -13}), false},
        {event(END_FILE), false},
        {event(FILE_LOADED), false},
        {event(PLAYBACK_RESTART, std::pair{END_REDIRECT, 0}), false},
    };
    for (const Case& c : cases) {
        if (c.refused) {
            try {
                refuse_playlist(c.event);
                ADD_FAILURE() << "not refused";
            } catch (const PlayerError& error) {
                EXPECT_EQ(error.message(),
                          QStringLiteral("Ce fichier est une liste de lecture, pas une vidéo."));
            }
        } else {
            EXPECT_NO_THROW(refuse_playlist(c.event)) << c.event.id;
        }
    }
}

} // namespace
} // namespace ormel
