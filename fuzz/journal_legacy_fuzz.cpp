// The legacy JSON file, clip.log, with any bytes and no other journal beside it.

#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return ormel::fuzz::read_older_form("clip.log", data, size);
}
