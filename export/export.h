#pragma once

// What the exports of a journal share: the facts of the video beside the notes,
// the formats and their file names, the source timecode of a position, and the
// atomic write of an export file. No Qt.

#include "journal/journal.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ormel {

// The badge's loudness verdict, once the file has been measured.
struct LoudnessLine {
    std::string figures;    // "−23,1 LUFS · TP −1,4 dBTP"; empty without figures
    std::optional<bool> ok; // absent: no verdict, `caption` says why
    std::string caption;    // "Pas de son", "À vérifier"
    std::string details;    // the standard and the reasons, one a line
};

// The delivery checks of a destination, as the report's page shows them.
struct CheckLine {
    std::string name;       // "Niveaux vidéo"
    std::optional<bool> ok; // absent: no verdict, `caption` says why
    std::string caption;    // "Mesure…", "Non vérifié"
};

struct FindingLine {
    std::string span;   // "01:00:12:05–01:00:14:00"; empty for a finding on the whole file
    std::string kind;   // "Niveaux vidéo"
    std::string detail; // "Y 250 sur 6,3 % de l’image"
    // The start of its first frame, whose picture the report shows; absent
    // without a picture (the whole file, a file that stops decoding).
    std::optional<double> picture_at;
};

struct DeliveryLines {
    std::string destination; // "Publicité TV France"
    std::string sources;     // where its figures come from, one a line
    std::vector<CheckLine> checks;
    std::string notice;             // under the checks: what a verdict does not mean
    std::optional<bool> conforming; // absent while any check has no verdict
    std::string summary;            // "Livraison : non conforme (2 constats)"
    std::vector<FindingLine> findings;
};

// The video as the player reports it when it is ready.
struct VideoFacts {
    std::string name;    // the video's file name, UTF-8
    double duration = 0; // seconds; 0 when unknown
    std::optional<double> fps;
    bool drop_frame = false;                              // the clock counts drop-frame
    std::optional<std::string> source_timecode;           // the start timecode the file declares
    std::optional<LoudnessLine> loudness = std::nullopt;  // absent when not measured
    std::optional<DeliveryLines> delivery = std::nullopt; // absent when not checked
};

enum class ExportFormat { Csv, Edl, Srt, Pdf };

inline constexpr ExportFormat EXPORT_FORMATS[] = {ExportFormat::Csv, ExportFormat::Edl,
                                                  ExportFormat::Srt, ExportFormat::Pdf};

// "csv", "edl", "srt" or "pdf" in any letter case; absent for anything else.
std::optional<ExportFormat> export_format_named(std::string_view name);

// "csv", "edl", "srt", "pdf": the name on the command line and the file's extension.
std::string_view export_extension(ExportFormat format);

// Beside the journal, under its name with the format's extension:
// "clip-CORRECTION-A-FAIRE.csv" for clip.mov.
std::filesystem::path default_export_path(const Journal& journal, ExportFormat format);

// The frame that the file's declared start timecode names, when it declares one
// that reads at the video's rate; absent otherwise.
std::optional<std::int64_t> source_start_frame(const VideoFacts& video);

// The source timecode of a position: the declared start plus the position's frame,
// counted as the clock counts. Absent when source_start_frame is.
std::optional<std::string> source_timecode_at(const VideoFacts& video, double seconds);

// The frame of a position as the clock counts it (0 without a usable rate).
std::int64_t frame_at(const VideoFacts& video, double seconds);

// "29,97 i/s · DF", "25 i/s · NDF", or "Cadence inconnue" without a rate.
std::string rate_label(std::optional<double> fps, bool drop_frame);

// Refuses, with a ContentError, a target that is the video or one of its journal's
// files (the journal, its lock, its earlier and legacy forms).
void check_export_target(const Journal& journal, const std::filesystem::path& target);

// Writes `bytes` as `target`, atomically, through a new temporary file beside it,
// after check_export_target. Throws FileSystemError with the system's message when
// the file cannot be written.
void write_export(const Journal& journal, const std::filesystem::path& target,
                  std::string_view bytes);

} // namespace ormel
