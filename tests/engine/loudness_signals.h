#pragma once

// Test signals for the loudness measurement, written by ffmpeg from
// expressions: the EBU Tech 3341 and 3342 cases (sines at given levels, in
// sequences, on stereo and multichannel layouts) and real-looking clips.

#include "engine/loudness.h"

#include <filesystem>
#include <string>
#include <vector>

namespace ormel::test {

// One stretch of a stereo 1 kHz sine: its level in dBFS (the sine's peak) and
// its length in seconds.
struct Stretch {
    double dbfs;
    double seconds;
};

// The aevalsrc expression of a 1 kHz sine going through the stretches, one after
// another, and repeated `times`.
std::string sine_sequence(const std::vector<Stretch>& stretches, int times = 1);

// Writes a float WAV (48 kHz unless told) from one aevalsrc expression per
// channel, on the given ffmpeg channel layout ("mono", "stereo", "5.0", "5.1"),
// `seconds` long.
void write_signal(const std::filesystem::path& target, const std::vector<std::string>& channels,
                  const std::string& layout, double seconds, int rate = 48000);

// A short film: a test picture at 25 fps and, when `sound` is not empty, that
// aevalsrc expression on both channels of a stereo track (FLAC, in Matroska).
void write_clip(const std::filesystem::path& target, const std::string& sound, double seconds);

// The measurement of a file to its end, polled as the window polls it; throws
// when it does not end within a generous time.
LoudnessMeasurement::State measure(const std::filesystem::path& file, Loudness& result);

} // namespace ormel::test
