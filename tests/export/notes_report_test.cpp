// The PDF report read back as another program reads it: its texts with pdftotext,
// its pages as pictures with pdftoppm, whose note pictures show the frames of a
// clip whose every second has a known colour.

#include "delivery/delivery_report.h"
#include "delivery/loudness_verdict.h"
#include "engine/frame_grabber.h"
#include "export/export.h"
#include "export/export_notes.h"
#include "export/notes_report.h"
#include "journal/timecode.h"
#include "tests/support/colour_clip.h"
#include "tests/support/grey_clip.h"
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
using test::Container;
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
    write_report(pdf, video, notes, [&](double seconds) { return grabber.frame_at(seconds, 960); });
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
    const auto no_picture = [](double) {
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
    write_report(pdf, video, notes, [&](double seconds) { return grabber.frame_at(seconds, 960); });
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
                 [](double) { return QImage(); });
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
                 [&](double) { return tall; });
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
    write_report(pdf, video, {}, [](double) { return QImage(); });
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
        [&](double) {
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

// The delivery checks as a verdict of the lead's first cut would give them: a
// stretch of each measured kind, a finding on the whole file, the stop of a file
// that does not decode to its end, and checks without a verdict yet.
DeliveryReport planted_report() {
    DeliveryReport report;
    report.destination = destinations().front().name;
    report.verdicts = {
        {CheckKind::VideoLevels, false, {}},
        {CheckKind::Black, false, {}},
        {CheckKind::Silence, true, {}},
        {CheckKind::Freeze, false, {}},
        {CheckKind::Flashes, std::nullopt, QStringLiteral("Mesure…")},
        {CheckKind::StartTimecode, std::nullopt, QStringLiteral("Non vérifié")},
        {CheckKind::Loudness, false, {}},
    };
    const auto frames = [](CheckKind kind, long long first, long long last, const char* detail) {
        return DeliveryFinding{kind, first, last, 0, 0, QString::fromUtf8(detail)};
    };
    report.findings = {
        {CheckKind::Loudness, std::nullopt, std::nullopt, 0, 0,
         QStringLiteral("Loudness intégré trop fort : −16,2 LUFS, maximum −23,0 LUFS")},
        frames(CheckKind::Black, 0, 29, "1,00 s de noir en tête"),
        frames(CheckKind::VideoLevels, 17, 40, "Y 250 sur 6,3 % de l’image"),
        frames(CheckKind::Freeze, 41, 41, "image figée 2,00 s"),
        frames(CheckKind::Reading, 70, 70, "Lecture interrompue à 00:00:02;10"),
    };
    return report;
}

// The centres, from the top in millimetres, of the pictures that cross the
// vertical line at `x_mm`: runs of non-white pixels longer than a text line.
std::vector<double> picture_centres(const QImage& page, int dpi, double x_mm) {
    const int x = static_cast<int>(x_mm * dpi / 25.4);
    const int shortest = static_cast<int>(20 * dpi / 25.4);
    std::vector<double> centres;
    int run = 0;
    for (int y = 0; y <= page.height(); ++y) {
        const bool inked = y < page.height() && page.pixelColor(x, y).lightness() < 250;
        if (inked) {
            ++run;
            continue;
        }
        if (run >= shortest) {
            centres.push_back((y - run / 2.0) * 25.4 / dpi);
        }
        run = 0;
    }
    return centres;
}

// ffmpeg's own picture of frame `frame`, its centre pixel.
int ffmpeg_grey_at(const fs::path& clip, int frame, const fs::path& folder) {
    const fs::path png = folder / ("frame" + std::to_string(frame) + ".png");
    const test::CommandResult result = test::run_ffmpeg(
        {"-i", clip.string(), "-vf", "select=eq(n\\," + std::to_string(frame) + ")", "-vsync", "0",
         "-frames:v", "1", png.string()});
    EXPECT_EQ(result.status, 0) << result.output;
    const QImage image(QString::fromStdString(png.string()));
    return image.isNull() ? -1 : image.pixelColor(image.width() / 2, image.height() / 2).green();
}

// After the notes, the page of the delivery checks: the destination and its
// sources, each check's verdict, the verdict on the whole, then each finding with
// its span in the clock's counting of the file, its kind and its detail.
TEST(NotesReport, TheDeliveryPageListsTheVerdictsAndFindings) {
    const fs::path clip = test::grey_clip(Container::Mxf, test::GREY_RATES[2]);
    FrameGrabber grabber(QString::fromStdString(clip.string()));
    VideoFacts video = facts_of("gris.mxf", grabber.facts());
    video.delivery = delivery_lines(planted_report(), grabber.facts());
    std::vector<double> asked;
    TempDir folder;
    const fs::path pdf = folder / "rapport.pdf";
    write_report(pdf, video, Journal::order_notes({{0.5, "Logo absent"}}), [&](double seconds) {
        asked.push_back(seconds);
        return grabber.frame_at(seconds, 960);
    });
    const std::string text = pdf_text(pdf);
    const std::string sources = destinations().front().sources.section(" · ", 0, 0).toStdString();
    for (const std::string& expected : std::vector<std::string>{
             "Livraison", "Non conforme",
             "Publicité TV France · Livraison : non conforme (5 constats)",
             "Voir la page « Contrôles de livraison ».", "Note 1 · 00:00:00;14",
             "Contrôles de livraison", "Destination", sources,
             // A verdict, or what stands for it, after each check's name.
             "Niveaux vidéo", "Silence", "Conforme", "Flashs", "Mesure…", "Timecode de départ",
             "Non vérifié", "Flashs : une indication du risque, pas un certificat.",
             "Livraison : non conforme (5 constats)",
             // Whole-file findings first, then by first frame.
             "1 · Loudness", "Constat 1 sur 5",
             "Loudness intégré trop fort : −16,2 LUFS, maximum −23,0 LUFS",
             "2 · 00:00:00;00–00:00:00;29 · Noir", "1,00 s de noir en tête",
             "3 · 00:00:00;17–00:00:01;10 · Niveaux vidéo", "Y 250 sur 6,3 % de l’image",
             "4 · 00:00:01;11 · Image figée", "5 · 00:00:02;10 · Lecture",
             "Lecture interrompue à 00:00:02;10", "Constat 5 sur 5"}) {
        EXPECT_THAT(text, HasSubstr(expected));
    }
    EXPECT_THAT(text, Not(HasSubstr("Non contrôlée")));
    EXPECT_LT(text.find("Note 1 ·"), text.find("Contrôles de livraison\n"))
        << "the page comes after the notes";

    // One picture a note, one a finding with a first frame: neither the finding
    // on the whole file nor the stop of the decoding has one.
    EXPECT_EQ(report_picture_count(video, 1), 4u);
    ASSERT_EQ(asked.size(), 4u);
    const long long pictured[] = {0, 17, 41};
    std::vector<double> centres;
    std::vector<int> pages;
    for (int page = 3; page <= page_count(pdf); ++page) {
        const QImage image = page_image(pdf, page, 100);
        for (const double centre :
             picture_centres(image, 100, REPORT_MARGIN_MM + REPORT_FINDING_PICTURE_WIDTH_MM / 2)) {
            centres.push_back(centre);
            pages.push_back(page);
        }
    }
    ASSERT_EQ(centres.size(), 3u) << "a picture for each of the three stretches";
    for (std::size_t i = 0; i < centres.size(); ++i) {
        const int frame = static_cast<int>(pictured[i]);
        EXPECT_DOUBLE_EQ(asked[i + 1], frame_start(frame, grabber.facts().fps));
        const QImage image = page_image(pdf, pages[i], 100);
        const int seen = image
                             .pixelColor(static_cast<int>((REPORT_MARGIN_MM +
                                                           REPORT_FINDING_PICTURE_WIDTH_MM / 2) *
                                                          100 / 25.4),
                                         static_cast<int>(centres[i] * 100 / 25.4))
                             .green();
        EXPECT_NEAR(seen, ffmpeg_grey_at(clip, frame, folder.path()), 6) << "frame " << frame;
        EXPECT_EQ(test::grey_frame(seen), frame % 16) << "frame " << frame << ": grey " << seen;
    }

    // The findings' pictures count in the progress, and a cancel stops them too.
    std::size_t pictures = 0;
    const std::optional<QByteArray> cancelled = report_pdf(
        video, Journal::order_notes({{0.5, "Logo absent"}}), MADE,
        [&](double) {
            ++pictures;
            return QImage();
        },
        [](std::size_t done, std::size_t total) {
            EXPECT_EQ(total, 4u);
            return done < 2;
        });
    EXPECT_FALSE(cancelled.has_value());
    EXPECT_EQ(pictures, 2u);
}

// A conforming file's page says so, with every check and no finding; a report
// of a file not checked has no such page and says why on its first.
TEST(NotesReport, AConformingPageAndNoPageWithoutChecks) {
    DeliveryReport report;
    report.destination = QStringLiteral("EBU (R128, R103)");
    for (const CheckKind kind : {CheckKind::VideoLevels, CheckKind::Black, CheckKind::Silence,
                                 CheckKind::Freeze, CheckKind::Flashes, CheckKind::Loudness}) {
        report.verdicts.push_back({kind, true, {}});
    }
    MediaFacts facts;
    facts.duration = 32;
    facts.fps = 25.0;
    VideoFacts video = facts_of("propre.mov", facts);
    video.delivery = delivery_lines(report, facts);
    EXPECT_EQ(video.delivery->conforming, std::optional<bool>(true));
    std::size_t pictures = 0;
    TempDir folder;
    const fs::path conforming = folder / "conforme.pdf";
    write_report(conforming, video, {}, [&](double) {
        ++pictures;
        return QImage();
    });
    EXPECT_EQ(pictures, 0u);
    EXPECT_EQ(page_count(conforming), 2) << "the title page and the checks' page";
    const std::string text = pdf_text(conforming);
    for (const char* expected : {"Contrôles de livraison", "EBU (R128, R103)", "Niveaux vidéo",
                                 "Image figée", "Flashs", "Livraison : conforme"}) {
        EXPECT_THAT(text, HasSubstr(expected));
    }
    // The title page judges the drop-frame timecode apart: the checks' page alone.
    const std::string page = text.substr(text.find('\f'));
    EXPECT_THAT(page, Not(HasSubstr("Non conforme")));
    EXPECT_THAT(page, Not(HasSubstr("Constat")));

    video.delivery.reset();
    const fs::path unchecked = folder / "sans.pdf";
    write_report(unchecked, video, {}, [](double) { return QImage(); });
    EXPECT_EQ(page_count(unchecked), 1);
    const std::string plain = pdf_text(unchecked);
    EXPECT_THAT(plain, HasSubstr("Non contrôlée"));
    EXPECT_THAT(plain, HasSubstr("n’avaient pas été mesurés"));
    EXPECT_THAT(plain, Not(HasSubstr("Contrôles de livraison")));
}

} // namespace
} // namespace ormel
