// The PDF report written by the command line: the file measured against the kept
// destination, its page of delivery checks the same as the verdict measured here.

#include "app/export_command.h"
#include "delivery/measure_delivery.h"
#include "export/export_notes.h"
#include "tests/support/colour_clip.h"
#include "tests/support/test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace ormel::test {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

const std::string PROGRAM = ORMEL_EXECUTABLE;

// Against the kept destination (none kept: the default), or the one named.
TEST(CommandLineReport, ItsChecksPageIsTheFileMeasured) {
    TempDir folder;
    const fs::path video = folder / "couleurs.mkv";
    fs::copy_file(colour_clip(ColourClip::Mkv25, 2.5), video);
    write_file(folder / "couleurs-CORRECTION-A-FAIRE.txt",
               "\xEF\xBB\xBFORMEL Vidéo Notes — couleurs.mkv\r\n\r\n"
               "[00:00:00.500]\r\n    Rouge.\r\n\r\n");
    const struct {
        std::vector<std::string> named;
        const Destination& destination;
    } cases[] = {
        {{}, destinations().front()},
        {{"--destination", "EBU (R128, R103)"}, destination(QStringLiteral("ebu"))},
    };
    for (const auto& c : cases) {
        std::vector<std::string> argv = {PROGRAM, "--export", "pdf", video.string()};
        argv.insert(argv.end(), c.named.begin(), c.named.end());
        // Settings of its own: nothing kept.
        const CommandResult result =
            run_command(argv, {"QT_QPA_PLATFORM=xcb", "DISPLAY=:4711",
                               "XDG_CONFIG_HOME=" + (folder / "config").string()});
        ASSERT_EQ(result.status, 0) << result.output;
        const CommandResult text =
            run_command({"pdftotext", "-enc", "UTF-8",
                         (folder / "couleurs-CORRECTION-A-FAIRE.pdf").string(), "-"});
        ASSERT_EQ(text.status, 0) << text.output;

        MediaFacts facts;
        const DeliveryLines expected =
            delivery_lines(measure_delivery(video, c.destination, &facts), facts);
        // Each colour holds still for 2.5 s: frozen pictures, whatever else is found.
        ASSERT_FALSE(expected.findings.empty());
        std::vector<std::string> shown = {"Note 1 · 00:00:00:12", "Contrôles de livraison",
                                          c.destination.name.toStdString(), expected.summary};
        for (std::size_t i = 0; i < expected.findings.size(); ++i) {
            const FindingLine& finding = expected.findings[i];
            shown.push_back(std::to_string(i + 1) + " · " +
                            (finding.span.empty() ? "" : finding.span + " · ") + finding.kind);
            shown.push_back(finding.detail);
        }
        for (const CheckLine& check : expected.checks) {
            shown.push_back(check.name);
        }
        for (const std::string& line : shown) {
            EXPECT_THAT(text.output, HasSubstr(line)) << c.destination.name.toStdString();
        }
    }
}

} // namespace
} // namespace ormel::test
