// The start timecode of QuickTime and MP4 files, read from their timecode track,
// against ffprobe's reading of clips made by ffmpeg; and damaged files.

#include "engine/mov_timecode.h"
#include "journal/timecode.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>
#include <random>
#include <string>

namespace ormel::test {
namespace {

// The timecode as ffprobe reads it from the file's streams.
std::string ffprobe_timecode(const std::filesystem::path& file) {
    const CommandResult result = run_command({"ffprobe", "-v", "error", "-select_streams", "v:0",
                                              "-show_entries", "stream_tags=timecode", "-of",
                                              "default=noprint_wrappers=1:nokey=1", file.string()});
    EXPECT_EQ(result.status, 0) << result.output;
    std::string text = result.output;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        text.pop_back();
    }
    return text;
}

void make_clip(const std::filesystem::path& file, const std::string& rate,
               const std::string& timecode) {
    std::vector<std::string> argv = {"-f", "lavfi", "-i",   "testsrc=size=64x48:rate=" + rate,
                                     "-t", "0.3",   "-c:v", "mpeg4"};
    if (!timecode.empty()) {
        argv.insert(argv.end(), {"-timecode", timecode});
    }
    argv.push_back(file.string());
    const CommandResult result = run_ffmpeg(argv);
    ASSERT_EQ(result.status, 0) << result.output;
}

std::string label(const MovTimecode& start) {
    return frame_label(start.frame, start.frames_per_second, start.drop_frame);
}

struct Case {
    const char* rate;
    const char* timecode;
    std::uint32_t frames_per_second;
    bool drop_frame;
};

const Case CASES[] = {
    {"30000/1001", "01:00:05;12", 30, true},  {"30000/1001", "01:00:00:00", 30, false},
    {"60000/1001", "00:59:59;59", 60, true},  {"25", "10:00:00:00", 25, false},
    {"24000/1001", "23:59:59:23", 24, false}, {"50", "00:00:00:00", 50, false},
};

TEST(MovTimecode, MatchesFfprobeOnMovAndMp4) {
    TempDir folder;
    for (const char* extension : {".mov", ".mp4"}) {
        for (const Case& c : CASES) {
            SCOPED_TRACE(std::string(c.timecode) + extension + " at " + c.rate);
            const std::filesystem::path file = folder / (std::string("clip") + extension);
            ASSERT_NO_FATAL_FAILURE(make_clip(file, c.rate, c.timecode));
            ASSERT_EQ(ffprobe_timecode(file), c.timecode);
            const std::optional<MovTimecode> start = mov_start_timecode(file);
            ASSERT_TRUE(start.has_value());
            EXPECT_EQ(start->frames_per_second, c.frames_per_second);
            EXPECT_EQ(start->drop_frame, c.drop_frame);
            EXPECT_EQ(label(*start), c.timecode);
            EXPECT_EQ(mov_start_timecode_of(read_file(file)), start);
        }
    }
}

TEST(MovTimecode, FilesWithoutATimecodeTrackHaveNone) {
    TempDir folder;
    for (const char* name : {"plain.mov", "plain.mp4", "plain.mkv"}) {
        SCOPED_TRACE(name);
        ASSERT_NO_FATAL_FAILURE(make_clip(folder / name, "25", ""));
        EXPECT_EQ(mov_start_timecode(folder / name), std::nullopt);
    }
    // A Matroska file with a timecode tag is no QuickTime file.
    ASSERT_NO_FATAL_FAILURE(make_clip(folder / "tagged.mkv", "25", "10:00:00:00"));
    EXPECT_EQ(mov_start_timecode(folder / "tagged.mkv"), std::nullopt);
    EXPECT_EQ(mov_start_timecode(folder / "absent.mov"), std::nullopt);
    EXPECT_EQ(mov_start_timecode(folder.path()), std::nullopt);
    write_file(folder / "empty.mov", "");
    EXPECT_EQ(mov_start_timecode(folder / "empty.mov"), std::nullopt);
}

TEST(MovTimecode, ACutFileGivesNothingAndNeverAWrongValue) {
    TempDir folder;
    for (const char* name : {"cut.mov", "cut.mp4"}) {
        SCOPED_TRACE(name);
        ASSERT_NO_FATAL_FAILURE(make_clip(folder / name, "30000/1001", "01:00:05;12"));
        const std::string bytes = read_file(folder / name);
        const std::optional<MovTimecode> whole = mov_start_timecode_of(bytes);
        ASSERT_TRUE(whole.has_value());
        for (std::size_t size = 0; size < bytes.size(); ++size) {
            const std::optional<MovTimecode> cut =
                mov_start_timecode_of(std::string_view(bytes).substr(0, size));
            if (cut.has_value()) {
                EXPECT_EQ(*cut, *whole) << "cut at " << size;
            }
        }
        // Cut on disk as well.
        write_file(folder / "short.mov", bytes.substr(0, bytes.size() - 1));
        EXPECT_EQ(mov_start_timecode(folder / "short.mov"), std::nullopt);
    }
}

TEST(MovTimecode, DamagedBytesNeverReadOutside) {
    TempDir folder;
    ASSERT_NO_FATAL_FAILURE(make_clip(folder / "clip.mov", "30000/1001", "01:00:05;12"));
    const std::string original = read_file(folder / "clip.mov");
    std::mt19937 random(20261221);
    std::uniform_int_distribution<std::size_t> where(0, original.size() - 1);
    std::uniform_int_distribution<int> byte(0, 255);
    int found = 0;
    for (int round = 0; round < 3000; ++round) {
        std::string bytes = original;
        const int changes = 1 + round % 8;
        for (int i = 0; i < changes; ++i) {
            bytes[where(random)] = static_cast<char>(byte(random));
        }
        found += mov_start_timecode_of(bytes).has_value() ? 1 : 0;
    }
    // Most single changes fall in the picture data and leave the track readable.
    EXPECT_GT(found, 0);

    // Sizes that lie: larger than the file, 64-bit sizes near 2^64, sizes below
    // a header, a box to the end of the file, and offsets beyond it.
    const std::string box_header_cases[] = {
        std::string("\xff\xff\xff\xff"
                    "ftyp",
                    8),
        std::string("\x00\x00\x00\x01"
                    "moov"
                    "\xff\xff\xff\xff\xff\xff\xff\xff",
                    16),
        std::string("\x00\x00\x00\x01"
                    "moov"
                    "\x00\x00\x00\x00\x00\x00\x00\x08",
                    16),
        std::string("\x00\x00\x00\x04"
                    "moov",
                    8),
        std::string("\x00\x00\x00\x00"
                    "moov"
                    "\x00\x00\x00\x00"
                    "trak",
                    16),
        std::string("\x00\x00\x00\x10"
                    "moov"
                    "\x00\x00\x00\x00"
                    "trak",
                    16),
        std::string("ftyp"),
        std::string(),
    };
    for (const std::string& bytes : box_header_cases) {
        EXPECT_EQ(mov_start_timecode_of(bytes), std::nullopt);
    }
}

} // namespace
} // namespace ormel::test
