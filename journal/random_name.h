#pragma once

// Within the journal library: the random part of a temporary file's name.

#include <string>

namespace ormel {

// A new random (version 4) UUID as 32 lower-case hexadecimal digits. Throws
// platform::SystemError when the system cannot supply random bytes.
std::string uuid_hex();

} // namespace ormel
