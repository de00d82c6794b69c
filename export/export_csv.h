#pragma once

// The notes as a table for spreadsheets, as French users open them: UTF-8 with a
// byte order mark, ";" between fields, CR LF between rows, a field quoted when it
// holds a ";", a quote or a line break (a note's own line breaks stay inside its
// field, as LF).

#include "export/export.h"

#include <string>
#include <vector>

namespace ormel {

// One header row, then one row per note in journal order: number (from 1),
// timecode as the clock counts, source timecode (only when the file declares a
// readable one), elapsed time, text.
std::string csv_bytes(const VideoFacts& video, const std::vector<Note>& notes);

} // namespace ormel
