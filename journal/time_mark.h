#pragma once

// Within the journal library: the time-mark reader and writer without a string to
// build first.

#include <cstddef>
#include <string_view>

namespace ormel {

// Room for the longest elapsed_time text: 2^64 microseconds have ten digits of hours.
inline constexpr std::size_t ELAPSED_TIME_CAPACITY = 32;

// parse_elapsed_time (journal/timecode.h) on a view of the mark.
double parse_time_mark(std::string_view code);

// elapsed_time (journal/timecode.h) written at `out`; returns the end.
char* put_elapsed_time(char* out, double seconds);

} // namespace ormel
