// The legacy JSON file, clip.log, with any bytes and no other journal beside it.

#include "fuzz/fuzz_support.h"
#include "journal/errors.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace ormel;
    const Journal journal(fuzz::folder() / "clip.mp4");
    fuzz::write_bytes(fuzz::folder() / "clip.log", data, size);
    try {
        fuzz::check_ordered(journal.read());
    } catch (const ContentError&) {
    }
    if (std::filesystem::exists(journal.path())) {
        fuzz::broken("reading wrote a journal file");
    }
    return 0;
}
