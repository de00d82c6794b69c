#pragma once

// The notes as SubRip subtitles, so that any player or editor shows them over the
// picture: UTF-8 with a byte order mark, CR LF. Each note shows from the frame that
// its label names for SRT_SHOW_MILLISECONDS (whole frames), until the next note at
// most, and not past the video's end; cue times are frame starts rounded down to
// the millisecond. Notes in one frame make one subtitle, one note after the other.
// Without a frame rate, times are the notes' own milliseconds.

#include "export/export.h"

#include <string>
#include <vector>

namespace ormel {

inline constexpr long long SRT_SHOW_MILLISECONDS = 4000;

std::string srt_bytes(const VideoFacts& video, const std::vector<Note>& notes);

} // namespace ormel
