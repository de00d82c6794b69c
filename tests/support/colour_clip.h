#pragma once

// A clip whose seconds each have one known colour, for tests that look at the
// pictures rendered from it: red, then green, then blue, then white, a second each,
// H.264 in Matroska (or MPEG-2 in MXF at 29.97 with a drop-frame timecode).

#include <array>
#include <filesystem>

namespace ormel::test {

struct Colour {
    int red, green, blue;
};

inline constexpr std::array<Colour, 4> CLIP_COLOURS = {
    {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}}};

enum class ColourClip {
    Mkv25,     // 25 fps, 320 × 240, global timecode tag 10:00:00:00
    Mxf2997Df, // 30000/1001 fps, 320 × 240, timecode 01:00:00;00
    Mkv1080,   // 25 fps, 1920 × 1080, no timecode, a key frame every 10 s
};

// Made once under binary_dir()/clips, each colour `seconds_each` long.
std::filesystem::path colour_clip(ColourClip clip, double seconds_each = 1.0);

// Whether two colours differ by at most `tolerance` on every channel.
bool near(const Colour& a, const Colour& b, int tolerance = 24);

} // namespace ormel::test
