#include "tests/windows/windows_support.h"

#include "platform/files.h"
#include "platform/journal_lock.h"
#include "platform/library.h"
#include "platform/random.h"
#include "platform/system_error.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <stdexcept>
#include <windows.h>

namespace ormel::wintest {

namespace fs = std::filesystem;

std::wstring wide(const std::string& utf8) {
    if (utf8.empty()) {
        return {};
    }
    const int size = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(),
                                         static_cast<int>(utf8.size()), nullptr, 0);
    if (size <= 0) {
        throw std::runtime_error("invalid UTF-8: " + utf8);
    }
    std::wstring text(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()),
                        text.data(), size);
    return text;
}

std::string utf8(const std::wstring& wide) {
    if (wide.empty()) {
        return {};
    }
    const int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                         nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(), size,
                        nullptr, nullptr);
    return text;
}

std::string system_text(std::uint32_t code) {
    wchar_t* buffer = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text;
    if (length > 0 && buffer != nullptr) {
        text.assign(buffer, length);
    }
    if (buffer != nullptr) {
        LocalFree(buffer);
    }
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ')) {
        text.pop_back();
    }
    return utf8(text);
}

fs::path new_temp_folder() {
    std::array<wchar_t, MAX_PATH + 1> temp{};
    const DWORD length = GetTempPathW(static_cast<DWORD>(temp.size()), temp.data());
    if (length == 0 || length > temp.size()) {
        throw std::runtime_error("GetTempPathW failed");
    }
    std::array<unsigned char, 8> bytes{};
    platform::random_bytes(bytes);
    std::wstring name = L"ormel-essai-été-";
    for (const unsigned char byte : bytes) {
        name += L"0123456789abcdef"[byte >> 4];
        name += L"0123456789abcdef"[byte & 15];
    }
    fs::path path = fs::path(std::wstring(temp.data(), length)) / name;
    if (!CreateDirectoryW(path.c_str(), nullptr)) {
        throw std::runtime_error("CreateDirectoryW failed: " + platform::utf8_path(path));
    }
    return path;
}

TempDir::TempDir() : path_(new_temp_folder()) {}

TempDir::~TempDir() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

fs::path TempDir::operator/(const std::string& name) const {
    return path_ / platform::path_from_utf8(name);
}

std::string read_bytes(const fs::path& path) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        throw std::runtime_error("cannot read " + platform::utf8_path(path));
    }
    std::string bytes;
    std::array<char, 65536> chunk{};
    DWORD got = 0;
    while (ReadFile(file, chunk.data(), static_cast<DWORD>(chunk.size()), &got, nullptr) &&
           got > 0) {
        bytes.append(chunk.data(), got);
    }
    CloseHandle(file);
    return bytes;
}

void write_bytes(const fs::path& path, const std::string& bytes) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        throw std::runtime_error("cannot write " + platform::utf8_path(path));
    }
    DWORD written = 0;
    const BOOL ok =
        WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
    if (!ok || written != bytes.size()) {
        throw std::runtime_error("cannot write " + platform::utf8_path(path));
    }
}

std::vector<std::wstring> entries(const fs::path& folder) {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found{};
    HANDLE search = FindFirstFileW((folder / L"*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        return names;
    }
    do {
        const std::wstring name = found.cFileName;
        if (name != L"." && name != L"..") {
            names.push_back(name);
        }
    } while (FindNextFileW(search, &found));
    FindClose(search);
    std::sort(names.begin(), names.end());
    return names;
}

ScopedEnv::ScopedEnv(const std::wstring& name, const std::optional<std::wstring>& value)
    : name_(name) {
    if (const wchar_t* old = _wgetenv(name.c_str()); old != nullptr) {
        old_ = old;
    }
    set(value);
}

ScopedEnv::~ScopedEnv() {
    set(old_);
}

void ScopedEnv::set(const std::optional<std::wstring>& value) {
    // The C runtime keeps a copy of its own, which _wgetenv reads; it cannot hold an
    // empty value, but the process's environment, which children inherit, can.
    _wputenv_s(name_.c_str(), value ? value->c_str() : L"");
    SetEnvironmentVariableW(name_.c_str(), value ? value->c_str() : nullptr);
}

ScopedCurrentFolder::ScopedCurrentFolder(const fs::path& folder) : old_(fs::current_path()) {
    fs::current_path(folder);
}

ScopedCurrentFolder::~ScopedCurrentFolder() {
    std::error_code ignored;
    fs::current_path(old_, ignored);
}

fs::path tool_path() {
    return platform::executable_folder() / L"windows_tool.exe";
}

fs::path test_dll(const std::string& name) {
    return platform::executable_folder() / L"dlls" / platform::path_from_utf8(name);
}

std::wstring quote_argument(const std::wstring& argument) {
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        return argument;
    }
    std::wstring quoted = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are literal unless a quote follows them.
        quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(backslashes * 2, L'\\');
    quoted += L'"';
    return quoted;
}

Child::Child(const fs::path& program, const std::vector<std::string>& arguments) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE child_input = nullptr;
    HANDLE child_output = nullptr;
    HANDLE input = nullptr;
    HANDLE output = nullptr;
    if (!CreatePipe(&child_input, &input, &inherit, 0) ||
        !CreatePipe(&output, &child_output, &inherit, 0)) {
        throw std::runtime_error("CreatePipe failed");
    }
    // Our ends stay in this process.
    SetHandleInformation(input, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(output, HANDLE_FLAG_INHERIT, 0);

    std::wstring command_line = quote_argument(program.wstring());
    for (const std::string& argument : arguments) {
        command_line += L' ';
        command_line += quote_argument(wide(argument));
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = child_input;
    startup.hStdOutput = child_output;
    startup.hStdError = child_output;
    PROCESS_INFORMATION info{};
    const BOOL started = CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr,
                                        TRUE, 0, nullptr, nullptr, &startup, &info);
    CloseHandle(child_input);
    CloseHandle(child_output);
    if (!started) {
        CloseHandle(input);
        CloseHandle(output);
        throw std::runtime_error("CreateProcessW failed: " + platform::utf8_path(program));
    }
    CloseHandle(info.hThread);
    process_ = info.hProcess;
    input_ = input;
    output_ = output;
}

Child::~Child() {
    if (process_ != nullptr && WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) {
        terminate();
    }
    close_input();
    CloseHandle(output_);
    CloseHandle(process_);
}

std::optional<std::string> Child::read_line() {
    std::string line;
    for (;;) {
        char c = 0;
        DWORD got = 0;
        if (!ReadFile(output_, &c, 1, &got, nullptr) || got == 0) {
            if (line.empty()) {
                return std::nullopt;
            }
            return line;
        }
        if (c == '\n') {
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            return line;
        }
        line += c;
    }
}

std::string Child::read_rest() {
    std::string rest;
    std::array<char, 4096> chunk{};
    DWORD got = 0;
    while (ReadFile(output_, chunk.data(), static_cast<DWORD>(chunk.size()), &got, nullptr) &&
           got > 0) {
        rest.append(chunk.data(), got);
    }
    return rest;
}

void Child::close_input() {
    if (input_ != nullptr) {
        CloseHandle(input_);
        input_ = nullptr;
    }
}

std::uint32_t Child::wait() {
    WaitForSingleObject(process_, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process_, &code);
    return code;
}

void Child::terminate() {
    TerminateProcess(process_, 99);
    WaitForSingleObject(process_, INFINITE);
}

void commit_line(const fs::path& journal, const std::string& line) {
    const fs::path lock_path = fs::path(journal).concat(L".lock");
    const platform::JournalLock lock(lock_path);
    std::string bytes;
    try {
        bytes = platform::read_file(journal);
    } catch (const platform::SystemError& error) {
        if (error.failure() != platform::Failure::not_found) {
            throw;
        }
    }
    bytes += line + "\r\n";
    std::array<unsigned char, 16> random{};
    platform::random_bytes(random);
    std::wstring hex;
    for (const unsigned char byte : random) {
        hex += L"0123456789abcdef"[byte >> 4];
        hex += L"0123456789abcdef"[byte & 15];
    }
    const fs::path temporary =
        journal.parent_path() / (L"." + journal.filename().wstring() + L"." + hex + L".tmp");
    platform::replace_file(journal, bytes, temporary);
}

} // namespace ormel::wintest
