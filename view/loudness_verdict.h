#pragma once

// The loudness verdict of the compliance badge: a file's measured loudness
// judged against the delivery standard that the reviewer chose.

#include <QString>
#include <optional>
#include <vector>

namespace ormel {

// The limits of one delivery standard.
struct DeliveryStandard {
    QString key;                          // kept in the settings
    QString name;                         // shown in the badge's menu and tooltip
    double target = -23;                  // programme loudness, LUFS
    double tolerance = 0.5;               // permitted deviation either side, LU
    double max_true_peak = -1;            // dBTP
    std::optional<double> max_short_term; // LUFS, for short-form content
};

// Every standard the badge offers, the default first.
const std::vector<DeliveryStandard>& delivery_standards();

// The standard of that key; the default (EBU R128) for an unknown key.
const DeliveryStandard& delivery_standard(const QString& key);

// The figures measured for one file (minus infinity for silence).
struct LoudnessFigures {
    double integrated = 0;     // LUFS
    double range = 0;          // LU
    double true_peak = 0;      // dBTP
    double max_short_term = 0; // LUFS
    double max_momentary = 0;  // LUFS
};

// What the badge's loudness row shows.
struct LoudnessReport {
    QString title;          // "Loudness −23,1 LUFS · TP −1,4 dBTP", or "Loudness"
    std::optional<bool> ok; // the verdict; absent while it cannot be given
    QString caption;        // for an absent verdict: "Mesure…", "Pas de son", "À vérifier"
    QString details;        // the standard, the reasons and the figures, one a line
    QString tooltip;        // the details, then how to choose another standard
};

// One decimal, a decimal comma and the minus sign U+2212; "−∞" for minus infinity.
QString french_decimal(double value);

LoudnessReport judge_loudness(const LoudnessFigures& figures, const DeliveryStandard& standard);
LoudnessReport loudness_measuring(const DeliveryStandard& standard);
LoudnessReport loudness_without_sound(const DeliveryStandard& standard);
LoudnessReport loudness_failed(const DeliveryStandard& standard, const QString& reason);

} // namespace ormel
