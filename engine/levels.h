#pragma once

// The stereo peak levels that the player measures and the meter shows.

#include <optional>
#include <utility>

namespace ormel {

// (left, right) peaks in dBFS; a level is absent when it is not known.
using Levels = std::pair<std::optional<double>, std::optional<double>>;

} // namespace ormel
