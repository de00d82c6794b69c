// ormel.com, the program's face on a console. ormel.exe is a GUI program: cmd.exe and
// PowerShell neither wait for it nor show what it prints, and its exit status is lost.
// Typed as "ormel", this console program is found first (".COM" comes before ".EXE" in
// PATHEXT). The command-line forms (the help, an export, a bad command line) run
// ormel.exe with its output brought here and end with its status; a video, or no
// argument at all, opens the window and returns at once, as a GUI program does.

#ifndef NOMINMAX
#define NOMINMAX
#endif
// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on

#include <string>
#include <string_view>
#include <thread>

namespace {

// The part of the command line after the program's own name, as typed: the rules of
// the first argument are simpler than the others' (no escapes, a quote ends it).
std::wstring_view arguments_after_program(std::wstring_view line) {
    std::size_t end = 0;
    if (!line.empty() && line[0] == L'"') {
        end = line.find(L'"', 1);
        end = end == std::wstring_view::npos ? line.size() : end + 1;
    } else {
        while (end < line.size() && line[end] != L' ' && line[end] != L'\t') {
            ++end;
        }
    }
    return line.substr(end);
}

// The window's forms: no argument, or one that is no option.
bool opens_the_window() {
    int count = 0;
    wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    const bool window = count <= 1 || (count == 2 && arguments[1][0] != L'-');
    LocalFree(arguments);
    return window;
}

std::wstring ormel_exe() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) {
            return L"ormel.exe";
        }
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(path.size() * 2);
    }
    const std::size_t folder_end = path.find_last_of(L"\\/");
    return path.substr(0, folder_end == std::wstring::npos ? 0 : folder_end + 1) + L"ormel.exe";
}

void write_all(HANDLE to, const char* bytes, DWORD size) {
    while (size > 0) {
        DWORD written = 0;
        if (!WriteFile(to, bytes, size, &written, nullptr) || written == 0) {
            return;
        }
        bytes += written;
        size -= written;
    }
}

// How many bytes at the end of `bytes` begin a UTF-8 sequence that is not complete yet.
std::size_t incomplete_tail(const std::string& bytes) {
    for (std::size_t back = 1; back <= 3 && back <= bytes.size(); ++back) {
        const auto c = static_cast<unsigned char>(bytes[bytes.size() - back]);
        if ((c & 0xC0) == 0x80) {
            continue; // a continuation byte: look further back
        }
        const std::size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        return length > back ? back : 0;
    }
    return 0;
}

// Copies what ormel.exe writes (UTF-8) to `to`: as it is to a file or a pipe, as text to
// a console, whose code page then does not matter.
void relay(HANDLE from, HANDLE to) {
    DWORD mode = 0;
    const bool console = GetConsoleMode(to, &mode) != 0;
    std::string pending;
    char chunk[4096];
    DWORD got = 0;
    while (ReadFile(from, chunk, sizeof chunk, &got, nullptr) && got > 0) {
        if (!console) {
            write_all(to, chunk, got);
            continue;
        }
        pending.append(chunk, got);
        const std::size_t ready = pending.size() - incomplete_tail(pending);
        const int units =
            MultiByteToWideChar(CP_UTF8, 0, pending.data(), static_cast<int>(ready), nullptr, 0);
        std::wstring text(static_cast<std::size_t>(units), L'\0');
        MultiByteToWideChar(CP_UTF8, 0, pending.data(), static_cast<int>(ready), text.data(),
                            units);
        DWORD written = 0;
        WriteConsoleW(to, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
        pending.erase(0, ready);
    }
    CloseHandle(from);
}

void complain(const std::wstring& program) {
    const DWORD error = GetLastError();
    wchar_t* text = nullptr;
    FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                       FORMAT_MESSAGE_IGNORE_INSERTS,
                   nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring message =
        L"Impossible de démarrer " + program + L". Réinstallez ORMEL Vidéo Notes.";
    if (text != nullptr) {
        message += L"\r\n";
        message += text;
        LocalFree(text);
    } else {
        message += L"\r\n";
    }
    HANDLE errors = GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode = 0;
    DWORD written = 0;
    if (GetConsoleMode(errors, &mode)) {
        WriteConsoleW(errors, message.data(), static_cast<DWORD>(message.size()), &written,
                      nullptr);
        return;
    }
    const int size = WideCharToMultiByte(
        CP_UTF8, 0, message.data(), static_cast<int>(message.size()), nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, message.data(), static_cast<int>(message.size()), bytes.data(),
                        size, nullptr, nullptr);
    write_all(errors, bytes.data(), static_cast<DWORD>(bytes.size()));
}

} // namespace

int main() {
    const std::wstring program = ormel_exe();
    std::wstring line = L"\"" + program + L"\"";
    line += arguments_after_program(GetCommandLineW());
    PROCESS_INFORMATION process{};

    if (opens_the_window()) {
        // The window outlives this process: it gets none of its handles, standard ones
        // included, so that it never holds open a pipe that the caller reads to its end.
        STARTUPINFOW start{};
        start.cb = sizeof start;
        start.dwFlags = STARTF_USESTDHANDLES;
        if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                            nullptr, &start, &process)) {
            complain(program);
            return 1;
        }
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        return 0;
    }

    // ormel.exe writes into two pipes whose other ends are read here.
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    HANDLE output_read = nullptr;
    HANDLE output_write = nullptr;
    HANDLE errors_read = nullptr;
    HANDLE errors_write = nullptr;
    if (!CreatePipe(&output_read, &output_write, &inheritable, 0) ||
        !CreatePipe(&errors_read, &errors_write, &inheritable, 0)) {
        complain(program);
        return 1;
    }
    SetHandleInformation(output_read, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(errors_read, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW start{};
    start.cb = sizeof start;
    start.dwFlags = STARTF_USESTDHANDLES;
    start.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    start.hStdOutput = output_write;
    start.hStdError = errors_write;
    // In a job that ends with this process: Ctrl+C or a closed console stops an export
    // too, instead of leaving it running unseen.
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    if (job != nullptr) {
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
    }
    if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, CREATE_SUSPENDED,
                        nullptr, nullptr, &start, &process)) {
        complain(program);
        return 1;
    }
    if (job != nullptr) {
        AssignProcessToJobObject(job, process.hProcess);
    }
    ResumeThread(process.hThread);
    CloseHandle(process.hThread);
    // Only the child holds the writing ends now: the reads end when it does.
    CloseHandle(output_write);
    CloseHandle(errors_write);
    std::thread errors(relay, errors_read, GetStdHandle(STD_ERROR_HANDLE));
    relay(output_read, GetStdHandle(STD_OUTPUT_HANDLE));
    errors.join();
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 1;
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hProcess);
    return static_cast<int>(status);
}
