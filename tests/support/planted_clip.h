#pragma once

// Clips with delivery faults planted at known frames, made with ffmpeg's own
// sources, lossless so that the planted codes stay exact: for the checks and
// for the command line that reports them.

#include <filesystem>
#include <string>

namespace ormel::test {

// 20 s at 25 fps, 320 × 180:
//   frames   0–24   black, and silence on the sound (0–1 s)
//   frames  75–124  frozen on frame 75
//   frames 150–199  a box at Y = 250, 72 × 48 (6 % of the picture)
//   frames 225–274  a box at Y = 250, 24 × 12 (0.5 %): tolerated
//   frames 300–346  the whole screen white and black at 5 Hz
//   frames 375–424  the same at 2 Hz: not reported
//   frames 460–481  saturated red and a grey of the same luminance at 5 Hz
extern const char* const PLANTED_PICTURE;
// A 1 kHz tone at −20 dBFS after the first second of silence, stereo, 48 kHz.
extern const char* const PLANTED_SOUND;

// Makes `target` from a lavfi picture and sound: H.264 without loss, a key
// frame a second, FLAC, cut to the shorter. Throws std::runtime_error with
// ffmpeg's output when it fails.
void make_lavfi_clip(const std::filesystem::path& target, const std::string& picture,
                     const std::string& sound);

} // namespace ormel::test
