#pragma once

// The start timecode of a QuickTime or MP4 file, from the first sample of its
// timecode track ('tmcd'), which libmpv does not report. Plain C++: it reads
// only the boxes on the way to that sample and trusts none of their sizes.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace ormel {

struct MovTimecode {
    std::uint32_t frame = 0;             // the first sample: frames since 00:00:00:00
    std::uint32_t frames_per_second = 0; // the track's frames of one timecode second
    bool drop_frame = false;             // the sample description's drop-frame flag
    friend bool operator==(const MovTimecode&, const MovTimecode&) = default;
};

// The file's first timecode track, or absent when the file is not ISO BMFF, has
// no such track, or the track cannot be read (damaged, truncated, cut short).
std::optional<MovTimecode> mov_start_timecode(const std::filesystem::path& file);

// The same over bytes already in memory (the whole file).
std::optional<MovTimecode> mov_start_timecode_of(std::string_view bytes);

} // namespace ormel
