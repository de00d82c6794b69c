#pragma once

// The delivery verdict on a file against a destination: every check of the
// destination with its verdict, and every finding with its frames and a French
// detail, as the badge, the timeline, the report and the command line show
// them.

#include "delivery/destinations.h"
#include "delivery/loudness_verdict.h"
#include "engine/checks.h"
#include "engine/video_facts.h"

#include <QString>
#include <optional>
#include <vector>

namespace ormel {

struct DeliveryFinding {
    CheckKind kind = CheckKind::VideoLevels;
    // The stretch of frames, both included, counted from the file's first at
    // its rate, and the positions of their starts. A finding on the whole file
    // (its format, its start timecode, its loudness) has none.
    std::optional<long long> first_frame;
    std::optional<long long> last_frame;
    double first_seconds = 0;
    double last_seconds = 0;
    QString detail; // "Y 250 sur 6,3 % de l’image"
};

struct CheckVerdict {
    CheckKind kind = CheckKind::VideoLevels;
    std::optional<bool> ok; // absent while measuring, or when it could not be measured
    QString caption;        // without a verdict: "Mesure…", "Pas de son", the failure
};

struct DeliveryReport {
    QString destination; // its name
    std::vector<CheckVerdict> verdicts;
    std::vector<DeliveryFinding> findings; // by first frame, whole-file ones first
    // False with any finding; true once every check has a verdict and none
    // found anything; absent otherwise.
    std::optional<bool> conforming() const;
};

// What is known of a file when it is judged.
struct DeliveryInputs {
    MediaFacts facts;
    // The last picture's frame, once known; otherwise counted from the duration.
    std::optional<long long> last_frame;
    // The measured checks: absent while measuring.
    std::optional<CheckMeasurement::State> checks_state;
    std::vector<Finding> checks;            // measured with measurement_settings(destination)
    std::optional<double> interrupted_at;   // seconds
    QString checks_failure;                 // when Failed
    std::optional<LoudnessReport> loudness; // absent while not measured
};

DeliveryReport judge_delivery(const Destination& destination, const DeliveryInputs& inputs);

// The stretch of a finding in the clock's counting, the source timecode when
// the file declares one: "01:00:12:05–01:00:14:00", one timecode for a single
// frame, empty for a finding on the whole file.
QString finding_span(const DeliveryFinding& finding, const MediaFacts& facts);

// One line of the command line and the report: "01:00:12:05–01:00:14:00 ·
// Niveaux vidéo · Y 250 sur 6,3 % de l’image" (the span left out when empty).
QString finding_line(const DeliveryFinding& finding, const MediaFacts& facts);

// "Livraison : conforme", "Livraison : non conforme (3 constats)" or, without
// a verdict, "Livraison : à vérifier".
QString delivery_summary(const DeliveryReport& report);

} // namespace ormel
