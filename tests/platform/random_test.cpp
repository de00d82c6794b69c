// Random bytes from the system's source; built for Linux and for the Windows
// half under Wine alike.

#include "platform/random.h"

#include <array>
#include <gtest/gtest.h>
#include <vector>

namespace ormel::platform {
namespace {

TEST(RandomBytes, FillsTheWholeBufferAndNeverRepeats) {
    std::array<unsigned char, 16> a{};
    std::array<unsigned char, 16> b{};
    random_bytes(a);
    random_bytes(b);
    EXPECT_NE(a, b);
    // In 4096 bytes each value turns up about 16 times; a zero-filled tail would not.
    std::vector<unsigned char> many(4096, 0);
    random_bytes(many);
    std::array<int, 256> seen{};
    for (const unsigned char byte : many) {
        ++seen[byte];
    }
    EXPECT_LT(seen[0], 64);
}

} // namespace
} // namespace ormel::platform
