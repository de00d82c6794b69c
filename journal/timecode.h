#pragma once

// Pure timecode and duration arithmetic: positions and durations in seconds to
// SMPTE timecode and elapsed-time text, and back for the journal's time marks.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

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

// The frames of one timecode second at a usable rate: 30 or 60 at the NTSC rates,
// otherwise the rate rounded (ties to even); 0 without a usable rate.
std::uint64_t nominal_rate(std::optional<double> fps);

// The frame that timecode() shows for this position (0 without a usable rate).
std::uint64_t frame_of_position(double seconds, std::optional<double> fps);

// The label of a frame count at this nominal rate: HH:MM:SS:FF, or HH:MM:SS;FF renumbered
// drop-frame when asked for at 30 or 60.
std::string frame_label(std::uint64_t frames, std::uint64_t nominal, bool drop_frame);

// HH:MM:SS with three to six decimals, to the microsecond (ties to even).
std::string elapsed_time(double seconds);

// The total duration as the window shows it: whole seconds (rounded half up) as
// HH:MM:SS, the exact elapsed time below one second, "--:--:--" when unknown.
std::string total_duration_label(double duration);

// The delivery rule: whole seconds (rounded half up) of 17, 32, 47, ...
bool peanut_duration_ok(double seconds);

// Reads a journal time mark "[HH:MM:SS.fff]" (three to six decimals) as seconds, not
// rounded. Throws ContentError "repère temporel invalide" when it does not match, and
// ContentError "repère temporel trop grand" when the hours do not fit a double.
double parse_elapsed_time(const std::string& code);

// The inverse of timecode(): the frame that a label HH:MM:SS:FF (or HH:MM:SS;FF, hours
// of one digit or more) names at this rate and counting mode, whichever separator is
// typed before the frames. Throws ContentError with a French reason: not such a label,
// no usable rate, minutes, seconds or frames out of range, or a drop-frame label that
// the counting skips (00:01:00;00 at 29.97).
std::int64_t frame_of_timecode(std::string_view label, std::optional<double> fps, bool drop_frame);

// The start of a frame in seconds at this rate: timecode() of it names that frame.
// Throws ContentError without a usable rate.
double frame_start(std::int64_t frame, std::optional<double> fps);

// Where an exact seek goes to show the frame that timecode() names for this position:
// that frame's start (libmpv's exact seek drops every frame that starts before its
// target, so a position between two frame starts would show the later frame). The
// position itself without a usable rate.
double frame_seek_position(double seconds, std::optional<double> fps);

// The start of the frame whose time, as its container stores it, a player reports as
// `seconds`: containers that keep milliseconds (Matroska) store a frame's time up to
// half a millisecond before its exact start. The time itself without a usable rate.
double stored_frame_start(double seconds, std::optional<double> fps);

// The last frame of a video `duration` seconds long: the last one that starts before
// the end. Absent without a usable rate or a duration.
std::optional<std::int64_t> last_frame(double duration, std::optional<double> fps);

// What a reviewer may type to go somewhere, as a position in seconds: a timecode label
// as the clock shows it, an elapsed time HH:MM:SS.fff (one to six decimals, a comma or a
// point), or a whole number of frames. White space around is ignored. Throws
// ContentError with a French reason.
double position_of_typed_time(std::string_view text, std::optional<double> fps, bool drop_frame);

} // namespace ormel
