// Prints the processors this process may run on, for system_test to start under
// taskset.
#include "platform/system.h"

#include <cstdio>

int main() {
    std::printf("%u\n", ormel::platform::usable_processors());
    return 0;
}
