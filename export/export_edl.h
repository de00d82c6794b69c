#pragma once

// The notes as a CMX3600 edit decision list that editing software imports as
// markers: a TITLE line, the FCM line of the clock's counting, then one event a
// note, one frame long at the note's source timecode (its elapsed timecode when
// the file declares none), followed by the clip's name and the note's text as
// comment lines. ASCII punctuation, UTF-8 text, CR LF, every line at most 80 bytes
// (long texts are wrapped into several comment lines).

#include "export/export.h"

#include <cstddef>
#include <string>
#include <vector>

namespace ormel {

inline constexpr std::size_t EDL_LINE_LIMIT = 80;
inline constexpr std::size_t EDL_EVENT_LIMIT = 999;

// Throws ContentError without a usable frame rate (an EDL counts frames) and for
// more notes than the format's three-digit event numbers hold.
std::string edl_bytes(const VideoFacts& video, const std::vector<Note>& notes);

} // namespace ormel
