#include "platform/system.h"

#include "platform/text.h"

#ifdef _WIN32
// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on
#else
#include <sched.h>
#include <sys/utsname.h>
#endif

#include <bit>
#include <cerrno>
#include <cstdint>

namespace ormel::platform {

std::string system_name() {
#ifdef _WIN32
    return "Windows";
#else
    utsname names{};
    if (uname(&names) != 0) {
        return {};
    }
    return names.sysname;
#endif
}

bool supported_system(std::string_view name) {
    return name == "Windows" || name == "Linux";
}

std::vector<std::string> command_line_arguments(int argc, char** argv) {
#ifdef _WIN32
    int count = 0;
    if (LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count); wide != nullptr) {
        std::vector<std::string> arguments;
        for (int i = 0; i < count; ++i) {
            arguments.push_back(utf8_from_wide(wide[i]));
        }
        LocalFree(wide);
        return arguments;
    }
#endif
    std::vector<std::string> arguments;
    for (int i = 0; i < argc; ++i) {
        arguments.emplace_back(argv[i]);
    }
    return arguments;
}

unsigned usable_processors() {
#ifdef _WIN32
    DWORD_PTR process_mask = 0;
    DWORD_PTR system_mask = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process_mask, &system_mask) == 0) {
        return 0;
    }
    // One processor group's mask: a process spread over several groups reads 0 here.
    return static_cast<unsigned>(std::popcount(static_cast<std::uint64_t>(process_mask)));
#else
    // The calling thread's set, which is the process's unless a thread changed its
    // own. Sized for the kernel's processors, which may exceed CPU_SETSIZE.
    for (int processors = CPU_SETSIZE; processors <= (1 << 20); processors *= 2) {
        cpu_set_t* set = CPU_ALLOC(static_cast<std::size_t>(processors));
        if (set == nullptr) {
            return 0;
        }
        const std::size_t bytes = CPU_ALLOC_SIZE(static_cast<std::size_t>(processors));
        const int got = sched_getaffinity(0, bytes, set);
        const int count = got == 0 ? CPU_COUNT_S(bytes, set) : 0;
        CPU_FREE(set);
        if (got == 0) {
            return static_cast<unsigned>(count);
        }
        if (errno != EINVAL) {
            return 0;
        }
    }
    return 0;
#endif
}

} // namespace ormel::platform
