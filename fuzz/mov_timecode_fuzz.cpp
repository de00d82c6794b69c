// Any bytes as a QuickTime or MP4 file: the start timecode's reader never reads
// outside them, never loops for long, and gives a rate whenever it gives a value.

#include "engine/mov_timecode.h"
#include "fuzz/fuzz_support.h"

#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::optional<ormel::MovTimecode> start =
        ormel::mov_start_timecode_of(std::string_view(reinterpret_cast<const char*>(data), size));
    if (start && start->frames_per_second == 0) {
        ormel::fuzz::broken("a timecode without frames per second");
    }
    return 0;
}
