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

// The position in microseconds, exactly rounded to the nearest (ties to even); 0 for a
// negative position or NaN, 2^64 - 1 from there on.
std::uint64_t exact_micros(double seconds);

// parse_elapsed_time (journal/timecode.h) on a view of the mark.
double parse_time_mark(std::string_view code);

// elapsed_time (journal/timecode.h) written at `out`; returns the end.
char* put_elapsed_time(char* out, double seconds);

} // namespace ormel
