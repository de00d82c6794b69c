#pragma once

// Sending the notes on: one export of a video's journal, written beside it or where
// the reviewer chooses, from the window or from the command line. The pictures of
// the PDF report come from an offscreen player of its own.

#include "delivery/delivery_report.h"
#include "delivery/loudness_verdict.h"
#include "engine/frame_grabber.h"
#include "export/export.h"
#include "export/notes_report.h"

#include <QByteArray>
#include <QString>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace ormel {

// The facts of the video as a player reports them (the grabber's, say), under the
// video's file name.
VideoFacts facts_of(const std::filesystem::path& video, const MediaFacts& media);

// The bytes of a text format (CSV, EDL, SubRip). Throws ContentError (what an EDL
// cannot hold).
std::string text_export(ExportFormat format, const VideoFacts& video,
                        const std::vector<Note>& notes);

// The PDF report with the grabber's pictures; absent when `progress` cancelled it.
// Throws PlayerError when a picture cannot be rendered.
std::optional<QByteArray> pdf_export(FrameGrabber& grabber, const VideoFacts& video,
                                     const std::vector<Note>& notes,
                                     const ReportProgress& progress);

// The badge's loudness row as the reports and exports carry it.
LoudnessLine loudness_line(const LoudnessReport& report);

// The delivery checks as the report's page shows them: the findings' spans in
// the clock's counting of `facts` (the source timecode when declared), and the
// picture of each one's first frame, but for findings on the whole file and
// where the file stops decoding.
DeliveryLines delivery_lines(const DeliveryReport& report, const MediaFacts& facts);

// "Export écrit · clip-CORRECTION-A-FAIRE.csv (4 notes)".
QString export_written(const std::filesystem::path& target, std::size_t notes);

// The whole export without a window: the video must exist, its journal must read,
// the target must be writable; the report's file is measured against
// `destination` (its loudness standard, its delivery checks). Writes what was
// done to `out` or the French reason to `errors`; returns the exit status, 0 or
// 1. Needs a QGuiApplication.
int export_from_command_line(const QString& video, ExportFormat format, const QString& output,
                             const Destination& destination, std::string& out, std::string& errors);

} // namespace ormel
