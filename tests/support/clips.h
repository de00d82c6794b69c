#pragma once

// Short video clips made with ffmpeg for the tests: 320×240 test pattern with a
// 1 kHz stereo tone (or silence). Each is made once and kept under
// binary_dir()/clips; test processes running at once may ask for the same one.

#include <filesystem>
#include <string>
#include <vector>

namespace ormel::test {

enum class Clip {
    Mxf2997Tc, // MPEG-2 in MXF at 30000/1001 fps, timecode 01:00:00;00 (drop-frame)
    Mkv25Tc,   // H.264 in Matroska at 25 fps, global timecode tag 10:00:00:00
    Mp4,       // H.264 in MP4 at 25 fps, no timecode
    Silent,    // as Mkv25Tc but with silent audio
    Damaged,   // Mkv25Tc whose first 4 KiB are zeros: no demuxer recognises it
};

// Path of the clip, `seconds` long (rounded to milliseconds), made first when
// needed. Throws std::runtime_error when ffmpeg fails.
std::filesystem::path clip_path(Clip clip, double seconds = 2.0);

// Makes `target` with ffmpeg (run_ffmpeg) from `arguments`, its inputs, filters
// and codecs: written to a name of this process's own beside it, then renamed
// into place, so that test processes making the same clip at once see either no
// clip or a whole one. Throws std::runtime_error with ffmpeg's output when it
// fails.
void make_clip(const std::filesystem::path& target, const std::vector<std::string>& arguments);

} // namespace ormel::test
