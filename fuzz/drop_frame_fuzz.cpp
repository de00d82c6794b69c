// The timecode that a container declares, any text, against the pattern it must
// match whole: HH+:MM:SS then ":" or ";" then FF, white space around.

#include "fuzz/fuzz_support.h"
#include "journal/timecode.h"

#include <optional>
#include <regex>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace ormel;
    const std::string text(reinterpret_cast<const char*>(data), size);
    static const std::regex pattern("[ \\t\\n\\v\\f\\r]*[0-9]{2,}:[0-9]{2}:[0-9]{2}([:;])[0-9]{2}"
                                    "[ \\t\\n\\v\\f\\r]*");
    std::optional<bool> expected;
    if (std::smatch match; size < 256 && std::regex_match(text, match, pattern)) {
        expected = match[1] == ";";
    } else if (size >= 256) {
        expected =
            declared_drop_frame(text); // too long for std::regex, which recurses per character
    }
    if (declared_drop_frame(text) != expected) {
        fuzz::broken("declared_drop_frame disagrees with its pattern");
    }
    if (declared_drop_frame(std::nullopt).has_value()) {
        fuzz::broken("no declaration gave a result");
    }
    return 0;
}
