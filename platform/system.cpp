#include "platform/system.h"

#include "platform/text.h"

#ifdef _WIN32
// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on
#else
#include <sys/utsname.h>
#endif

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

} // namespace ormel::platform
