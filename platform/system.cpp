#include "platform/system.h"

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

#ifdef _WIN32
namespace {

std::string to_utf8(const wchar_t* text) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1) {
        return {};
    }
    std::string bytes(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, bytes.data(), size, nullptr, nullptr);
    bytes.resize(static_cast<std::size_t>(size - 1));
    return bytes;
}

} // namespace
#endif

std::vector<std::string> command_line_arguments(int argc, char** argv) {
#ifdef _WIN32
    int count = 0;
    if (LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count); wide != nullptr) {
        std::vector<std::string> arguments;
        for (int i = 0; i < count; ++i) {
            arguments.push_back(to_utf8(wide[i]));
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
