#pragma once

// The operating system the program runs on, and its command line.

#include <string>
#include <string_view>
#include <vector>

namespace ormel::platform {

// "Windows" on Windows; elsewhere the kernel's own name ("Linux", "Darwin", ...).
std::string system_name();

// The program is built for Windows; Linux runs it through this layer.
bool supported_system(std::string_view name);

// The process's arguments in UTF-8, the program's own path first. Windows hands
// main() its arguments in the ANSI code page, so there they are read again from
// the wide command line.
std::vector<std::string> command_line_arguments(int argc, char** argv);

// The processors this process may run on (its affinity: taskset, start /affinity,
// a container's CPU set), which may be fewer than the machine has; 0 when the
// system does not say.
unsigned usable_processors();

} // namespace ormel::platform
