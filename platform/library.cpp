#include "platform/library.h"

#include "platform/system_error.h"
#include "platform/text.h"

#include <cstdlib>
#include <string_view>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#include <pwd.h>
#include <unistd.h>
#endif

namespace ormel::platform {

namespace {

#ifdef _WIN32
constexpr const char* ARCHITECTURE = "Windows x64";
#else
constexpr const char* ARCHITECTURE = "Linux x86-64";
#endif

std::string load_failure(const std::string& name, const std::string& reason) {
    return "Impossible de charger " + name + ". Vérifiez la version " + ARCHITECTURE + ".\n" +
           reason;
}

std::string not_found(const std::string& name) {
    return "Bibliothèque " + name +
           " introuvable. Placez-la à côté de l’EXE ou de ormel. Voir le guide.";
}

bool is_file(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::is_regular_file(path, error);
}

#ifdef _WIN32

// Some of the system's texts name the file as "%1" ("%1 is not a valid Win32
// application"): it is filled in with `name`.
std::string load_message(DWORD code, const std::string& name) {
    std::string message = system_message(code);
    if (message.empty()) {
        return "Erreur Windows " + std::to_string(code);
    }
    for (std::size_t at = 0; (at = message.find("%1", at)) != std::string::npos;
         at += name.size()) {
        message.replace(at, 2, name);
    }
    return message;
}

// The folder is among the DLL search directories only for the duration of the
// load, so that libmpv's own dependencies are found beside it.
void* open_file(const std::filesystem::path& path, std::string& reason) {
    // The loader wants backslashes in a path, never slashes.
    const std::filesystem::path file = std::filesystem::path(path).make_preferred();
    const std::wstring folder = file.parent_path().wstring();
    DLL_DIRECTORY_COOKIE cookie = AddDllDirectory(folder.c_str());
    HMODULE module = LoadLibraryExW(
        file.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DEFAULT_DIRS | LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR);
    const DWORD code = GetLastError();
    if (cookie != nullptr) {
        RemoveDllDirectory(cookie);
    }
    if (module == nullptr) {
        reason = load_message(code, utf8_path(file.filename()));
    }
    return reinterpret_cast<void*>(module);
}

#else

std::string loader_message() {
    const char* text = dlerror();
    return text != nullptr ? text : "erreur inconnue du chargeur";
}

void* open_file(const std::filesystem::path& path, std::string& reason) {
    dlerror();
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        reason = loader_message();
    }
    return handle;
}

#endif

} // namespace

Library::Function Library::resolve(const char* name) const {
    if (handle_ == nullptr) {
        return nullptr;
    }
#ifdef _WIN32
    return reinterpret_cast<Function>(GetProcAddress(static_cast<HMODULE>(handle_), name));
#else
    return reinterpret_cast<Function>(dlsym(handle_, name));
#endif
}

std::string Library::file_name() const {
    return utf8_path(path_.filename());
}

std::filesystem::path expand_home(const std::filesystem::path& path) {
    const auto& text = path.native();
    if (text.empty() || text[0] != '~') {
        return path;
    }
    const bool separator = text.size() == 1 || text[1] == '/' ||
                           (std::filesystem::path::preferred_separator != '/' &&
                            text[1] == std::filesystem::path::preferred_separator);
    if (!separator) {
        return path; // "~name" is an ordinary name here
    }
    std::filesystem::path home;
#ifdef _WIN32
    if (const wchar_t* profile = _wgetenv(L"USERPROFILE"); profile != nullptr) {
        home = profile;
    }
#else
    if (const char* value = std::getenv("HOME"); value != nullptr && *value != '\0') {
        home = value;
    } else if (const passwd* entry = getpwuid(getuid()); entry != nullptr && entry->pw_dir) {
        home = entry->pw_dir;
    }
#endif
    if (home.empty()) {
        return path;
    }
    return text.size() <= 2 ? home : home / std::filesystem::path(text.substr(2));
}

std::filesystem::path executable_folder() {
#ifdef _WIN32
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) {
            return {};
        }
        if (length < buffer.size()) {
            buffer.resize(length);
            return std::filesystem::path(buffer).parent_path();
        }
        buffer.resize(buffer.size() * 2);
    }
#else
    std::error_code error;
    const auto target = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : target.parent_path();
#endif
}

LibrarySearch libmpv_search() {
    LibrarySearch search;
#ifdef _WIN32
    if (const wchar_t* value = _wgetenv(L"ORMEL_MPV_DLL"); value != nullptr) {
        search.first = value;
    }
    search.names = {"libmpv-2.dll", "mpv-2.dll"};
    search.wanted_name = "libmpv-2.dll";
#else
    if (const char* value = std::getenv("ORMEL_MPV_DLL"); value != nullptr) {
        search.first = value;
    }
    search.names = {"libmpv.so.2", "libmpv.so"};
    // Linux users install libmpv from their distribution.
    search.system_name = "libmpv.so.2";
    search.wanted_name = "libmpv.so.2";
#endif
    search.folder = executable_folder();
    return search;
}

Library load_library(const LibrarySearch& search) {
    std::vector<std::filesystem::path> candidates;
    if (!search.first.empty()) {
        std::error_code error;
        const auto absolute = std::filesystem::absolute(expand_home(search.first), error);
        if (!error) {
            auto canonical = std::filesystem::canonical(absolute, error);
            if (!error) {
                candidates.push_back(canonical.make_preferred());
            }
        }
    }
    if (!search.folder.empty()) {
        for (const auto& name : search.names) {
            candidates.push_back(search.folder / name);
        }
    }

    Library library;
    std::string reason;
    for (const auto& candidate : candidates) {
        if (!is_file(candidate)) {
            continue;
        }
        library.handle_ = open_file(candidate, reason);
        if (library.handle_ == nullptr) {
            throw LibraryError(load_failure(utf8_path(candidate.filename()), reason));
        }
        library.path_ = candidate;
        return library;
    }

#ifndef _WIN32
    if (!search.system_name.empty()) {
        library.handle_ = open_file(search.system_name, reason);
        if (library.handle_ != nullptr) {
            library.path_ = search.system_name;
            return library;
        }
        // The loader names the file it could not open first: the bare name
        // itself means that the search found nothing; anything else (a
        // dependency, a damaged file) is a failed load.
        if (std::string_view(reason).substr(0, search.system_name.size() + 1) !=
            search.system_name + ":") {
            throw LibraryError(load_failure(search.system_name, reason));
        }
    }
#endif
    throw LibraryError(not_found(search.wanted_name));
}

} // namespace ormel::platform
