#pragma once

// The loudness verdict of the compliance badge: a file's measured loudness
// judged against the delivery standard that the reviewer chose.

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace ormel {

// The limits of one delivery standard.
struct DeliveryStandard {
    QString key;            // kept in the settings
    QString name;           // shown in the badge's menu and tooltip
    double target = -23;    // programme loudness, LUFS
    double tolerance = 0.5; // permitted deviation either side, LU
    // A ceiling below target + tolerance: the French rule for advertisements
    // sets the integrated loudness at or below −23 LUFS.
    std::optional<double> max_integrated;
    double max_true_peak = -1;            // dBTP
    std::optional<double> max_short_term; // LUFS, for short-form content
    std::optional<double> max_momentary;  // LUFS, for short-form content
    // Which figures come from which document, and which could not be confirmed:
    // one or two lines of the tooltip.
    QString sources;

    double min_integrated_limit() const { return target - tolerance; }
    double max_integrated_limit() const;
};

// Every standard the badge offers, the default first.
const std::vector<DeliveryStandard>& delivery_standards();

// The standard of that key; the default (French advertising) for an unknown
// key, or when none is kept yet.
const DeliveryStandard& delivery_standard(const QString& key);

// The figures measured for one file (minus infinity for silence).
struct LoudnessFigures {
    double integrated = 0;     // LUFS
    double range = 0;          // LU
    double true_peak = 0;      // dBTP
    double max_short_term = 0; // LUFS
    double max_momentary = 0;  // LUFS
    int channels = 0;          // the file's own; 1 for a mono track
};

// What the badge's loudness row shows.
struct LoudnessReport {
    QString title;          // "Loudness −23,1 LUFS · TP −1,4 dBTP", or "Loudness"
    std::optional<bool> ok; // the verdict; absent while it cannot be given
    QString caption;        // for an absent verdict: "Mesure…", "Pas de son", "À vérifier"
    QString details;        // the standard, the reasons and the figures, one a line
    QString tooltip;        // the details, then how to choose another standard
    QString figures;        // "−23,1 LUFS · TP −1,4 dBTP" of the title; empty without figures
    QStringList reasons;    // what fails, one a reason: "True peak −0,5 au-dessus de −1,0"
};

// One decimal (or `decimals`), a decimal comma and the minus sign U+2212; "−∞"
// for minus infinity.
QString french_decimal(double value, int decimals = 1);

// A measured figure as the badge shows it: one decimal, or more where the
// rounded figure would read as one of `limits` that the value itself is not
// (−0,95 against a limit of −1,0), so that a figure never seems to contradict
// its verdict.
QString figure_text(double value, const std::vector<double>& limits);

LoudnessReport judge_loudness(const LoudnessFigures& figures, const DeliveryStandard& standard);
LoudnessReport loudness_measuring(const DeliveryStandard& standard);
LoudnessReport loudness_without_sound(const DeliveryStandard& standard);
LoudnessReport loudness_failed(const DeliveryStandard& standard, const QString& reason);

} // namespace ormel
