#pragma once

// Clips with delivery faults planted at known frames, made with ffmpeg, for the
// tests of the checks, of the verdict and of the window.

#include <filesystem>
#include <string>

namespace ormel::test {

// 20 s at 25 fps, 320 × 180, lossless, so that the planted codes stay exact:
//   frames   0–24   black, and silence on the sound (0–1 s)
//   frames  75–124  frozen on frame 75
//   frames 150–199  a box at Y = 250, 72 × 48 (6 % of the picture)
//   frames 225–274  a box at Y = 250, 24 × 12 (0.5 %): tolerated
//   frames 300–346  the whole screen white and black at 5 Hz
//   frames 375–424  the same at 2 Hz: not reported
//   frames 460–481  saturated red and a grey of the same luminance at 5 Hz
extern const char* const PLANTED_PICTURE;
extern const char* const PLANTED_SOUND;

// An H.264 (lossless) and FLAC Matroska file of these lavfi sources; throws
// std::runtime_error with ffmpeg's output when it fails.
void make_clip(const std::filesystem::path& target, const std::string& picture,
               const std::string& sound);

} // namespace ormel::test
