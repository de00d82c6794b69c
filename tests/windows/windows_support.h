#pragma once

// Helpers for the Windows tests: wide texts, temporary folders, files, the
// environment, and a second process to hold locks and files.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace ormel::wintest {

std::wstring wide(const std::string& utf8);
std::string utf8(const std::wstring& wide);

// The system's text for an error code, as FormatMessageW gives it, less its line end.
std::string system_text(std::uint32_t code);

// A new folder in the user's temporary folder. Its name holds accents, so that every
// path of a test goes through UTF-16.
std::filesystem::path new_temp_folder();

// A new_temp_folder(), removed with its contents.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    // `name` is UTF-8.
    std::filesystem::path operator/(const std::string& name) const;

private:
    std::filesystem::path path_;
};

// Whole files through CreateFileW, so that no narrow code page is involved.
std::string read_bytes(const std::filesystem::path& path);
void write_bytes(const std::filesystem::path& path, const std::string& bytes);

// The names of the entries of a folder, as the system spells them, sorted.
std::vector<std::wstring> entries(const std::filesystem::path& folder);

// Sets (or removes, for nullopt) an environment variable for one scope, for this
// process and the children it starts.
class ScopedEnv {
public:
    ScopedEnv(const std::wstring& name, const std::optional<std::wstring>& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    void set(const std::optional<std::wstring>& value);
    std::wstring name_;
    std::optional<std::wstring> old_;
};

// Changes the current folder for one scope.
class ScopedCurrentFolder {
public:
    explicit ScopedCurrentFolder(const std::filesystem::path& folder);
    ~ScopedCurrentFolder();
    ScopedCurrentFolder(const ScopedCurrentFolder&) = delete;
    ScopedCurrentFolder& operator=(const ScopedCurrentFolder&) = delete;

private:
    std::filesystem::path old_;
};

// windows_tool.exe, beside the test executables.
std::filesystem::path tool_path();

// A test DLL built into dlls/ beside the test executables.
std::filesystem::path test_dll(const std::string& name);

// One argument quoted for CommandLineToArgvW and the C runtime.
std::wstring quote_argument(const std::wstring& argument);

// Another process with its standard input and output on pipes; its standard error
// goes to the same pipe as its output. Terminated if still running at destruction.
class Child {
public:
    // `arguments` are UTF-8; `program` is run with them as its argv[1...].
    Child(const std::filesystem::path& program, const std::vector<std::string>& arguments);
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // The next line of output without its line end; nullopt at the end of output.
    std::optional<std::string> read_line();
    // Everything left of the output.
    std::string read_rest();
    // Closes the child's standard input: the tool's signal to let go and exit.
    void close_input();
    // Waits for the end and gives the exit code.
    std::uint32_t wait();
    // Ends the process at once, as a crash would, and waits for it.
    void terminate();

private:
    void* process_ = nullptr;
    void* input_ = nullptr;  // our end of the child's standard input
    void* output_ = nullptr; // our end of the child's standard output
};

// One commit on a journal file, as the journal makes it, without the notes: the lock
// beside it, the file read again, `line` and CR LF appended, the whole file replaced
// through a temporary file named as the journal names it. Throws SystemError.
void commit_line(const std::filesystem::path& journal, const std::string& line);

} // namespace ormel::wintest
