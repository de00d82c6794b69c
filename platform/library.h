#pragma once

// Finding and loading a shared library at run time, and resolving its
// functions by name. No Qt here: texts are UTF-8 in std::string.

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace ormel::platform {

struct LibrarySearch;

// A library that cannot be found or loaded; the message is French, UTF-8,
// written for the user.
class LibraryError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A loaded library. It is never unloaded: libmpv keeps threads of its own
// until the process ends.
class Library {
public:
    using Function = void (*)();

    Library() = default;

    bool loaded() const { return handle_ != nullptr; }

    // The exported function of that name, null when the library lacks it.
    Function resolve(const char* name) const;

    // The file that was loaded, as given to the loader (a bare name for a
    // library found by the system's own search).
    const std::filesystem::path& path() const { return path_; }

    // Last component of path(), UTF-8.
    std::string file_name() const;

private:
    friend Library load_library(const LibrarySearch& search);
    void* handle_ = nullptr;
    std::filesystem::path path_;
};

// Where to look, in order.
struct LibrarySearch {
    // First candidate when not empty; a leading tilde stands for the user's
    // home folder, a relative path is taken from the current folder.
    std::filesystem::path first;
    // Then these names, in this folder.
    std::filesystem::path folder;
    std::vector<std::filesystem::path> names;
    // Last, a bare name left to the system loader's own search; empty for none.
    std::string system_name;
    // The name given in the message when nothing is found.
    std::string wanted_name;
};

// Loads the first candidate that exists as a file. Throws LibraryError when
// none exists, or when that one does not load (later candidates are not tried).
Library load_library(const LibrarySearch& search);

// libmpv's candidates on this system: ORMEL_MPV_DLL, then the library's file
// names beside the executable, then (Linux only) the installed libmpv.so.2.
LibrarySearch libmpv_search();

// Folder that holds the running executable.
std::filesystem::path executable_folder();

// A leading "~" (alone or before a separator) replaced by the home folder.
std::filesystem::path expand_home(const std::filesystem::path& path);

} // namespace ormel::platform
