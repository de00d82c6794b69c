// The second process of the Windows tests. Commands (paths in UTF-8):
//   hold LOCK        takes the journal lock, says "held", keeps it until its input closes
//   commit JOURNAL LINE   one commit of LINE on JOURNAL, says "ok" or the failure
//   open FILE all|read    opens FILE for reading, sharing it as said, says "open", keeps
//                    it open until its input closes
//   load             loads libmpv as the program does, says "loaded NAME" (and what
//                    ormel_dependent_value gives, when the library has it) or the failure
//   args ...         says each of its arguments, one a line
// A failure reads "busy: MESSAGE" for a busy lock, otherwise "error: MESSAGE".

#include "platform/journal_lock.h"
#include "platform/library.h"
#include "platform/system.h"
#include "platform/system_error.h"
#include "tests/windows/windows_support.h"

#include <cstdio>
#include <fcntl.h>
#include <io.h>
#include <string>
#include <vector>
#include <windows.h>

namespace {

using namespace ormel;

void say(const std::string& text) {
    const std::string line = text + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

void wait_for_end_of_input() {
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    char byte = 0;
    DWORD got = 0;
    while (ReadFile(input, &byte, 1, &got, nullptr) && got > 0) {
    }
}

int run(const std::vector<std::string>& args) {
    const std::string command = args.size() > 1 ? args[1] : "";
    if (command == "hold" && args.size() == 3) {
        const platform::JournalLock lock(platform::path_from_utf8(args[2]));
        say("held");
        wait_for_end_of_input();
        return 0;
    }
    if (command == "commit" && args.size() == 4) {
        wintest::commit_line(platform::path_from_utf8(args[2]), args[3]);
        say("ok");
        return 0;
    }
    if (command == "open" && args.size() == 4) {
        const DWORD share = args[3] == "all"
                                ? FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE
                                : FILE_SHARE_READ;
        const std::filesystem::path path = platform::path_from_utf8(args[2]);
        HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            throw platform::last_error(path);
        }
        say("open");
        wait_for_end_of_input();
        CloseHandle(file);
        return 0;
    }
    if (command == "load" && args.size() == 2) {
        const platform::Library library = platform::load_library(platform::libmpv_search());
        say("loaded " + library.file_name());
        // The test DLL that needs another DLL answers through it.
        using Value = int (*)();
        if (const auto value = reinterpret_cast<Value>(library.resolve("ormel_dependent_value"))) {
            say(std::to_string(value()));
        }
        return 0;
    }
    if (command == "args") {
        for (std::size_t i = 2; i < args.size(); ++i) {
            say(args[i]);
        }
        return 0;
    }
    say("error: usage");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    // Line ends go out as written: the tests read LF, not CR LF.
    _setmode(_fileno(stdout), _O_BINARY);
    try {
        return run(platform::command_line_arguments(argc, argv));
    } catch (const platform::SystemError& error) {
        say((error.failure() == platform::Failure::busy ? "busy: " : "error: ") +
            std::string(error.what()));
    } catch (const std::exception& error) {
        say("error: " + std::string(error.what()));
    }
    return 1;
}
