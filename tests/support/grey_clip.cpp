#include "tests/support/grey_clip.h"

#include "tests/support/clips.h"
#include "tests/support/test_support.h"

#include <cmath>
#include <cstdio>
#include <vector>

namespace ormel::test {

namespace {

// One grey step of luma, and what it becomes in RGB (255 / 219 of it).
constexpr int LUMA_STEP = 14;
constexpr double RGB_STEP = LUMA_STEP * 255.0 / 219.0;

std::string seconds_text(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6f", seconds);
    return text;
}

} // namespace

std::string container_name(Container container) {
    switch (container) {
    case Container::Mp4:
        return "mp4";
    case Container::Mov:
        return "mov";
    case Container::Mkv:
        return "mkv";
    case Container::Mxf:
        return "mxf";
    }
    return "";
}

std::filesystem::path grey_clip(Container container, const FrameRate& rate) {
    const std::string extension = container_name(container);
    const auto folder = binary_dir() / "clips";
    std::filesystem::create_directories(folder);
    const std::string stem = "grey-" + std::to_string(rate.numerator) + "-" +
                             std::to_string(rate.denominator) + "-" +
                             std::to_string(GREY_CLIP_FRAMES);
    const auto target = folder / (stem + "." + extension);
    if (std::filesystem::exists(target)) {
        return target;
    }
    const std::string r = std::to_string(rate.numerator) + "/" + std::to_string(rate.denominator);
    const double video_seconds = GREY_CLIP_FRAMES / rate.fps();
    // Sound that runs on past the last frame, as in many deliveries, but in MXF.
    const double sound_seconds =
        container == Container::Mxf ? video_seconds : video_seconds + 1.5 / rate.fps();
    // Lengths rather than a count of frames: a count would end the sound with the
    // pictures.
    std::vector<std::string> argv = {
        "-f",
        "lavfi",
        "-i",
        "color=black:size=64x48:rate=" + r + ":duration=" + seconds_text(video_seconds) +
            ",format=yuv420p,geq=lum='16+" + std::to_string(LUMA_STEP) +
            "*mod(N\\,16)':cb=128:cr=128",
        "-f",
        "lavfi",
        "-i",
        "sine=frequency=1000:sample_rate=48000:duration=" + seconds_text(sound_seconds),
        "-ac",
        "2"};
    if (container == Container::Mxf) {
        // No B-frames: ffmpeg's MXF would lose the last ones.
        argv.insert(argv.end(),
                    {"-c:v", "mpeg2video", "-q:v", "2", "-bf", "0", "-c:a", "pcm_s16le"});
        if (rate.denominator == 1001 && rate.numerator != 24000) {
            // ffmpeg's MXF declares a non-drop start unless told otherwise.
            argv.insert(argv.end(), {"-timecode", "00:00:00;00"});
        }
    } else {
        argv.insert(argv.end(), {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p",
                                 "-c:a", container == Container::Mkv ? "pcm_s16le" : "aac"});
    }
    make_clip(target, argv);
    return target;
}

int frame_grey(std::int64_t frame) {
    return static_cast<int>(std::lround(RGB_STEP * static_cast<double>(frame % 16)));
}

int grey_frame(int grey) {
    const long step = std::lround(grey / RGB_STEP);
    if (step < 0 || step > 15 || std::abs(grey - frame_grey(step)) > 5) {
        return -1;
    }
    return static_cast<int>(step);
}

} // namespace ormel::test
