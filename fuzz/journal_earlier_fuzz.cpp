// The earlier "Journal 1" file, clip.txt, with any bytes and no journal file beside
// it: ignored, read, or refused with a reason, never more.

#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return ormel::fuzz::read_older_form("clip.txt", data, size);
}
