// The command line is read before anything exists: help, errors, and the
// refusal of systems that cannot run the program.

#include "app/command_line.h"
#include "platform/system.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace ormel {
namespace {

using Arguments = std::vector<std::string>;

TEST(CommandLine, VideoIsTakenAsTyped) {
    struct Case {
        Arguments arguments;
        std::string video;
    };
    const Case cases[] = {
        {{"ormel"}, ""},
        {{"ormel", "clip.mxf"}, "clip.mxf"},
        {{"ormel", "~/vidéos/été 2024.mkv"}, "~/vidéos/été 2024.mkv"},
        {{"ormel", ""}, ""}, // an empty argument counts as none
        {{"ormel", "-"}, "-"},
        {{"ormel", "--", "-h"}, "-h"}, // after "--" everything is a video
        {{"ormel", "--", "--x"}, "--x"},
    };
    for (const Case& c : cases) {
        for (const char* system : {"Windows", "Linux"}) {
            const CommandLine line = parse_command_line(c.arguments, system);
            EXPECT_FALSE(line.exit_status.has_value()) << c.video << " on " << system;
            EXPECT_EQ(line.video, c.video);
            EXPECT_EQ(line.output, "");
            EXPECT_EQ(line.errors, "");
        }
    }
}

TEST(CommandLine, HelpPrintsUsageDescriptionAndArgumentOnEverySystem) {
    const Arguments variants[] = {
        {"/opt/ormel/ormel", "-h"},
        {"/opt/ormel/ormel", "--help"},
        {"/opt/ormel/ormel", "a.mkv", "-h"},
        {"/opt/ormel/ormel", "a.mkv", "b.mkv", "--help"}, // the help wins over errors
        {"/opt/ormel/ormel", "--bogus", "-h"},
    };
    for (const Arguments& arguments : variants) {
        for (const char* system : {"Windows", "Linux", "Darwin"}) {
            const CommandLine line = parse_command_line(arguments, system);
            ASSERT_EQ(line.exit_status, 0) << arguments[1] << " on " << system;
            EXPECT_EQ(line.errors, "");
            EXPECT_EQ(line.output.rfind("Utilisation : ormel [-h] [video]\n", 0), 0u)
                << line.output;
            EXPECT_NE(line.output.find("\nLecteur et annotation vidéo ORMEL.\n"),
                      std::string::npos);
            EXPECT_NE(line.output.find("  video       chemin d'une vidéo locale\n"),
                      std::string::npos);
            EXPECT_NE(line.output.find("-h, --help"), std::string::npos);
        }
    }
}

TEST(CommandLine, ErrorsEndWithStatusTwoUsageAndMessage) {
    struct Case {
        Arguments arguments;
        std::string system;
        std::string message;
    };
    const Case cases[] = {
        {{"ormel", "a.mkv", "b.mkv"}, "Windows", "argument inattendu : b.mkv"},
        {{"ormel", "a.mkv", ""}, "Linux", "argument inattendu : "},
        {{"ormel", "--bogus"}, "Windows", "option inconnue : --bogus"},
        {{"ormel", "-x", "a.mkv"}, "Linux", "option inconnue : -x"},
        {{"ormel", "-hx"}, "Windows", "option inconnue : -hx"},
        // Parse errors come before the system test, so they read the same everywhere.
        {{"ormel", "a.mkv", "b.mkv"}, "Darwin", "argument inattendu : b.mkv"},
        {{"ormel"}, "Darwin", "Cette version est prévue pour Windows."},
        {{"ormel", "a.mkv"}, "FreeBSD", "Cette version est prévue pour Windows."},
        {{"ormel", "a.mkv"}, "", "Cette version est prévue pour Windows."},
        {{"ormel", "a.mkv"}, "windows", "Cette version est prévue pour Windows."},
    };
    for (const Case& c : cases) {
        const CommandLine line = parse_command_line(c.arguments, c.system);
        ASSERT_EQ(line.exit_status, 2) << c.message;
        EXPECT_EQ(line.output, "");
        EXPECT_EQ(line.errors,
                  "Utilisation : ormel [-h] [video]\normel : erreur : " + c.message + "\n");
        EXPECT_EQ(line.video, "");
    }
}

TEST(CommandLine, ExportTakesAFormatAVideoAndPerhapsAFile) {
    struct Case {
        Arguments arguments;
        ExportFormat format;
        std::string video;
        std::string output;
        std::string destination = {}; // its key; empty for the kept one
    };
    const Case cases[] = {
        {{"ormel", "--export", "csv", "clip.mxf"}, ExportFormat::Csv, "clip.mxf", ""},
        {{"ormel", "clip.mxf", "--export", "EDL"}, ExportFormat::Edl, "clip.mxf", ""},
        {{"ormel", "--export=srt", "été.mkv", "--output", "sous-titres.srt"},
         ExportFormat::Srt,
         "été.mkv",
         "sous-titres.srt"},
        {{"ormel", "--output=r.pdf", "--export", "pdf", "--", "-clip.mov"},
         ExportFormat::Pdf,
         "-clip.mov",
         "r.pdf"},
        // The report's destination, named as --check names it.
        {{"ormel", "--export", "pdf", "clip.mxf", "--destination", "EBU (R128, R103)"},
         ExportFormat::Pdf,
         "clip.mxf",
         "",
         "ebu"},
        {{"ormel", "--destination=royaume-uni (publicite)", "--export=pdf", "clip.mxf"},
         ExportFormat::Pdf,
         "clip.mxf",
         "",
         "uk-advertising"},
    };
    for (const Case& c : cases) {
        const CommandLine line = parse_command_line(c.arguments, "Linux");
        EXPECT_FALSE(line.exit_status.has_value()) << line.errors;
        EXPECT_EQ(line.export_format, c.format);
        EXPECT_EQ(line.video, c.video);
        EXPECT_EQ(line.export_output, c.output);
        EXPECT_EQ(line.export_destination, c.destination);
        EXPECT_FALSE(line.check);
    }
    EXPECT_EQ(parse_command_line({"ormel", "clip.mxf"}, "Linux").export_format, std::nullopt);
    const CommandLine help = parse_command_line({"ormel", "-h"}, "Linux");
    EXPECT_NE(help.output.find(
                  "       ormel --export FORMAT video [--output FICHIER] [--destination NOM]\n"),
              std::string::npos)
        << help.output;
}

TEST(CommandLine, ExportErrorsEndWithStatusTwoAndTheExportsUsage) {
    const std::pair<Arguments, std::string> cases[] = {
        {{"ormel", "--export", "xls", "clip.mxf"},
         "format d’export inconnu : xls (csv, edl, srt ou pdf)"},
        {{"ormel", "clip.mxf", "--export"},
         "l’option --export demande un format : csv, edl, srt ou pdf"},
        {{"ormel", "--export", "csv"}, "l’export demande une vidéo"},
        {{"ormel", "--export", "csv", ""}, "l’export demande une vidéo"},
        {{"ormel", "--export", "csv", "a.mkv", "b.mkv"}, "argument inattendu : b.mkv"},
        {{"ormel", "--export", "csv", "a.mkv", "--output"}, "l’option --output demande un fichier"},
        {{"ormel", "--export", "csv", "a.mkv", "--output="},
         "l’option --output demande un fichier"},
        {{"ormel", "a.mkv", "--output", "x.csv"}, "l’option --output va avec --export"},
        {{"ormel", "--export", "csv", "a.mkv", "--destination", "ebu"},
         "l’option --destination va avec --check ou --export pdf"},
        {{"ormel", "--export", "pdf", "a.mkv", "--destination", "Mars"},
         "destination inconnue : Mars (« Publicité TV France », « EBU (R128, R103) », "
         "« Royaume-Uni (publicité) » ou « États-Unis (ATSC A/85) »)"},
        {{"ormel", "--export", "pdf", "a.mkv", "--destination"},
         "l’option --destination demande une destination : « Publicité TV France », "
         "« EBU (R128, R103) », « Royaume-Uni (publicité) » ou « États-Unis (ATSC A/85) »"},
    };
    for (const auto& [arguments, message] : cases) {
        const CommandLine line = parse_command_line(arguments, "Windows");
        ASSERT_EQ(line.exit_status, 2) << message;
        EXPECT_EQ(line.errors, "Utilisation : ormel --export FORMAT video [--output "
                               "FICHIER] [--destination NOM]\normel : erreur : " +
                                   message + "\n");
    }
}

TEST(CommandLine, CheckTakesAVideoAndPerhapsADestination) {
    const struct {
        Arguments arguments;
        std::string video;
        std::string destination;
    } cases[] = {
        {{"ormel", "--check", "spot.mxf"}, "spot.mxf", "fr-publicite"},
        {{"ormel", "spot.mxf", "--check", "--destination", "ebu"}, "spot.mxf", "ebu"},
        {{"ormel", "--check", "--destination=ÉTATS-UNIS (atsc a/85)", "--", "-spot.mov"},
         "-spot.mov",
         "us-atsc"},
        {{"ormel", "--destination", "Royaume-Uni (publicité)", "--check", "été.mkv"},
         "été.mkv",
         "uk-advertising"},
    };
    for (const auto& c : cases) {
        const CommandLine line = parse_command_line(c.arguments, "Windows");
        EXPECT_FALSE(line.exit_status.has_value()) << line.errors;
        EXPECT_TRUE(line.check);
        EXPECT_EQ(line.video, c.video);
        EXPECT_EQ(line.check_destination, c.destination);
        EXPECT_EQ(line.export_format, std::nullopt);
    }
    EXPECT_FALSE(parse_command_line({"ormel", "spot.mxf"}, "Linux").check);
    const CommandLine help = parse_command_line({"ormel", "--help"}, "Linux");
    EXPECT_NE(help.output.find("       ormel --check video [--destination NOM]\n"),
              std::string::npos)
        << help.output;
    EXPECT_NE(help.output.find("                « États-Unis (ATSC A/85) »\n"), std::string::npos);
}

TEST(CommandLine, ProgramNameIsTheExecutablesFileName) {
    const CommandLine line =
        parse_command_line({"C:\\Programmes\\ORMEL\\ormel.exe", "-h"}, "Windows");
    EXPECT_EQ(line.output.rfind("Utilisation : ormel.exe [-h] [video]\n", 0), 0u);
    EXPECT_EQ(parse_command_line({}, "Darwin").errors.rfind("Utilisation : ormel ", 0), 0u);
}

TEST(System, OnlyWindowsAndLinuxRun) {
    EXPECT_TRUE(platform::supported_system("Windows"));
    EXPECT_TRUE(platform::supported_system("Linux"));
    for (const char* other : {"Darwin", "FreeBSD", "", "linux", "Windows NT"}) {
        EXPECT_FALSE(platform::supported_system(other)) << other;
    }
    EXPECT_EQ(platform::system_name(), "Linux");
}

TEST(System, ArgumentsComeBackInOrder) {
    char program[] = "ormel";
    char first[] = "vidéo.mkv";
    char* argv[] = {program, first, nullptr};
    EXPECT_EQ(platform::command_line_arguments(2, argv), (Arguments{"ormel", "vidéo.mkv"}));
}

} // namespace
} // namespace ormel
