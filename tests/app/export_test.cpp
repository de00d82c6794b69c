// Export from the window: what the dialog offers, what each format writes beside
// the video, the report's progress and Cancel, and what a failure shows.

#include "export/export_csv.h"
#include "export/export_edl.h"
#include "export/export_srt.h"
#include "tests/app/real_window.h"
#include "tests/support/colour_clip.h"
#include "tests/support/test_support.h"

#include <QFileDialog>
#include <QLabel>
#include <QProgressDialog>
#include <QPushButton>
#include <gmock/gmock.h>

namespace ormel::test {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

const std::string JOURNAL_TEXT = "\xEF\xBB\xBFORMEL Vidéo Notes — quai.mxf\r\n"
                                 "\r\n"
                                 "[00:00:00.500]\r\n"
                                 "    Rouge : logo absent.\r\n"
                                 "\r\n"
                                 "[00:00:01.501]\r\n"
                                 "    Vert trop saturé ;\r\n"
                                 "    « à revoir ».\r\n"
                                 "\r\n"
                                 "[00:00:02.502]\r\n"
                                 "    Bleu.\r\n"
                                 "\r\n";

class Export : public RealWindowTest {
protected:
    void SetUp() override {
        fs::copy_file(colour_clip(ColourClip::Mxf2997Df), video);
        write_file(journal, JOURNAL_TEXT);
        ASSERT_EQ(open_and_settle(QString::fromStdString(video.string())), Outcome::Ready);
    }

    TempDir folder;
    const fs::path video = folder / "quai.mxf";
    const fs::path journal = folder / "quai-CORRECTION-A-FAIRE.txt";
};

TEST_F(Export, EachTextFormatIsWrittenFromTheJournalAndTheVideosFacts) {
    EXPECT_TRUE(ui.export_button()->isEnabled());
    EXPECT_EQ(ui.source_timecode(), QStringLiteral("01:00:00;00"));
    const VideoFacts facts = ui.video_facts();
    EXPECT_EQ(facts.name, "quai.mxf");
    EXPECT_TRUE(facts.drop_frame);
    const std::vector<Note> notes = Journal(video).read();
    ASSERT_EQ(notes.size(), 3u);
    const std::pair<ExportFormat, std::string> cases[] = {
        {ExportFormat::Csv, csv_bytes(facts, notes)},
        {ExportFormat::Edl, edl_bytes(facts, notes)},
        {ExportFormat::Srt, srt_bytes(facts, notes)},
    };
    for (const auto& [format, bytes] : cases) {
        const fs::path target = folder / ("notes." + std::string(export_extension(format)));
        ASSERT_TRUE(ui.export_to(target, format));
        EXPECT_EQ(read_file(target), bytes);
        EXPECT_EQ(ui.status()->text(), QStringLiteral("Export écrit · notes.") +
                                           QString::fromLatin1(export_extension(format).data()) +
                                           QStringLiteral(" (3 notes)"));
    }
    EXPECT_THAT(read_file(folder / "notes.csv"), HasSubstr("\"01:00:01;14\""));
    EXPECT_EQ(read_file(journal), JOURNAL_TEXT) << "the journal is never touched";
}

TEST_F(Export, TheReportShowsItsProgressAndIsWrittenWhole) {
    std::vector<int> values;
    int maximum = -1;
    BoxWatcher watcher([&](QWidget* modal) {
        if (auto* progress = qobject_cast<QProgressDialog*>(modal)) {
            maximum = progress->maximum();
            values.push_back(progress->value());
        }
    });
    const fs::path target = folder / "rapport.pdf";
    ASSERT_TRUE(ui.export_to(target, ExportFormat::Pdf));
    EXPECT_EQ(maximum, 3);
    EXPECT_EQ(read_file(target).substr(0, 5), "%PDF-");
    const CommandResult text = run_command({"pdftotext", target.string(), "-"});
    EXPECT_THAT(text.output, HasSubstr("Note 2 · 00:00:01;14"));
    EXPECT_THAT(text.output, HasSubstr("« à revoir »."));
    EXPECT_EQ(ui.status()->text(), QStringLiteral("Export écrit · rapport.pdf (3 notes)"));
    EXPECT_TRUE(ui.session().ready()) << "the window's player is left as it was";
}

TEST_F(Export, CancellingTheReportWritesNothing) {
    BoxWatcher watcher([&](QWidget* modal) {
        if (auto* progress = qobject_cast<QProgressDialog*>(modal); progress != nullptr) {
            progress->cancel();
        }
    });
    const fs::path target = folder / "rapport.pdf";
    EXPECT_FALSE(ui.export_to(target, ExportFormat::Pdf));
    EXPECT_FALSE(fs::exists(target));
    EXPECT_EQ(ui.status()->text(), QStringLiteral("Export annulé · rien n’a été écrit"));
}

TEST_F(Export, FailuresAreShownAndLeaveTheJournalAlone) {
    const struct {
        fs::path target;
        const char* message;
    } cases[] = {
        {journal, "Ce fichier appartient à la vidéo ou à son journal : "
                  "quai-CORRECTION-A-FAIRE.txt. Choisissez un autre nom."},
        {folder / "absent" / "notes.csv",
         "Impossible d’enregistrer le fichier notes.csv : son dossier n’existe pas"},
    };
    for (const auto& c : cases) {
        boxes.clear();
        {
            const BoxWatcher watcher({}, &boxes);
            EXPECT_FALSE(ui.export_to(c.target, ExportFormat::Csv));
        }
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].title, QStringLiteral("Export impossible"));
        EXPECT_THAT(boxes[0].text.toStdString(), HasSubstr(c.message));
    }
    EXPECT_EQ(read_file(journal), JOURNAL_TEXT);

    // A report over the journal is refused before any picture is made.
    bool progress_shown = false;
    boxes.clear();
    {
        const BoxWatcher watcher(
            [&](QWidget* modal) {
                progress_shown = progress_shown || qobject_cast<QProgressDialog*>(modal);
            },
            &boxes);
        EXPECT_FALSE(ui.export_to(journal, ExportFormat::Pdf));
    }
    EXPECT_FALSE(progress_shown);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].title, QStringLiteral("Export impossible"));
    EXPECT_EQ(read_file(journal), JOURNAL_TEXT);

    // A journal that does not read is said so; nothing is written.
    write_file(journal, "pas un journal");
    boxes.clear();
    {
        const BoxWatcher watcher({}, &boxes);
        EXPECT_FALSE(ui.export_to(folder / "notes.csv", ExportFormat::Csv));
    }
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_THAT(boxes[0].text.toStdString(), HasSubstr("Journal TXT illisible ou incompatible"));
    EXPECT_FALSE(fs::exists(folder / "notes.csv"));
}

// Ctrl+E and the button open the save dialog with the four formats, beside the
// journal; the filter chosen decides the format and adds its extension.
TEST_F(Export, CtrlEOpensTheSaveDialogWithTheFourFormats) {
    QStringList filters;
    QString title;
    QString file;
    {
        BoxWatcher watcher([&](QWidget* modal) {
            auto* dialog = qobject_cast<QFileDialog*>(modal);
            if (dialog == nullptr) {
                return;
            }
            title = dialog->windowTitle();
            filters = dialog->nameFilters();
            file = dialog->selectedFiles().value(0);
            dialog->selectNameFilter(filters.value(1));
            dialog->selectFile(QString::fromStdString((folder / "marqueurs").string()));
            static_cast<QDialog*>(dialog)->accept();
        });
        QTest::keyClick(window.get(), Qt::Key_E, Qt::ControlModifier);
    }
    EXPECT_EQ(title, QStringLiteral("Exporter les notes"));
    EXPECT_EQ(filters, (QStringList{QStringLiteral("Tableau CSV (*.csv)"),
                                    QStringLiteral("Marqueurs EDL CMX3600 (*.edl)"),
                                    QStringLiteral("Sous-titres SubRip (*.srt)"),
                                    QStringLiteral("Rapport PDF (*.pdf)")}));
    EXPECT_EQ(fs::path(file.toStdString()).filename(), "quai-CORRECTION-A-FAIRE.csv");
    EXPECT_EQ(read_file(folder / "marqueurs.edl").substr(0, 15), "TITLE: quai.mxf");

    // The button does the same; a name with a format's extension keeps it.
    BoxWatcher pdf([&](QWidget* modal) {
        if (auto* dialog = qobject_cast<QFileDialog*>(modal); dialog != nullptr) {
            dialog->selectFile(QString::fromStdString((folder / "sous-titres.srt").string()));
            static_cast<QDialog*>(dialog)->accept();
        }
    });
    ui.export_button()->click();
    EXPECT_EQ(read_file(folder / "sous-titres.srt").substr(0, 6), "\xEF\xBB\xBF"
                                                                  "1\r\n");

    // While a note is being written the export waits.
    ui.start_note(QStringLiteral("x"));
    EXPECT_FALSE(ui.export_button()->isEnabled());
    EXPECT_FALSE(ui.export_to(folder / "pendant.csv", ExportFormat::Csv));
    EXPECT_FALSE(fs::exists(folder / "pendant.csv"));
}

} // namespace
} // namespace ormel::test
