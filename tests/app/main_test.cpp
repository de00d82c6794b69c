// The program itself: what the command line does before anything exists, and
// the start-up box on a real X server.

#include "tests/engine/fake_mpv/fake_mpv_control.h"
#include "tests/support/colour_clip.h"
#include "tests/support/test_support.h"

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <signal.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace ormel::test {
namespace {

namespace fs = std::filesystem;

const std::string PROGRAM = ORMEL_EXECUTABLE;

// Any use of Qt would fail loudly: this display does not exist.
const std::vector<std::string> NO_DISPLAY = {"QT_QPA_PLATFORM=xcb", "DISPLAY=:4711"};

TEST(Program, HelpPrintsTheDescriptionAndEndsWithZero) {
    for (const char* option : {"-h", "--help"}) {
        const CommandResult result = run_command({PROGRAM, option}, NO_DISPLAY);
        EXPECT_EQ(result.status, 0) << result.output;
        EXPECT_EQ(result.output.rfind("Utilisation : ormel [-h] [video]\n", 0), 0u)
            << result.output;
        EXPECT_NE(result.output.find("Lecteur et annotation vidéo ORMEL."), std::string::npos);
        EXPECT_NE(result.output.find("chemin d'une vidéo locale"), std::string::npos);
    }
}

// libmpv is found and loaded at run time: the program starts, and says why it cannot
// play, on a machine without it.
TEST(Program, IsNotLinkedAgainstLibmpv) {
    const CommandResult result = run_command({"readelf", "--dynamic", PROGRAM}, {});
    ASSERT_EQ(result.status, 0) << result.output;
    ASSERT_NE(result.output.find("(NEEDED)"), std::string::npos) << result.output;
    EXPECT_EQ(result.output.find("libmpv"), std::string::npos) << result.output;
}

TEST(Program, CommandLineErrorsEndWithTwoBeforeAnythingExists) {
    TempDir folder;
    const std::string log = (folder / "mpv.log").string();
    struct Case {
        std::vector<std::string> arguments;
        std::string message;
    };
    const Case cases[] = {
        {{"a.mkv", "b.mkv"}, "argument inattendu : b.mkv"},
        {{"--plein-ecran"}, "option inconnue : --plein-ecran"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv = {PROGRAM};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        std::vector<std::string> env = NO_DISPLAY;
        env.push_back(std::string("ORMEL_MPV_DLL=") + ORMEL_FAKE_MPV_PATH);
        env.push_back("ORMEL_FAKE_MPV_LOG=" + log);
        const CommandResult result = run_command(argv, env);
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.output,
                  "Utilisation : ormel [-h] [video]\normel : erreur : " + c.message + "\n");
        EXPECT_FALSE(fs::exists(log)) << "the player was never made";
    }
}

// --- the export without a window ---------------------------------------------

class CommandLineExport : public ::testing::Test {
protected:
    void SetUp() override {
        fs::copy_file(colour_clip(ColourClip::Mkv25), video);
        write_file(folder / "quai-CORRECTION-A-FAIRE.txt", JOURNAL);
    }

    // The program run without any display: a use of one would fail.
    CommandResult run(std::vector<std::string> arguments) const {
        arguments.insert(arguments.begin(), PROGRAM);
        return run_command(arguments, NO_DISPLAY);
    }

    const std::string JOURNAL = "\xEF\xBB\xBFORMEL Vidéo Notes — quai.mkv\r\n\r\n"
                                "[00:00:00.500]\r\n    Rouge.\r\n\r\n"
                                "[00:00:02.500]\r\n    Bleu ; « à revoir ».\r\n\r\n";
    TempDir folder;
    const fs::path video = folder / "quai.mkv";
};

TEST_F(CommandLineExport, EachFormatIsWrittenBesideTheJournalWithoutADisplay) {
    for (const char* format : {"csv", "edl", "srt", "pdf"}) {
        const CommandResult result = run({"--export", format, video.string()});
        const std::string name = std::string("quai-CORRECTION-A-FAIRE.") + format;
        EXPECT_EQ(result.status, 0) << result.output;
        EXPECT_EQ(result.output, "Export écrit · " + name + " (2 notes)\n");
        ASSERT_TRUE(fs::exists(folder / name)) << name;
    }
    EXPECT_EQ(read_file(folder / "quai-CORRECTION-A-FAIRE.csv"),
              "\xEF\xBB\xBFN°;Timecode;Timecode source;Temps écoulé;Note\r\n"
              "1;00:00:00:12;10:00:00:12;00:00:00.500;Rouge.\r\n"
              "2;00:00:02:12;10:00:02:12;00:00:02.500;\"Bleu ; « à revoir ».\"\r\n");
    const CommandResult text =
        run_command({"pdftotext", (folder / "quai-CORRECTION-A-FAIRE.pdf").string(), "-"});
    EXPECT_NE(text.output.find("Note 2 · 00:00:02:12"), std::string::npos) << text.output;
    // The file is measured for the report, as the window's badge measures it.
    EXPECT_NE(text.output.find("Loudness"), std::string::npos) << text.output;
    EXPECT_EQ(read_file(folder / "quai-CORRECTION-A-FAIRE.txt"), JOURNAL);

    const CommandResult chosen =
        run({"--export", "srt", video.string(), "--output", (folder / "ailleurs.srt").string()});
    EXPECT_EQ(chosen.status, 0) << chosen.output;
    EXPECT_EQ(chosen.output, "Export écrit · ailleurs.srt (2 notes)\n");

    // A video without a journal yet: an export of no note, nothing else created.
    fs::copy_file(video, folder / "autre.mkv");
    const CommandResult empty = run({"--export", "csv", (folder / "autre.mkv").string()});
    EXPECT_EQ(empty.status, 0) << empty.output;
    EXPECT_EQ(empty.output, "Export écrit · autre-CORRECTION-A-FAIRE.csv (aucune note)\n");
    EXPECT_FALSE(fs::exists(folder / "autre-CORRECTION-A-FAIRE.txt"));
}

TEST_F(CommandLineExport, FailuresPrintTheReasonAndEndWithOne) {
    const fs::path absent = folder / "absent.mkv";
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string message;
    };
    const std::vector<Case> cases = {
        {{"--export", "csv", absent.string()},
         1,
         "Export impossible · vidéo introuvable : " + absent.string() + "\n"},
        {{"--export", "csv", video.string(), "--output", (folder / "non" / "x.csv").string()},
         1,
         "Export impossible · Impossible d’enregistrer le fichier x.csv : son dossier n’existe "
         "pas ou n’est plus accessible."},
        {{"--export", "csv", video.string(), "--output",
          (folder / "quai-CORRECTION-A-FAIRE.txt").string()},
         1,
         "Export impossible · Ce fichier appartient à la vidéo ou à son journal : "
         "quai-CORRECTION-A-FAIRE.txt. Choisissez un autre nom.\n"},
        {{"--export", "xls", video.string()},
         2,
         "Utilisation : ormel --export FORMAT video [--output FICHIER] [--destination NOM]\n"
         "ormel : erreur : format d’export inconnu : xls (csv, edl, srt ou pdf)\n"},
    };
    for (const Case& c : cases) {
        const CommandResult result = run(c.arguments);
        EXPECT_EQ(result.status, c.status) << result.output;
        EXPECT_EQ(result.output.rfind(c.message, 0), 0u) << result.output;
    }
    EXPECT_EQ(read_file(folder / "quai-CORRECTION-A-FAIRE.txt"), JOURNAL);

    write_file(folder / "quai-CORRECTION-A-FAIRE.txt", "pas un journal");
    const CommandResult unreadable = run({"--export", "edl", video.string()});
    EXPECT_EQ(unreadable.status, 1);
    EXPECT_EQ(unreadable.output, "Export impossible · Journal TXT illisible ou incompatible "
                                 "(version de journal inconnue).\n");
    EXPECT_FALSE(fs::exists(folder / "quai-CORRECTION-A-FAIRE.edl"));

    // Without libmpv nothing can be read of the video.
    write_file(folder / "quai-CORRECTION-A-FAIRE.txt", JOURNAL);
    const CommandResult no_player =
        run_command({PROGRAM, "--export", "csv", video.string()},
                    {"QT_QPA_PLATFORM=xcb", "DISPLAY=:4711",
                     "ORMEL_MPV_DLL=" + (folder / "quai.mkv").string()});
    EXPECT_EQ(no_player.status, 1);
    EXPECT_EQ(no_player.output.rfind("Export impossible · Impossible de charger quai.mkv", 0), 0u)
        << no_player.output;
}

// --- on a real X server -----------------------------------------------------

class OnXServer : public ::testing::Test {
protected:
    void SetUp() override {
        const char* display = std::getenv("ORMEL_XVFB_DISPLAY");
        if (display == nullptr || *display == '\0' ||
            !fs::exists("/tmp/.X11-unix/X" + std::string(display + 1))) {
            GTEST_SKIP() << "no X server (source scripts/test-env)";
        }
        display_ = display;
    }

    // xdotool's answer, one window id per line.
    std::vector<std::string> windows(const std::string& name_pattern) const {
        const CommandResult result =
            run_command({"xdotool", "search", "--onlyvisible", "--name", name_pattern},
                        {"DISPLAY=" + display_});
        std::vector<std::string> ids;
        std::size_t start = 0;
        while (start < result.output.size()) {
            const std::size_t end = result.output.find('\n', start);
            const std::string line = result.output.substr(start, end - start);
            if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos) {
                ids.push_back(line);
            }
            if (end == std::string::npos) {
                break;
            }
            start = end + 1;
        }
        return ids;
    }

    std::string display_;
};

TEST_F(OnXServer, ALibraryThatIsNotOneShowsOnlyTheCriticalBox) {
    TempDir folder;
    write_file(folder / "libmpv-2.dll", "not a library");
    const fs::path output = folder / "output.txt";

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const int fd = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, STDOUT_FILENO);
        dup2(fd, STDERR_FILENO);
        setenv("DISPLAY", display_.c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        setenv("ORMEL_MPV_DLL", (folder / "libmpv-2.dll").c_str(), 1);
        execl(PROGRAM.c_str(), PROGRAM.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }

    // A bound for a stuck start, not a speed target.
    std::vector<std::string> boxes;
    for (int i = 0; i < 600 && boxes.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        boxes = windows("Démarrage impossible");
    }
    bool main_window = false;
    if (!boxes.empty()) {
        main_window = !windows("^ORMEL Vidéo Notes$").empty();
        run_command({"xdotool", "windowfocus", "--sync", boxes.front(), "key", "Return"},
                    {"DISPLAY=" + display_});
    }
    int status = 0;
    for (int i = 0; i < 600; ++i) {
        if (waitpid(child, &status, WNOHANG) == child) {
            break;
        }
        if (i == 599) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_EQ(boxes.size(), 1u) << read_file(output);
    EXPECT_FALSE(main_window);
    ASSERT_TRUE(WIFEXITED(status)) << read_file(output);
    EXPECT_EQ(WEXITSTATUS(status), 1) << read_file(output);
}

} // namespace
} // namespace ormel::test
