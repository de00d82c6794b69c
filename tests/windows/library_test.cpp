// Finding and loading libmpv on Windows: the candidates, their order, the search
// directory of the load, and the messages.

#include "platform/library.h"
#include "platform/system_error.h"
#include "tests/windows/windows_support.h"

#include <functional>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <optional>
#include <windows.h>

namespace ormel::platform {
namespace {

namespace fs = std::filesystem;
using wintest::Child;
using wintest::ScopedCurrentFolder;
using wintest::ScopedEnv;
using wintest::system_text;
using wintest::TempDir;
using wintest::test_dll;

const std::string NOT_FOUND =
    "Bibliothèque libmpv-2.dll introuvable. Placez-la à côté de l’EXE ou de ormel. Voir le guide.";

// The system's text names the file where it says "%1".
std::string load_failure(const std::string& name, DWORD code) {
    std::string reason = system_text(code);
    if (const std::size_t at = reason.find("%1"); at != std::string::npos) {
        reason.replace(at, 2, name);
    }
    return "Impossible de charger " + name + ". Vérifiez la version Windows x64.\n" + reason;
}

enum class Kind { library, dependent, helper, text, folder };

// What lies in the test's folder; paths are relative to it, in UTF-8.
struct Entry {
    std::string path;
    Kind kind;
};

void make(const fs::path& path, Kind kind) {
    fs::create_directories(path.parent_path());
    switch (kind) {
    case Kind::library:
        fs::copy_file(test_dll("ormel_answer.dll"), path);
        break;
    case Kind::dependent:
        fs::copy_file(test_dll("ormel_dependent.dll"), path);
        break;
    case Kind::helper:
        fs::copy_file(test_dll("ormel_helper.dll"), path);
        break;
    case Kind::text:
        wintest::write_bytes(path, "pas une bibliothèque\r\n");
        break;
    case Kind::folder:
        fs::create_directories(path);
        break;
    }
}

using Answer = int (*)();

int call(const Library& library, const char* name) {
    const auto function = reinterpret_cast<Answer>(library.resolve(name));
    return function != nullptr ? function() : -1;
}

struct SearchCase {
    const char* name;
    std::vector<Entry> entries;
    std::string first;   // the first candidate, relative to the folder; empty for none
    std::string loaded;  // the file loaded, relative to the folder; empty when it fails
    std::string message; // the failure, when nothing loads
};

void PrintTo(const SearchCase& c, std::ostream* out) {
    *out << c.name;
}

// "exe" stands for the executable's folder.
const SearchCase SEARCH_CASES[] = {
    {"OnlyLibmpv", {{"exe/libmpv-2.dll", Kind::library}}, "", "exe/libmpv-2.dll", ""},
    {"LibmpvBeforeMpv",
     {{"exe/libmpv-2.dll", Kind::library}, {"exe/mpv-2.dll", Kind::library}},
     "",
     "exe/libmpv-2.dll",
     ""},
    {"OnlyMpv", {{"exe/mpv-2.dll", Kind::library}}, "", "exe/mpv-2.dll", ""},
    {"AFolderNamedLibmpvIsSkipped",
     {{"exe/libmpv-2.dll", Kind::folder}, {"exe/mpv-2.dll", Kind::library}},
     "",
     "exe/mpv-2.dll",
     ""},
    {"AMissingFirstIsSkipped",
     {{"exe/libmpv-2.dll", Kind::library}},
     "absent/é.dll",
     "exe/libmpv-2.dll",
     ""},
    {"AFolderAsFirstIsSkipped",
     {{"Dossier", Kind::folder}, {"exe/libmpv-2.dll", Kind::library}},
     "Dossier",
     "exe/libmpv-2.dll",
     ""},
    {"TheFirstComesFirst",
     {{"Bibliothèques été/mpv à moi.dll", Kind::library}, {"exe/libmpv-2.dll", Kind::library}},
     "Bibliothèques été/mpv à moi.dll",
     "Bibliothèques été/mpv à moi.dll",
     ""},
    {"AFirstThatIsNoLibraryEndsTheSearch",
     {{"notes é.dll", Kind::text}, {"exe/libmpv-2.dll", Kind::library}},
     "notes é.dll",
     "",
     load_failure("notes é.dll", ERROR_BAD_EXE_FORMAT)},
    {"ALibmpvThatIsNoLibraryStopsBeforeMpv",
     {{"exe/libmpv-2.dll", Kind::text}, {"exe/mpv-2.dll", Kind::library}},
     "",
     "",
     load_failure("libmpv-2.dll", ERROR_BAD_EXE_FORMAT)},
    {"NothingAnywhere", {{"exe/readme.txt", Kind::text}}, "", "", NOT_FOUND},
};

class SearchTest : public ::testing::TestWithParam<SearchCase> {
protected:
    TempDir dir;
    LibrarySearch search(const std::string& first) const {
        LibrarySearch s;
        if (!first.empty()) {
            s.first = dir / first;
        }
        s.folder = dir / "exe";
        s.names = {"libmpv-2.dll", "mpv-2.dll"};
        s.wanted_name = "libmpv-2.dll";
        return s;
    }
};

TEST_P(SearchTest, LoadsTheFirstExistingCandidateOrSaysWhy) {
    const SearchCase& c = GetParam();
    fs::create_directories(dir / "exe");
    for (const Entry& entry : c.entries) {
        make(dir / entry.path, entry.kind);
    }
    if (!c.loaded.empty()) {
        const Library library = load_library(search(c.first));
        EXPECT_EQ(library.path(), (dir / c.loaded).make_preferred());
        EXPECT_EQ(library.file_name(), utf8_path((dir / c.loaded).filename()));
        EXPECT_EQ(call(library, "ormel_answer"), 42);
        return;
    }
    try {
        load_library(search(c.first));
        ADD_FAILURE() << "loaded";
    } catch (const LibraryError& error) {
        EXPECT_EQ(error.what(), c.message);
    }
}

INSTANTIATE_TEST_SUITE_P(Candidates, SearchTest, ::testing::ValuesIn(SEARCH_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

class LoadTest : public ::testing::Test {
protected:
    TempDir dir;
    static LibrarySearch only(const fs::path& first) {
        LibrarySearch s;
        s.first = first;
        s.wanted_name = "libmpv-2.dll";
        return s;
    }
    // Whether a bare name is found by the loader's default search, which holds the
    // folders added with AddDllDirectory.
    static bool found_by_default_search(const wchar_t* name) {
        HMODULE module = LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
        return module != nullptr;
    }
};

TEST_F(LoadTest, TheFolderLeavesTheSearchDirectoriesAfterTheLoad) {
    // The check itself works: a folder added by hand is searched.
    const fs::path control = dir / "témoin";
    make(control / "ormel_stray_control.dll", Kind::library);
    const DLL_DIRECTORY_COOKIE cookie = AddDllDirectory(control.c_str());
    ASSERT_NE(cookie, nullptr);
    EXPECT_TRUE(found_by_default_search(L"ormel_stray_control.dll"));
    RemoveDllDirectory(cookie);

    const fs::path loaded = dir / "chargée";
    make(loaded / "libmpv-2.dll", Kind::library);
    make(loaded / "ormel_stray_loaded.dll", Kind::library);
    EXPECT_TRUE(load_library(only(loaded / "libmpv-2.dll")).loaded());
    EXPECT_FALSE(found_by_default_search(L"ormel_stray_loaded.dll"));

    const fs::path failed = dir / "refusée";
    make(failed / "libmpv-2.dll", Kind::text);
    make(failed / "ormel_stray_failed.dll", Kind::library);
    EXPECT_THROW(load_library(only(failed / "libmpv-2.dll")), LibraryError);
    EXPECT_FALSE(found_by_default_search(L"ormel_stray_failed.dll"));
}

TEST_F(LoadTest, AMissingExportResolvesToNull) {
    make(dir / "libmpv-2.dll", Kind::library);
    const Library library = load_library(only(dir / "libmpv-2.dll"));
    EXPECT_NE(library.resolve("ormel_answer"), nullptr);
    EXPECT_EQ(library.resolve("mpv_create"), nullptr);
    EXPECT_EQ(library.resolve("ormel_dependent_value"), nullptr);
    EXPECT_EQ(Library().resolve("ormel_answer"), nullptr);
}

TEST_F(LoadTest, ATildeStandsForTheUsersProfileFolder) {
    make(dir / "Bibliothèques" / "libmpv-2.dll", Kind::library);
    const ScopedEnv profile(L"USERPROFILE", dir.path().wstring());
    for (const char* first : {"~\\Bibliothèques\\libmpv-2.dll", "~/Bibliothèques/libmpv-2.dll"}) {
        SCOPED_TRACE(first);
        const Library library = load_library(only(path_from_utf8(first)));
        EXPECT_EQ(library.path(), (dir / "Bibliothèques" / "libmpv-2.dll").make_preferred());
    }
    // "~name" is an ordinary name, relative to the current folder.
    EXPECT_EQ(expand_home(L"~autre\\x.dll"), fs::path(L"~autre\\x.dll"));
}

TEST_F(LoadTest, ARelativeFirstIsTakenFromTheCurrentFolderAndMadeCanonical) {
    make(dir / "Bibliothèques" / "libmpv-2.dll", Kind::library);
    fs::create_directories(dir / "sous-dossier");
    const ScopedCurrentFolder current(dir.path());
    const Library library = load_library(only(L"sous-dossier\\..\\Bibliothèques\\libmpv-2.dll"));
    EXPECT_EQ(library.path(), (dir / "Bibliothèques" / "libmpv-2.dll").make_preferred());
}

TEST_F(LoadTest, TheSearchReadsTheVariableAndTheExecutablesFolder) {
    std::array<wchar_t, MAX_PATH> own{};
    const DWORD length = GetModuleFileNameW(nullptr, own.data(), static_cast<DWORD>(own.size()));
    ASSERT_GT(length, 0u);
    EXPECT_EQ(executable_folder(), fs::path(std::wstring(own.data(), length)).parent_path());

    const std::wstring value = (dir / "é" / "libmpv-2.dll").wstring();
    const ScopedEnv variable(L"ORMEL_MPV_DLL", value);
    const LibrarySearch search = libmpv_search();
    EXPECT_EQ(search.first, fs::path(value));
    EXPECT_EQ(search.folder, executable_folder());
    EXPECT_EQ(search.names, (std::vector<fs::path>{"libmpv-2.dll", "mpv-2.dll"}));
    EXPECT_EQ(search.wanted_name, "libmpv-2.dll");
    EXPECT_TRUE(search.system_name.empty());
}

// The program's own search, in another process whose executable lies in a folder
// with accents, beside the candidate libraries.
struct ProgramCase {
    const char* name;
    std::optional<std::string> variable; // ORMEL_MPV_DLL, relative to the folder; nullopt: unset
    std::vector<Entry> entries;
    std::string said;
};

const ProgramCase PROGRAM_CASES[] = {
    {"Unset",
     std::nullopt,
     {{"Programme é/libmpv-2.dll", Kind::library}, {"Programme é/mpv-2.dll", Kind::library}},
     "loaded libmpv-2.dll\n"},
    {"EmptyIsIgnored",
     "",
     {{"Programme é/libmpv-2.dll", Kind::library}, {"Programme é/mpv-2.dll", Kind::library}},
     "loaded libmpv-2.dll\n"},
    {"MissingIsSkipped",
     "absent.dll",
     {{"Programme é/mpv-2.dll", Kind::library}},
     "loaded mpv-2.dll\n"},
    {"FolderIsSkipped",
     "Programme é",
     {{"Programme é/libmpv-2.dll", Kind::library}},
     "loaded libmpv-2.dll\n"},
    {"ALibraryElsewhere",
     "ailleurs/mpv été.dll",
     {{"ailleurs/mpv été.dll", Kind::library}, {"Programme é/libmpv-2.dll", Kind::library}},
     "loaded mpv été.dll\n"},
    {"NotALibrary",
     "pas une bibliothèque.dll",
     {{"pas une bibliothèque.dll", Kind::text}, {"Programme é/libmpv-2.dll", Kind::library}},
     "error: " + load_failure("pas une bibliothèque.dll", ERROR_BAD_EXE_FORMAT) + "\n"},
    {"NothingBeside", std::nullopt, {}, "error: " + NOT_FOUND + "\n"},
    // Its own dependencies are found beside it, in a folder that is neither the
    // executable's nor the current one. A process of its own: a DLL already loaded
    // would be found by its name anywhere.
    {"DependenciesBesideIt",
     "Bibliothèques été/libmpv-2.dll",
     {{"Bibliothèques été/libmpv-2.dll", Kind::dependent},
      {"Bibliothèques été/ormel_helper.dll", Kind::helper}},
     "loaded libmpv-2.dll\n42\n"},
    {"AMissingDependencyIsAFailedLoad",
     "Bibliothèques été/libmpv-2.dll",
     {{"Bibliothèques été/libmpv-2.dll", Kind::dependent},
      {"Programme é/mpv-2.dll", Kind::library}},
     "error: " + load_failure("libmpv-2.dll", ERROR_MOD_NOT_FOUND) + "\n"},
};

void PrintTo(const ProgramCase& c, std::ostream* out) {
    *out << c.name;
}

class ProgramSearchTest : public ::testing::TestWithParam<ProgramCase> {};

TEST_P(ProgramSearchTest, FindsLibmpvAsTheProgramDoes) {
    const ProgramCase& c = GetParam();
    TempDir dir;
    const fs::path program = dir / "Programme é" / "ormel.exe";
    fs::create_directories(program.parent_path());
    fs::copy_file(wintest::tool_path(), program);
    for (const Entry& entry : c.entries) {
        make(dir / entry.path, entry.kind);
    }
    std::optional<std::wstring> variable;
    if (c.variable) {
        variable = c.variable->empty() ? std::wstring() : (dir / *c.variable).wstring();
    }
    const ScopedEnv scoped(L"ORMEL_MPV_DLL", variable);
    Child child(program, {"load"});
    EXPECT_EQ(child.read_rest(), c.said);
    child.wait();
}

INSTANTIATE_TEST_SUITE_P(Program, ProgramSearchTest, ::testing::ValuesIn(PROGRAM_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace ormel::platform
