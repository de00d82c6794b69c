// A journal's time mark, any text: a position or "repère temporel invalide"; a
// position below fuzz::EXACT_POSITIONS, rounded to six decimals, is written and read
// back the same, and one beyond is refused by the ordering.

#include "fuzz/fuzz_support.h"
#include "journal/errors.h"
#include "journal/timecode.h"

#include <cmath>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace ormel;
    const std::string text(reinterpret_cast<const char*>(data), size);
    double seconds = 0.0;
    try {
        seconds = parse_elapsed_time(text);
    } catch (const ContentError&) {
        return 0;
    }
    if (!std::isfinite(seconds) || seconds < 0) {
        fuzz::broken("a time mark read as a negative or infinite position");
    }
    double rounded = 0.0;
    try {
        rounded = Journal::order_notes({Note(seconds, "x")}).at(0).seconds;
    } catch (const ContentError&) {
        if (seconds < fuzz::EXACT_POSITIONS - 1e-6) {
            fuzz::broken("a position that a time mark carries is refused");
        }
        return 0;
    }
    const std::string written = "[" + elapsed_time(rounded) + "]";
    double again = 0.0;
    try {
        again = parse_elapsed_time(written);
    } catch (const ContentError&) {
        fuzz::broken("a written time mark does not read back");
    }
    if (Journal::order_notes({Note(again, "x")}).at(0).seconds != rounded) {
        fuzz::broken("a written time mark reads back as another position");
    }
    return 0;
}
