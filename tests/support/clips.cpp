#include "tests/support/clips.h"

#include "tests/support/test_support.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace ormel::test {

namespace {

struct Recipe {
    const char* stem;
    const char* extension;
    const char* rate;
    const char* audio;
    std::vector<std::string> codecs;
};

Recipe recipe(Clip clip) {
    const std::vector<std::string> h264 = {"-c:v",     "libx264", "-preset", "ultrafast",
                                           "-pix_fmt", "yuv420p", "-c:a",    "pcm_s16le"};
    const char* tone = "sine=frequency=1000:sample_rate=48000";
    const char* silence = "anullsrc=sample_rate=48000:channel_layout=stereo";
    switch (clip) {
    case Clip::Mxf2997Tc:
        return {
            "mxf2997tc",
            ".mxf",
            "30000/1001",
            tone,
            {"-c:v", "mpeg2video", "-q:v", "4", "-c:a", "pcm_s16le", "-timecode", "01:00:00;00"}};
    case Clip::Mkv25Tc:
    case Clip::Damaged: {
        Recipe r{"mkv25tc", ".mkv", "25", tone, h264};
        r.codecs.insert(r.codecs.end(), {"-metadata", "timecode=10:00:00:00"});
        return r;
    }
    case Clip::Mp4: {
        Recipe r{"mp4", ".mp4", "25", tone, h264};
        r.codecs.back() = "aac"; // MP4 holds no PCM
        return r;
    }
    case Clip::Silent:
        return {"silent", ".mkv", "25", silence, h264};
    }
    throw std::invalid_argument("unknown clip");
}

std::string length_text(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", std::round(seconds * 1000.0) / 1000.0);
    return text;
}

// A name of this process's own beside `target`, with the same extension so
// that ffmpeg picks the same format.
std::filesystem::path temporary_beside(const std::filesystem::path& target) {
    const auto name =
        target.stem().string() + ".tmp-" + std::to_string(getpid()) + target.extension().string();
    return target.parent_path() / name;
}

void publish(const std::filesystem::path& temporary, const std::filesystem::path& target) {
    // rename replaces atomically: a process running at the same time sees
    // either no clip or a whole one.
    std::error_code error;
    std::filesystem::rename(temporary, target, error);
    if (error) {
        std::filesystem::remove(temporary, error);
        throw std::runtime_error("cannot store clip " + target.string());
    }
}

} // namespace

void make_clip(const std::filesystem::path& target, const std::vector<std::string>& arguments) {
    const auto temporary = temporary_beside(target);
    std::vector<std::string> argv = arguments;
    argv.push_back(temporary.string());
    const CommandResult result = run_ffmpeg(argv);
    if (result.status != 0) {
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        throw std::runtime_error("ffmpeg failed for " + target.string() + ":\n" + result.output);
    }
    publish(temporary, target);
}

std::filesystem::path clip_path(Clip clip, double seconds) {
    const auto folder = binary_dir() / "clips";
    std::filesystem::create_directories(folder);
    const Recipe r = recipe(clip);
    const std::string stem = std::string(r.stem) + "-" + length_text(seconds) + "s";
    if (clip != Clip::Damaged) {
        const auto target = folder / (stem + r.extension);
        if (!std::filesystem::exists(target)) {
            std::vector<std::string> arguments = {
                "-f",  "lavfi",
                "-i",  std::string("testsrc2=size=320x240:rate=") + r.rate,
                "-f",  "lavfi",
                "-i",  r.audio,
                "-t",  length_text(seconds),
                "-ac", "2"};
            arguments.insert(arguments.end(), r.codecs.begin(), r.codecs.end());
            make_clip(target, arguments);
        }
        return target;
    }

    const auto target = folder / (stem + "-damaged" + r.extension);
    if (!std::filesystem::exists(target)) {
        std::string bytes = read_file(clip_path(Clip::Mkv25Tc, seconds));
        bytes.replace(0, std::min<std::size_t>(bytes.size(), 4096),
                      std::min<std::size_t>(bytes.size(), 4096), '\0');
        const auto temporary = temporary_beside(target);
        write_file(temporary, bytes);
        publish(temporary, target);
    }
    return target;
}

} // namespace ormel::test
