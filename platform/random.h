#pragma once

// Random bytes from the operating system's cryptographic source.

#include <cstddef>
#include <span>

namespace ormel::platform {

// Fills `bytes`; throws SystemError when the system cannot supply them.
void random_bytes(std::span<unsigned char> bytes);

} // namespace ormel::platform
