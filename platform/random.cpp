#include "platform/random.h"

#include "platform/system_error.h"

#ifdef _WIN32
// clang-format off
#include <windows.h>
#include <bcrypt.h>
// clang-format on
#else
#include <cerrno>
#include <sys/random.h>
#endif

#include <algorithm>

namespace ormel::platform {

void random_bytes(std::span<unsigned char> bytes) {
#ifdef _WIN32
    const NTSTATUS status = BCryptGenRandom(nullptr, bytes.data(), static_cast<ULONG>(bytes.size()),
                                            BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (!BCRYPT_SUCCESS(status)) {
        throw SystemError("BCryptGenRandom: erreur " + std::to_string(status),
                          std::error_code(static_cast<int>(status), std::system_category()));
    }
#else
    std::size_t done = 0;
    while (done < bytes.size()) {
        // Blocks only until the kernel's pool is first initialised, early in boot.
        const ssize_t got = getrandom(bytes.data() + done, bytes.size() - done, 0);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw last_error("getrandom");
        }
        done += static_cast<std::size_t>(got);
    }
#endif
}

} // namespace ormel::platform
