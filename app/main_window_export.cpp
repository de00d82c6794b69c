// Sending the notes on from the window: the save dialog offering the four formats,
// the export of the journal's notes, and the PDF report's progress with its Cancel
// button.

#include "app/main_window.h"
#include "engine/paths.h"
#include "export/export_notes.h"
#include "journal/errors.h"
#include "platform/system_error.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QProgressDialog>

namespace ormel {

namespace {

struct FormatChoice {
    ExportFormat format;
    QString filter;
};

const FormatChoice CHOICES[] = {
    {ExportFormat::Csv, QStringLiteral("Tableau CSV (*.csv)")},
    {ExportFormat::Edl, QStringLiteral("Marqueurs EDL CMX3600 (*.edl)")},
    {ExportFormat::Srt, QStringLiteral("Sous-titres SubRip (*.srt)")},
    {ExportFormat::Pdf, QStringLiteral("Rapport PDF (*.pdf)")},
};

QString extension_of(ExportFormat format) {
    return QString::fromLatin1(export_extension(format).data(),
                               static_cast<qsizetype>(export_extension(format).size()));
}

} // namespace

VideoFacts MainWindow::video_facts() const {
    VideoFacts facts;
    if (const std::optional<Journal>& journal = session->journal_binding(); journal.has_value()) {
        facts.name = platform::utf8_path(journal->media().filename());
    }
    facts.duration = session->duration();
    facts.fps = session->fps();
    facts.drop_frame = session->drop_frame();
    if (const std::optional<QString>& declared = session->source_timecode(); declared) {
        facts.source_timecode = declared->toStdString();
    }
    // The loudness verdict once the file is measured, as the badge shows it.
    if (session->loudness_measured()) {
        facts.loudness = loudness_line(
            session->loudness_report(delivery_standard(session->destination().loudness_key)));
    }
    if (const auto delivery = delivery_for_report(); delivery.has_value()) {
        facts.delivery = delivery_lines(delivery->first, delivery->second);
    }
    return facts;
}

std::optional<std::pair<DeliveryReport, MediaFacts>> MainWindow::delivery_for_report() const {
    if (!session->ready() || !session->measures_checks()) {
        return std::nullopt;
    }
    return std::pair{session->delivery_report(), session->facts()};
}

void MainWindow::export_notes() {
    const Journal* journal = session->journal();
    if (!free_to_move() || journal == nullptr) {
        return;
    }
    QStringList filters;
    for (const FormatChoice& choice : CHOICES) {
        filters << choice.filter;
    }
    QString selected = CHOICES[0].filter;
    const QString chosen =
        QFileDialog::getSaveFileName(this, QStringLiteral("Exporter les notes"),
                                     from_path(default_export_path(*journal, ExportFormat::Csv)),
                                     filters.join(QStringLiteral(";;")), &selected);
    if (chosen.isEmpty()) {
        return;
    }
    // A name that ends in one of the formats' extensions decides; otherwise the
    // chosen filter does, and its extension is added.
    ExportFormat format = ExportFormat::Csv;
    for (const FormatChoice& choice : CHOICES) {
        if (choice.filter == selected) {
            format = choice.format;
        }
    }
    QString file = chosen;
    if (const std::optional<ExportFormat> named =
            export_format_named(QFileInfo(chosen).suffix().toStdString())) {
        format = *named;
    } else {
        file += QStringLiteral(".") + extension_of(format);
    }
    export_to(to_path(file), format);
}

bool MainWindow::export_to(const std::filesystem::path& target, ExportFormat format) {
    Journal* journal = session->journal();
    if (!free_to_move() || journal == nullptr) {
        return false;
    }
    const QString title = QStringLiteral("Export impossible");
    try {
        const std::vector<Note> listed = journal->read();
        const VideoFacts facts = video_facts();
        check_export_target(*journal, target);
        if (format != ExportFormat::Pdf) {
            write_export(*journal, target, text_export(format, facts, listed));
        } else {
            const bool findings = facts.delivery.has_value() && !facts.delivery->findings.empty();
            QProgressDialog progress(
                findings ? QStringLiteral("Rapport PDF : image de chaque note et constat…")
                         : QStringLiteral("Rapport PDF : image de chaque note…"),
                QStringLiteral("Annuler"), 0,
                static_cast<int>(report_picture_count(facts, listed.size())), this);
            progress.setWindowTitle(QStringLiteral("Exporter les notes"));
            progress.setWindowModality(Qt::WindowModal);
            progress.setMinimumDuration(0);
            progress.setValue(0);
            // A player of its own renders the pictures; the window's stays where it is.
            FrameGrabber grabber(from_path(journal->media()));
            const std::optional<QByteArray> pdf =
                pdf_export(grabber, facts, listed, [&progress](std::size_t done, std::size_t) {
                    progress.setValue(static_cast<int>(done));
                    QCoreApplication::processEvents();
                    return !progress.wasCanceled();
                });
            if (!pdf.has_value()) {
                show_status(QStringLiteral("Export annulé · rien n’a été écrit"));
                return false;
            }
            write_export(*journal, target,
                         std::string_view(pdf->constData(), static_cast<std::size_t>(pdf->size())));
        }
        show_status(export_written(target, listed.size()));
        return true;
    } catch (const JournalError& error) {
        warn(title, error);
    } catch (const PlayerError& error) {
        warn(title, error);
    }
    return false;
}

} // namespace ormel
