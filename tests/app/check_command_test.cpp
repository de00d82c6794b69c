// The delivery check of the command line, as the program runs it without a
// display: the planted faults' lines and the verdict, a clean clip, the
// destinations by name, and the files that cannot be judged.

#include "tests/support/planted_clip.h"
#include "tests/support/test_support.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <regex>
#include <string>
#include <vector>

namespace ormel::test {
namespace {

namespace fs = std::filesystem;

const std::string PROGRAM = ORMEL_EXECUTABLE;

// Any use of a display would fail loudly: this one does not exist.
const std::vector<std::string> NO_DISPLAY = {"QT_QPA_PLATFORM=xcb", "DISPLAY=:4711"};

// A tone at −23 LUFS (a stereo 1 kHz sine of peak −23 dBFS), for six seconds
// of a test pattern within every check.
const char* const CLEAN_PICTURE = "testsrc2=size=320x180:rate=25:duration=6";
const char* const CLEAN_SOUND = "aevalsrc='0.0708*sin(2*PI*1000*t)':s=48000:c=stereo:d=6";

CommandResult check(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv = {PROGRAM, "--check"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return run_command(argv, NO_DISPLAY);
}

class Check : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder_ = std::make_unique<TempDir>();
        make_lavfi_clip(planted(), PLANTED_PICTURE, PLANTED_SOUND);
        make_lavfi_clip(clean(), CLEAN_PICTURE, CLEAN_SOUND);
    }
    static void TearDownTestSuite() { folder_.reset(); }

    static fs::path planted() { return *folder_ / "planté.mkv"; }
    static fs::path clean() { return *folder_ / "propre.mkv"; }

    static inline std::unique_ptr<TempDir> folder_;
};

TEST_F(Check, EachPlantedFaultOnALineThenTheVerdict) {
    const std::string flashes = " en une seconde sur 100,0 % de l’écran (indication, pas une "
                                "certification)\n";
    const struct {
        std::vector<std::string> destination;
        std::string lines;
    } cases[] = {
        // The default: the French rules, the format and start of a French spot,
        // a useful picture from the first frame.
        {{},
         "Timecode de départ · 00:00:00:00 attendu, aucun timecode déclaré\n"
         "Format · 1920 × 1080 attendu, 320 × 180\n"
         "Format · entrelacé attendu, progressif\n"
         "Loudness · Intégré −20,0 LUFS au-dessus de −23,0 ; Court terme maximal −19,99 LUFS "
         "au-dessus de −20,0\n"
         "00:00:00:00–00:00:00:24 · Noir · image noire pendant 1,00 s\n"
         "00:00:03:00–00:00:04:24 · Image figée · image figée pendant 2,00 s\n"
         "00:00:06:00–00:00:07:24 · Niveaux vidéo · Y 250 sur 6,1 % de l’image\n"
         "00:00:12:00–00:00:13:22 · Flashs · 5 flashs" +
             flashes + "00:00:18:10–00:00:19:07 · Flashs · 5 flashs rouges saturés" + flashes +
             "Livraison : non conforme (9 constats)\n"},
        // The UK's advertising: its start of message; the black head is a fade
        // up it allows.
        {{"--destination", "Royaume-Uni (publicité)"},
         "Timecode de départ · 10:00:00:00 attendu, aucun timecode déclaré\n"
         "Loudness · Intégré −20,0 LUFS au-dessus de −22,5\n"
         "00:00:03:00–00:00:04:24 · Image figée · image figée pendant 2,00 s\n"
         "00:00:06:00–00:00:07:24 · Niveaux vidéo · Y 250 sur 6,1 % de l’image\n"
         "00:00:12:00–00:00:13:22 · Flashs · 5 flashs" +
             flashes + "00:00:18:10–00:00:19:07 · Flashs · 5 flashs rouges saturés" + flashes +
             "Livraison : non conforme (6 constats)\n"},
        // The United States judge neither the levels nor the flashes.
        {{"--destination=etats-unis (atsc a/85)"},
         "Loudness · Intégré −20,0 LUFS au-dessus de −22,0\n"
         "00:00:03:00–00:00:04:24 · Image figée · image figée pendant 2,00 s\n"
         "Livraison : non conforme (2 constats)\n"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> arguments = {planted().string()};
        arguments.insert(arguments.end(), c.destination.begin(), c.destination.end());
        const CommandResult result = check(arguments);
        EXPECT_EQ(result.output, c.lines);
        EXPECT_EQ(result.status, 1);
    }
}

TEST_F(Check, ACleanClipConforms) {
    for (const char* destination : {"EBU (R128, R103)", "us-atsc"}) {
        const CommandResult result = check({clean().string(), "--destination", destination});
        EXPECT_EQ(result.output, "Livraison : conforme\n") << destination;
        EXPECT_EQ(result.status, 0) << destination;
    }
}

TEST_F(Check, FilesThatCannotBeJudgedEndWithOne) {
    const fs::path cut = *folder_ / "coupé.mkv";
    const std::string bytes = read_file(clean());
    write_file(cut, bytes.substr(0, bytes.size() * 2 / 5));
    const CommandResult interrupted = check({cut.string(), "--destination", "ebu"});
    EXPECT_EQ(interrupted.status, 1);
    const std::regex reading("(\\d\\d:\\d\\d:\\d\\d:\\d\\d) · Lecture · Lecture interrompue à "
                             "\\1 : le fichier ne se décode pas jusqu’à sa fin\n"
                             "Livraison : non conforme \\(1 constat\\)\n");
    EXPECT_TRUE(std::regex_match(interrupted.output, reading)) << interrupted.output;

    const fs::path absent = *folder_ / "absent.mkv";
    const CommandResult missing = check({absent.string()});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.output, "Contrôle impossible · vidéo introuvable : " + absent.string() +
                                  " ; vérifiez le chemin du fichier.\n");

    const fs::path noise = *folder_ / "bruit.mkv";
    write_file(noise, std::string(8192, '\x5a'));
    const CommandResult unreadable = check({noise.string()});
    EXPECT_EQ(unreadable.status, 1);
    EXPECT_EQ(unreadable.output.rfind("Contrôle impossible · Lecture impossible · ", 0), 0u)
        << unreadable.output;
    EXPECT_NE(unreadable.output.find("vérifiez que le fichier est une vidéo complète"),
              std::string::npos);
}

TEST(CheckCommandLine, BadCommandLinesEndWithTwoAndTheChecksUsage) {
    const std::string names = "« Publicité TV France », « EBU (R128, R103) », « Royaume-Uni "
                              "(publicité) » ou « États-Unis (ATSC A/85) »";
    const struct {
        std::vector<std::string> arguments;
        std::string message;
    } cases[] = {
        {{"--check", "a.mkv", "--destination", "Mars"},
         "destination inconnue : Mars (" + names + ")"},
        {{"--check", "a.mkv", "--destination"},
         "l’option --destination demande une destination : " + names},
        {{"--check"}, "le contrôle demande une vidéo"},
        {{"--check", "a.mkv", "b.mkv"}, "argument inattendu : b.mkv"},
        {{"a.mkv", "--destination", "ebu"},
         "l’option --destination va avec --check ou --export pdf"},
        {{"--check", "a.mkv", "--export", "csv"}, "l’option --check ne va pas avec --export"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> argv = {PROGRAM};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        const CommandResult result = run_command(argv, NO_DISPLAY);
        EXPECT_EQ(result.status, 2) << c.message;
        EXPECT_EQ(result.output, "Utilisation : ormel --check video [--destination NOM]\n"
                                 "ormel : erreur : " +
                                     c.message + "\n");
    }
}

} // namespace
} // namespace ormel::test
