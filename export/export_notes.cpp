#include "export/export_notes.h"

#include "delivery/measure_delivery.h"
#include "delivery/measured_loudness.h"
#include "engine/paths.h"
#include "export/export_csv.h"
#include "export/export_edl.h"
#include "export/export_srt.h"
#include "journal/errors.h"
#include "journal/timecode.h"
#include "platform/system_error.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QThread>
#include <algorithm>
#include <memory>

namespace ormel {

namespace {

QString notes_count(std::size_t notes) {
    if (notes < 2) {
        return notes == 0 ? QStringLiteral("aucune note") : QStringLiteral("1 note");
    }
    return QString::number(notes) + QStringLiteral(" notes");
}

// The loudness verdict as the window's badge gives it, against the kept
// standard: the file measured to its end (about a hundredth of its length).
LoudnessReport measured_loudness(const QString& path, const QString& standard_key) {
    const DeliveryStandard& standard = delivery_standard(standard_key);
    std::unique_ptr<LoudnessMeasurement> measurement;
    try {
        measurement = measure_loudness(path);
    } catch (const PlayerError& error) {
        return report_of(nullptr, error.message(), standard);
    }
    while (measurement->poll() == LoudnessMeasurement::State::Measuring) {
        QThread::msleep(12);
    }
    return report_of(measurement.get(), {}, standard);
}

} // namespace

LoudnessLine loudness_line(const LoudnessReport& report) {
    LoudnessLine line;
    line.figures = report.figures.toStdString();
    line.ok = report.ok;
    line.caption = report.caption.toStdString();
    line.details = report.details.toStdString();
    return line;
}

DeliveryLines delivery_lines(const DeliveryReport& report, const MediaFacts& facts) {
    DeliveryLines lines;
    lines.destination = report.destination.toStdString();
    if (const Destination* destination = destination_named(report.destination)) {
        lines.sources = destination->sources.toStdString();
    }
    for (const CheckVerdict& verdict : report.verdicts) {
        lines.checks.push_back(
            {check_name(verdict.kind).toStdString(), verdict.ok, verdict.caption.toStdString()});
    }
    if (std::any_of(report.verdicts.begin(), report.verdicts.end(),
                    [](const CheckVerdict& v) { return v.kind == CheckKind::Flashes; })) {
        lines.notice = "Flashs : une indication du risque, pas un certificat.";
    }
    lines.conforming = report.conforming();
    lines.summary = delivery_summary(report).toStdString();
    for (const DeliveryFinding& finding : report.findings) {
        FindingLine line{finding_span(finding, facts).toStdString(),
                         check_name(finding.kind).toStdString(), finding.detail.toStdString(),
                         std::nullopt};
        // Counted from the frame, as the clock counts, rather than from a position
        // that may fall a hair before the frame's start.
        if (finding.first_frame.has_value() && finding.kind != CheckKind::Reading) {
            line.picture_at = facts.fps.has_value() ? frame_start(*finding.first_frame, facts.fps)
                                                    : finding.first_seconds;
        }
        lines.findings.push_back(std::move(line));
    }
    return lines;
}

VideoFacts facts_of(const std::filesystem::path& video, const MediaFacts& media) {
    VideoFacts facts;
    facts.name = platform::utf8_path(video.filename());
    facts.duration = media.duration;
    facts.fps = media.fps;
    facts.source_timecode = media.source_timecode;
    facts.drop_frame = media.drop_frame;
    return facts;
}

std::string text_export(ExportFormat format, const VideoFacts& video,
                        const std::vector<Note>& notes) {
    switch (format) {
    case ExportFormat::Csv:
        return csv_bytes(video, notes);
    case ExportFormat::Edl:
        return edl_bytes(video, notes);
    case ExportFormat::Srt:
        return srt_bytes(video, notes);
    case ExportFormat::Pdf:
        break;
    }
    throw ContentError("Le rapport PDF n’est pas un texte.");
}

std::optional<QByteArray> pdf_export(FrameGrabber& grabber, const VideoFacts& video,
                                     const std::vector<Note>& notes,
                                     const ReportProgress& progress) {
    return report_pdf(
        video, notes, QDateTime::currentDateTime(),
        [&grabber](double seconds) { return grabber.frame_at(seconds, REPORT_PICTURE_PIXELS); },
        progress);
}

QString export_written(const std::filesystem::path& target, std::size_t notes) {
    return QStringLiteral("Export écrit · ") + from_path(target.filename()) + QStringLiteral(" (") +
           notes_count(notes) + QStringLiteral(")");
}

int export_from_command_line(const QString& video, ExportFormat format, const QString& output,
                             const Destination& destination, std::string& out,
                             std::string& errors) {
    const QString path = absolute_path(video);
    const auto fail = [&errors](const QString& reason) {
        errors += "Export impossible · " + reason.toStdString() + "\n";
        return 1;
    };
    if (!QFileInfo(path).isFile()) {
        return fail(QStringLiteral("vidéo introuvable : ") + video);
    }
    try {
        const Journal journal(to_path(path));
        const std::vector<Note> notes = journal.read();
        const std::filesystem::path target = output.isEmpty() ? default_export_path(journal, format)
                                                              : to_path(absolute_path(output));
        // Refused before the pictures are made rather than after.
        check_export_target(journal, target);
        FrameGrabber grabber(path);
        VideoFacts facts = facts_of(journal.media(), grabber.facts());
        if (format == ExportFormat::Pdf) {
            facts.loudness = loudness_line(measured_loudness(path, destination.loudness_key));
            MediaFacts checked;
            const DeliveryReport delivery = measure_delivery(to_path(path), destination, &checked);
            facts.delivery = delivery_lines(delivery, checked);
            const std::optional<QByteArray> pdf =
                pdf_export(grabber, facts, notes, [](std::size_t, std::size_t) { return true; });
            write_export(journal, target,
                         std::string_view(pdf->constData(), static_cast<std::size_t>(pdf->size())));
        } else {
            write_export(journal, target, text_export(format, facts, notes));
        }
        out += export_written(target, notes.size()).toStdString() + "\n";
        return 0;
    } catch (const JournalError& error) {
        return fail(QString::fromUtf8(error.what()));
    } catch (const PlayerError& error) {
        return fail(error.message());
    }
}

} // namespace ormel
