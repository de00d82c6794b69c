#pragma once

// Clips whose every frame tells its own number by its grey level, for the tests
// that check that a label and the picture name the same frame: frame n is a flat
// grey of luma 16 + 14 × (n mod 16), 64 × 48, with a 1 kHz stereo tone. Each is
// made once under binary_dir()/clips.

#include <cstdint>
#include <filesystem>
#include <string>

namespace ormel::test {

// The sound runs on 1.5 frames past the last frame, but in MXF.
enum class Container {
    Mp4, // H.264 and AAC
    Mov, // the same in QuickTime
    Mkv, // H.264 and PCM, times kept to the millisecond
    Mxf, // MPEG-2 and PCM of the same length, the drop-frame start declared at 29.97 and 59.94
};

struct FrameRate {
    const char* name; // as the status line writes it
    int numerator;
    int denominator;
    double fps() const { return static_cast<double>(numerator) / denominator; }
};

inline constexpr FrameRate GREY_RATES[] = {
    {"23,976", 24000, 1001}, {"25", 25, 1}, {"29,97", 30000, 1001}, {"59,94", 60000, 1001}};

inline constexpr Container GREY_CONTAINERS[] = {Container::Mp4, Container::Mov, Container::Mkv,
                                                Container::Mxf};

// Frames in every grey clip.
inline constexpr int GREY_CLIP_FRAMES = 72;

std::string container_name(Container container);

// The clip in this container at this rate; throws std::runtime_error when ffmpeg fails.
std::filesystem::path grey_clip(Container container, const FrameRate& rate);

// The grey of a frame as libmpv renders it in RGB (limited range expanded).
int frame_grey(std::int64_t frame);

// The frame number modulo 16 that a rendered grey shows, -1 for none.
int grey_frame(int grey);

} // namespace ormel::test
