// Finding and loading libmpv: the candidates, their order, and the messages.

#include "engine/player.h"
#include "platform/library.h"
#include "tests/support/test_support.h"

#include <cstdlib>
#include <functional>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <optional>

namespace ormel {
namespace {

namespace fs = std::filesystem;
using test::ScopedEnv;
using test::TempDir;
using ::testing::HasSubstr;
using ::testing::StartsWith;

const char* const NOT_FOUND =
    "Bibliothèque libmpv.so.2 introuvable. Placez-la à côté de l’EXE ou de ormel. Voir le guide.";

std::string load_failure(const std::string& name) {
    return "Impossible de charger " + name + ". Vérifiez la version Linux x86-64.\n";
}

// A folder standing for the executable's, with copies of the fake libmpv in
// it. Each copy is a distinct file, so the loader maps each one anew.
class LibrarySearchTest : public ::testing::Test {
protected:
    fs::path library(const fs::path& path) {
        fs::create_directories(path.parent_path());
        fs::copy_file(ORMEL_FAKE_MPV_PATH, path);
        return path;
    }
    fs::path text_file(const fs::path& path) {
        fs::create_directories(path.parent_path());
        test::write_file(path, "pas une bibliothèque\n");
        return path;
    }
    platform::LibrarySearch search(fs::path first = {}, std::string system = {}) {
        platform::LibrarySearch s;
        s.first = std::move(first);
        s.folder = dir / "exe";
        s.names = {"libmpv.so.2", "libmpv.so"};
        s.system_name = std::move(system);
        s.wanted_name = "libmpv.so.2";
        return s;
    }
    std::string failure(const platform::LibrarySearch& s) {
        try {
            platform::load_library(s);
        } catch (const platform::LibraryError& error) {
            return error.what();
        }
        return "loaded";
    }

    TempDir dir;
};

TEST_F(LibrarySearchTest, TheFirstNameBesideTheExecutableWins) {
    library(dir / "exe" / "libmpv.so.2");
    library(dir / "exe" / "libmpv.so");
    const auto loaded = platform::load_library(search());
    EXPECT_EQ(loaded.path(), dir / "exe" / "libmpv.so.2");
    EXPECT_EQ(loaded.file_name(), "libmpv.so.2");
    EXPECT_NE(loaded.resolve("mpv_create"), nullptr);
    EXPECT_EQ(loaded.resolve("mpv_no_such_function"), nullptr);
}

TEST_F(LibrarySearchTest, TheSecondNameServesWhenTheFirstIsMissing) {
    library(dir / "exe" / "libmpv.so");
    fs::create_directories(dir / "exe" / "libmpv.so.2"); // a folder is no candidate
    EXPECT_EQ(platform::load_library(search()).path(), dir / "exe" / "libmpv.so");
}

TEST_F(LibrarySearchTest, AFirstPathThatIsMissingOrAFolderIsSkipped) {
    library(dir / "exe" / "libmpv.so.2");
    fs::create_directories(dir / "folder");
    for (const fs::path& first : {dir / "missing.so", dir / "folder"}) {
        EXPECT_EQ(platform::load_library(search(first)).path(), dir / "exe" / "libmpv.so.2")
            << first;
    }
}

TEST_F(LibrarySearchTest, TheFirstPathIsMadeAbsoluteAndCanonical) {
    library(dir / "exe" / "libmpv.so.2");
    const fs::path real = library(dir / "libs" / "mpv-real.so");
    fs::create_symlink(real, dir / "libs" / "mpv-link.so");
    fs::create_directories(dir / "other");

    const fs::path relative = fs::relative(dir / "libs" / "mpv-real.so", fs::current_path());
    ASSERT_TRUE(relative.is_relative());
    EXPECT_EQ(platform::load_library(search(relative)).path(), fs::canonical(real));
    EXPECT_EQ(platform::load_library(search(dir / "other" / ".." / "libs" / "mpv-link.so")).path(),
              fs::canonical(real));
}

TEST_F(LibrarySearchTest, ALeadingTildeIsTheHomeFolder) {
    const fs::path real = library(dir / "home" / "lib" / "mpv.so");
    const ScopedEnv home("HOME", (dir / "home").string());
    EXPECT_EQ(platform::load_library(search("~/lib/mpv.so")).path(), fs::canonical(real));

    EXPECT_EQ(platform::expand_home("~"), dir / "home");
    EXPECT_EQ(platform::expand_home("~/a/b"), dir / "home" / "a" / "b");
    EXPECT_EQ(platform::expand_home("~other/a"), fs::path("~other/a"));
    EXPECT_EQ(platform::expand_home("a/~"), fs::path("a/~"));
}

TEST_F(LibrarySearchTest, AFirstPathThatDoesNotLoadEndsTheSearch) {
    library(dir / "exe" / "libmpv.so.2");
    const fs::path notes = text_file(dir / "notes.txt");
    const std::string message = failure(search(notes, "libmpv.so.2"));
    EXPECT_THAT(message, StartsWith(load_failure("notes.txt")));
    EXPECT_GT(message.size(), load_failure("notes.txt").size())
        << "the loader's own reason follows";
}

TEST_F(LibrarySearchTest, ALibraryBesideTheExecutableThatDoesNotLoadEndsTheSearch) {
    text_file(dir / "exe" / "libmpv.so.2");
    library(dir / "exe" / "libmpv.so");
    EXPECT_THAT(failure(search({}, "libmpv.so.2")), StartsWith(load_failure("libmpv.so.2")));
}

TEST_F(LibrarySearchTest, TheSystemsLibraryComesLast) {
    const auto loaded = platform::load_library(search(dir / "missing.so", "libmpv.so.2"));
    EXPECT_EQ(loaded.path(), fs::path("libmpv.so.2"));
    EXPECT_NE(loaded.resolve("mpv_render_context_render"), nullptr);
}

TEST_F(LibrarySearchTest, NothingFoundAnywhere) {
    EXPECT_EQ(failure(search()), NOT_FOUND);
    EXPECT_EQ(failure(search(dir / "missing.so", "libormel-absent.so.9")), NOT_FOUND);
}

TEST(LibraryEnvironment, LibmpvIsLookedForBesideThisExecutable) {
    const ScopedEnv dll("ORMEL_MPV_DLL", "/somewhere/libmpv.so.2");
    const auto s = platform::libmpv_search();
    EXPECT_EQ(s.first, fs::path("/somewhere/libmpv.so.2"));
    EXPECT_TRUE(fs::exists(s.folder / "player_library_test")) << s.folder;
    EXPECT_EQ(s.names, (std::vector<fs::path>{"libmpv.so.2", "libmpv.so"}));
    EXPECT_EQ(s.system_name, "libmpv.so.2");
}

TEST(LibraryEnvironment, LoadLibraryFollowsOrmelMpvDll) {
    {
        const ScopedEnv dll("ORMEL_MPV_DLL", ORMEL_FAKE_MPV_PATH);
        EXPECT_EQ(load_library().path(), fs::canonical(ORMEL_FAKE_MPV_PATH));
    }
    {
        // Empty is unset: nothing beside this executable, so the system's.
        const ScopedEnv dll("ORMEL_MPV_DLL", "");
        EXPECT_EQ(load_library().path(), fs::path("libmpv.so.2"));
    }
    {
        TempDir dir;
        test::write_file(dir / "libmpv-2.dll", "MZ");
        const ScopedEnv dll("ORMEL_MPV_DLL", (dir / "libmpv-2.dll").string());
        try {
            load_library();
            FAIL() << "loaded";
        } catch (const PlayerError& error) {
            EXPECT_THAT(error.message().toStdString(), StartsWith(load_failure("libmpv-2.dll")));
        }
    }
}

} // namespace
} // namespace ormel
