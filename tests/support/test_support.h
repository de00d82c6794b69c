#pragma once

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>
#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace ormel::test {

// A fresh folder under the system's temporary folder, removed with its contents.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& bytes);

#ifndef _WIN32
// The process's umask, set for a scope and then put back.
class UmaskScope {
public:
    explicit UmaskScope(mode_t mask) : old_(umask(mask)) {}
    ~UmaskScope() { umask(old_); }
    UmaskScope(const UmaskScope&) = delete;
    UmaskScope& operator=(const UmaskScope&) = delete;

private:
    mode_t old_;
};
#endif

// Sets an environment variable (unsets it, without a value) for one scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
        if (const char* old = std::getenv(name)) {
            old_ = old;
        }
        put(value);
    }
    ~ScopedEnv() { put(old_); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    void put(const std::optional<std::string>& value) const {
#ifdef _WIN32
        _putenv_s(name_, value ? value->c_str() : ""); // an empty value unsets it
#else
        if (value) {
            setenv(name_, value->c_str(), 1);
        } else {
            unsetenv(name_);
        }
#endif
    }

    const char* name_;
    std::optional<std::string> old_;
};

struct CommandResult {
    int status = -1;    // exit status, or 128 + signal
    std::string output; // standard output and error, interleaved
};

// In a forked child: runs argv (searched in PATH), or ends the child with 127.
[[noreturn]] void exec_or_exit(const std::vector<std::string>& argv);

// Runs argv[0] with the given arguments (no shell), waits for it and collects its output.
CommandResult run_command(const std::vector<std::string>& argv,
                          const std::vector<std::string>& extra_env = {});

// Runs ffmpeg with no standard input, reporting errors only and overwriting its
// output, with these arguments (inputs, filters, codecs, then the output).
CommandResult run_ffmpeg(const std::vector<std::string>& arguments);

// Folder of the build tree (for helper executables and generated clips).
std::filesystem::path binary_dir();

} // namespace ormel::test
