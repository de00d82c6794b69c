#pragma once

// Within the journal library: the time-mark reader and writer without a string to
// build first.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace ormel {

// Room for the longest elapsed_time text: 2^64 microseconds have ten digits of hours.
inline constexpr std::size_t ELAPSED_TIME_CAPACITY = 32;

// Positions are doubles: from 2^53 microseconds on, not every microsecond has one, and
// a position could not be written and read back as itself.
inline constexpr std::uint64_t MICROSECOND_LIMIT = std::uint64_t{1} << 53;

// From here on, positions are far beyond any that a journal holds.
inline constexpr double MICROS_SATURATE_SECONDS = 1e13;

// The position in microseconds: the digits of the position formatted with six decimals,
// which rounds its exact value to the nearest, ties to even. The one rounding of the
// journal's positions: every time mark written, every position kept. 0 for a negative
// position or NaN, 2^64 - 1 from MICROS_SATURATE_SECONDS on.
std::uint64_t exact_micros(double seconds);

// parse_elapsed_time (journal/timecode.h) on a view of the mark.
double parse_time_mark(std::string_view code);

// elapsed_time (journal/timecode.h) written at `out`; returns the end.
char* put_elapsed_time(char* out, double seconds);

} // namespace ormel
