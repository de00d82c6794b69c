// The PDF report read back as another program reads it: its texts with pdftotext,
// its pages as pictures with pdftoppm, whose note pictures show the frames of a
// clip whose every second has a known colour.

#include "delivery/loudness_verdict.h"
#include "engine/frame_grabber.h"
#include "export/export.h"
#include "export/export_notes.h"
#include "export/notes_report.h"
#include "tests/support/colour_clip.h"
#include "tests/support/test_support.h"

#include <QColor>
#include <QImage>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace ormel {
namespace {

namespace fs = std::filesystem;
using test::Colour;
using test::ColourClip;
using test::TempDir;
using ::testing::HasSubstr;
using ::testing::Not;

const QDateTime MADE(QDate(2026, 12, 21), QTime(7, 5));

std::string pdf_text(const fs::path& pdf) {
    const test::CommandResult result =
        test::run_command({"pdftotext", "-layout", "-enc", "UTF-8", pdf.string(), "-"});
    EXPECT_EQ(result.status, 0) << result.output;
    return result.output;
}

// Page `page` (from 1) rendered at `dpi`.
QImage page_image(const fs::path& pdf, int page, int dpi) {
    const fs::path prefix = pdf.parent_path() / ("page" + std::to_string(page));
    const test::CommandResult result = test::run_command(
        {"pdftoppm", "-r", std::to_string(dpi), "-f", std::to_string(page), "-l",
         std::to_string(page), "-png", "-singlefile", pdf.string(), prefix.string()});
    EXPECT_EQ(result.status, 0) << result.output;
    return QImage(QString::fromStdString(prefix.string() + ".png"));
}

Colour pixel_mm(const QImage& page, int dpi, double x_mm, double y_mm) {
    const QColor colour =
        page.pixelColor(static_cast<int>(x_mm * dpi / 25.4), static_cast<int>(y_mm * dpi / 25.4));
    return {colour.red(), colour.green(), colour.blue()};
}

std::string text(const Colour& c) {
    return std::to_string(c.red) + "," + std::to_string(c.green) + "," + std::to_string(c.blue);
}

int page_count(const fs::path& pdf) {
    const test::CommandResult result = test::run_command({"pdfinfo", pdf.string()});
    const std::size_t at = result.output.find("Pages:");
    return at == std::string::npos ? -1 : std::stoi(result.output.substr(at + 6));
}

struct Written {
    TempDir folder;
    fs::path pdf;
};

void write_report(const fs::path& pdf, const VideoFacts& video, const std::vector<Note>& notes,
                  const ReportPicture& picture) {
    const std::optional<QByteArray> bytes =
        report_pdf(video, notes, MADE, picture, [](std::size_t, std::size_t) { return true; });
    ASSERT_TRUE(bytes.has_value());
    test::write_file(pdf, bytes->toStdString());
}

TEST(NotesReport, TitlePageAndNoteBlocksInFrench) {
    const fs::path clip = test::colour_clip(ColourClip::Mxf2997Df);
    FrameGrabber grabber(QString::fromStdString(clip.string()));
    const VideoFacts video = {"quai_nord.mxf", grabber.facts().duration, grabber.facts().fps, true,
                              *grabber.facts().source_timecode};
    const std::vector<Note> notes = Journal::order_notes({
        {0.0, "Début : logo absent"},
        {1.001, "Premier"},
        {1.001, "Second"},
        {2.5, "Titre « trop » long;\ncouleur \"saturée\"\nà revoir"},
    });
    TempDir folder;
    const fs::path pdf = folder / "rapport.pdf";
    write_report(pdf, video, notes,
                 [&](const Note& note) { return grabber.frame_at(note.seconds, 960); });
    const std::string text = pdf_text(pdf);
    for (const char* expected : {"ORMEL Vidéo Notes",
                                 "Rapport de notes",
                                 "quai_nord.mxf",
                                 "Durée",
                                 "00:00:04",
                                 "Cadence",
                                 "29,97 i/s · DF",
                                 "Timecode source",
                                 "01:00:00;00",
                                 "4 notes",
                                 "21 décembre 2026 à 07:05",
                                 "Conformité",
                                 "Durée 00:00:04",
                                 "Non conforme",
                                 "Drop-frame",
                                 "Conforme",
                                 "Note 1 · 00:00:00;00",
                                 "Source 01:00:00;00 · 00:00:00.000",
                                 "Note 2 · 00:00:01;00",
                                 "Note 3 · 00:00:01;00",
                                 "Premier",
                                 "Second",
                                 "Note 4 · 00:00:02;14",
                                 "Titre « trop » long;",
                                 "couleur \"saturée\"",
                                 "à revoir",
                                 "Page 1",
                                 "Page 2"}) {
        EXPECT_THAT(text, HasSubstr(expected));
    }
}

// The badge's third row, when the file was measured: its figures and verdict,
// then the standard and the reasons; none when it was not measured.
TEST(NotesReport, TheLoudnessVerdictWhenMeasured) {
    VideoFacts video = {"spot.mxf", 32, 25.0, false, std::nullopt};
    const std::vector<Note> notes = Journal::order_notes({{1.0, "Logo"}});
    const auto no_picture = [](const Note&) {
        return QImage();
    };
    TempDir folder;
    const fs::path plain = folder / "sans.pdf";
    write_report(plain, video, notes, no_picture);
    EXPECT_THAT(pdf_text(plain), Not(HasSubstr("Loudness")));

    video.loudness = LoudnessLine{"−16,2 LUFS · TP −0,1 dBTP", false, "",
                                  "Norme : EBU R128 · −23,0 LUFS ± 0,5 LU · TP ≤ −1,0 dBTP\n"
                                  "Loudness intégré trop fort : −16,2 LUFS, maximum −22,5 LUFS"};
    const fs::path measured = folder / "mesure.pdf";
    write_report(measured, video, notes, no_picture);
    const std::string text = pdf_text(measured);
    for (const char* expected : {"Loudness", "−16,2 LUFS · TP −0,1 dBTP · Non conforme",
                                 "Norme : EBU R128 · −23,0 LUFS ± 0,5 LU · TP ≤ −1,0 dBTP",
                                 "Loudness intégré trop fort : −16,2 LUFS, maximum −22,5 LUFS"}) {
        EXPECT_THAT(text, HasSubstr(expected));
    }

    video.loudness = LoudnessLine{"", std::nullopt, "Pas de son",
                                  "Norme : EBU R128\nLe fichier n’a pas de piste son."};
    const fs::path mute = folder / "muet.pdf";
    write_report(mute, video, notes, no_picture);
    EXPECT_THAT(pdf_text(mute), HasSubstr("Pas de son"));
}

// The row as the report carries it: the badge's figures, verdict, caption and
// details, whatever the row's title says around them.
TEST(NotesReport, TheLoudnessLineIsTheBadgesRow) {
    const DeliveryStandard& r128 = delivery_standard("ebu-r128");
    struct Case {
        LoudnessReport report;
        const char* figures;
        std::optional<bool> ok;
        const char* caption;
    };
    const Case cases[] = {
        {judge_loudness({-23.07, 4, -1.44, -20, -16, 2}, r128), "−23,1 LUFS · TP −1,4 dBTP", true,
         ""},
        // More decimals where the rounded figure would read as the limit.
        {judge_loudness({-23.0, 4, -0.95, -20, -16, 2}, r128), "−23,0 LUFS · TP −0,95 dBTP", false,
         ""},
        {loudness_measuring(r128), "", std::nullopt, "Mesure…"},
        {loudness_without_sound(r128), "", std::nullopt, "Pas de son"},
        {loudness_failed(r128, QStringLiteral("pas de lecteur")), "", std::nullopt, "À vérifier"},
    };
    for (const Case& c : cases) {
        const LoudnessLine line = loudness_line(c.report);
        EXPECT_EQ(line.figures, c.figures) << c.report.title.toStdString();
        EXPECT_EQ(line.ok, c.ok) << c.report.title.toStdString();
        EXPECT_EQ(line.caption, c.caption) << c.report.title.toStdString();
        EXPECT_EQ(line.details, c.report.details.toStdString());
    }
}

// The pictures are the frames: on the note pages, the middle of each picture has
// the colour of the clip's second at the note's position.
TEST(NotesReport, ItsPicturesAreTheFramesAtTheNotes) {
    const fs::path clip = test::colour_clip(ColourClip::Mkv25);
    FrameGrabber grabber(QString::fromStdString(clip.string()));
    const VideoFacts video = {"couleurs.mkv", grabber.facts().duration, grabber.facts().fps, false,
                              std::nullopt};
    const std::vector<Note> notes =
        Journal::order_notes({{0.5, "rouge"}, {1.5, "vert"}, {2.5, "bleu"}, {3.5, "blanc"}});
    TempDir folder;
    const fs::path pdf = folder / "rapport.pdf";
    write_report(pdf, video, notes,
                 [&](const Note& note) { return grabber.frame_at(note.seconds, 960); });
    // 4:3 pictures, 60 mm high: three blocks on a page, the fourth on the next.
    ASSERT_EQ(page_count(pdf), 3);
    const double height = REPORT_PICTURE_WIDTH_MM * 3 / 4;
    const double block = REPORT_BLOCK_HEADER_MM + height + REPORT_BLOCK_GAP_MM;
    const int dpi = 60;
    for (std::size_t i = 0; i < notes.size(); ++i) {
        const QImage page = page_image(pdf, 2 + static_cast<int>(i / 3), dpi);
        ASSERT_FALSE(page.isNull());
        const double top =
            REPORT_CONTENT_TOP_MM + static_cast<double>(i % 3) * block + REPORT_BLOCK_HEADER_MM;
        const Colour seen =
            pixel_mm(page, dpi, REPORT_MARGIN_MM + REPORT_PICTURE_WIDTH_MM / 2, top + height / 2);
        EXPECT_TRUE(test::near(seen, test::CLIP_COLOURS[i])) << notes[i].text << ": " << text(seen);
        // Outside the picture the page is white.
        const Colour beside =
            pixel_mm(page, dpi, REPORT_MARGIN_MM + REPORT_PICTURE_WIDTH_MM + 3, top + height - 2);
        EXPECT_TRUE(test::near(beside, {255, 255, 255})) << text(beside);
    }
}

TEST(NotesReport, ALongTextGoesOnOverTheNextPage) {
    std::string long_text;
    for (int i = 1; i <= 120; ++i) {
        long_text += "Ligne " + std::to_string(i) + " de la remarque.\n";
    }
    long_text += "Fin de la remarque.";
    const VideoFacts video = {"long.mov", 10, 25.0, false, std::nullopt};
    TempDir folder;
    const fs::path pdf = folder / "rapport.pdf";
    write_report(pdf, video, Journal::order_notes({{1.0, long_text}, {2.0, "Après"}}),
                 [](const Note&) { return QImage(); });
    const std::string text = pdf_text(pdf);
    EXPECT_THAT(text, HasSubstr("Note 1 · 00:00:01:00 (suite)"));
    EXPECT_THAT(text, HasSubstr("Ligne 120 de la remarque."));
    EXPECT_THAT(text, HasSubstr("Fin de la remarque."));
    EXPECT_THAT(text, HasSubstr("Image indisponible"));
    EXPECT_THAT(text, HasSubstr("Note 2 · 00:00:02:00"));
    EXPECT_GE(page_count(pdf), 4);
}

// A portrait picture is narrowed so that it stays within its page, beside its text.
TEST(NotesReport, APortraitPictureKeepsWithinThePage) {
    const VideoFacts video = {"portrait.mp4", 10, 25.0, false, std::nullopt};
    QImage tall(270, 960, QImage::Format_RGB32);
    tall.fill(QColor(0, 0, 255));
    TempDir folder;
    const fs::path pdf = folder / "rapport.pdf";
    write_report(pdf, video, Journal::order_notes({{1.0, "haut"}, {2.0, "encore"}}),
                 [&](const Note&) { return tall; });
    const int dpi = 60;
    const QImage page = page_image(pdf, 2, dpi);
    ASSERT_FALSE(page.isNull());
    const double top = REPORT_CONTENT_TOP_MM + REPORT_BLOCK_HEADER_MM;
    const double width = 150.0 * 270 / 960; // 150 mm high
    EXPECT_TRUE(
        test::near(pixel_mm(page, dpi, REPORT_MARGIN_MM + width / 2, top + 140), {0, 0, 255}));
    EXPECT_TRUE(
        test::near(pixel_mm(page, dpi, REPORT_MARGIN_MM + width / 2, top + 155), {255, 255, 255}));
    EXPECT_EQ(page_count(pdf), 3) << "one tall block a page";
}

TEST(NotesReport, WithoutNotesOrRateAndWhenCancelled) {
    const VideoFacts video = {"vide.mov", 0, std::nullopt, false, std::nullopt};
    TempDir folder;
    const fs::path pdf = folder / "rapport.pdf";
    write_report(pdf, video, {}, [](const Note&) { return QImage(); });
    EXPECT_EQ(page_count(pdf), 1);
    const std::string text = pdf_text(pdf);
    for (const char* expected :
         {"Cadence inconnue", "non déclaré", "aucune", "--:--:--", "À vérifier"}) {
        EXPECT_THAT(text, HasSubstr(expected));
    }

    std::size_t pictures = 0;
    const std::vector<Note> notes = Journal::order_notes({{1, "a"}, {2, "b"}, {3, "c"}});
    const std::optional<QByteArray> cancelled = report_pdf(
        video, notes, MADE,
        [&](const Note&) {
            ++pictures;
            return QImage();
        },
        [](std::size_t done, std::size_t total) {
            EXPECT_EQ(total, 3u);
            return done < 2;
        });
    EXPECT_FALSE(cancelled.has_value());
    EXPECT_EQ(pictures, 2u) << "nothing is rendered once cancelled";
}

} // namespace
} // namespace ormel
