#pragma once

// Pure timecode and duration arithmetic: positions and durations in seconds to
// SMPTE timecode and elapsed-time text, and back for the journal's time marks.

#include <optional>
#include <string>

namespace ormel {

// 30 or 60 when the rate is within ±0.0001 of 30000/1001 or 60000/1001.
std::optional<int> ntsc_nominal_rate(std::optional<double> fps);

// true for HH:MM:SS;FF, false for HH:MM:SS:FF (two or more hour digits, white space
// around ignored, fields not range-tested), absent for anything else.
std::optional<bool> declared_drop_frame(const std::optional<std::string>& source_timecode);

// Drop-frame counting: an NTSC rate and no declared non-drop timecode.
bool uses_drop_frame(std::optional<double> fps, const std::optional<std::string>& source_timecode);

// HH:MM:SS:FF, HH:MM:SS;FF (drop-frame, at an NTSC rate only) or HH:MM:SS:-- without a
// usable rate (absent, not finite or below 1). A negative position counts as 0.
std::string timecode(double seconds, std::optional<double> fps, bool drop_frame = false);

// HH:MM:SS with three to six decimals, to the microsecond (ties to even).
std::string elapsed_time(double seconds);

// The delivery rule: whole seconds (rounded half up) of 17, 32, 47, ...
bool peanut_duration_ok(double seconds);

// Reads a journal time mark "[HH:MM:SS.fff]" (three to six decimals) as seconds, not
// rounded. Throws ContentError "repère temporel invalide" when it does not match, and
// ContentError "repère temporel trop grand" when the hours do not fit a double.
double parse_elapsed_time(const std::string& code);

} // namespace ormel
