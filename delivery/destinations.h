#pragma once

// The destinations a spot is delivered to: each names its loudness standard
// and the delivery checks with their thresholds, what it expects of the
// file's format and start timecode, and where its figures come from. One
// table for the badge, the report and the command line.

#include "engine/checks.h"

#include <QString>
#include <optional>
#include <vector>

namespace ormel {

// The checks a destination can ask for, in the order the badge, the report
// and the command line list them.
enum class CheckKind {
    VideoLevels,
    Black,
    Silence,
    Freeze,
    Flashes,
    StartTimecode,
    Format,
    Loudness,
    Reading, // a file that cannot be decoded to its end: every destination's
};

// "Niveaux vidéo", "Noir", "Silence", "Image figée", "Flashs", "Timecode de
// départ", "Format", "Loudness", "Lecture".
QString check_name(CheckKind kind);

// What a destination expects of the file itself; an absent figure is not
// checked.
struct FormatExpectation {
    std::optional<int> width;
    std::optional<int> height;
    std::vector<double> rates;             // frames per second, any of them
    std::optional<bool> interlaced;        // the scan
    std::vector<int> audio_channels;       // any of them
    std::optional<int> sample_rate;        // Hz
    std::optional<QString> start_timecode; // the declared start, "10:00:00:00"
};

struct Destination {
    QString key;                  // kept in the settings
    QString name;                 // shown in the badge's menu, named on the command line
    QString loudness_key;         // a key of delivery_standards()
    std::vector<CheckKind> kinds; // its checks, in the order above
    CheckSettings checks;         // the thresholds of the measured checks
    // Black pictures and silence at the head and tail: stretches that start at
    // the first frame or end at the last are reported from this length on
    // (0: any), whatever the thresholds for the rest of the file.
    std::optional<double> edge_black_seconds;
    std::optional<double> edge_silence_seconds;
    // Black at the first frame alone, from this length on (0: any), in place of
    // the edge's length: a destination that wants a useful picture from the
    // first frame, whatever it allows at the end.
    std::optional<double> head_black_seconds;
    // A frozen picture that ends at the last frame and lasts at most this long
    // is the end hold the destination asks for, not a finding.
    std::optional<double> end_hold_seconds;
    FormatExpectation format;
    // Which figures come from which document, and which could not be confirmed:
    // a few lines of the tooltip and of the report.
    QString sources;
};

// The thresholds to measure a file with for this destination: its own, with
// black and silence measured from the shorter of its edge and general lengths
// so that judge_delivery can apply both.
CheckSettings measurement_settings(const Destination& destination);

// Every destination the badge offers, the default ("Publicité TV France") first.
const std::vector<Destination>& destinations();

// The destination of that key; the default for an unknown key or none.
const Destination& destination(const QString& key);

// The destination a command line names: its name or its key, letter case and
// accents as typed; absent when none matches.
const Destination* destination_named(const QString& name);

} // namespace ormel
