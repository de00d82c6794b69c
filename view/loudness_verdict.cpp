#include "view/loudness_verdict.h"

#include <QStringList>
#include <cmath>

namespace ormel {

namespace {

const QString MINUS = QStringLiteral("\u2212");
const QString CHOOSE = QStringLiteral("Cliquez pour choisir la norme de livraison.");

QString standard_line(const DeliveryStandard& standard) {
    QString line = QStringLiteral("Norme : ") + standard.name + QStringLiteral(" · ") +
                   french_decimal(standard.target) + QStringLiteral(" LUFS ± ") +
                   french_decimal(standard.tolerance) + QStringLiteral(" LU · TP ≤ ") +
                   french_decimal(standard.max_true_peak) + QStringLiteral(" dBTP");
    if (standard.max_short_term.has_value()) {
        line += QStringLiteral(" · court terme ≤ ") + french_decimal(*standard.max_short_term) +
                QStringLiteral(" LUFS");
    }
    return line;
}

// The figures as decided: rounded to the tenth that the badge shows, so that
// what is read and what is judged never disagree.
double shown(double value) {
    return std::isfinite(value) ? std::round(value * 10.0) / 10.0 : value;
}

} // namespace

// The figures of each standard, from its own document.
const std::vector<DeliveryStandard>& delivery_standards() {
    static const std::vector<DeliveryStandard> standards = {
        // EBU R 128, "Loudness normalisation and permitted maximum level of audio signals".
        {QStringLiteral("ebu-r128"), QStringLiteral("EBU R128"), -23.0, 0.5, -1.0, std::nullopt},
        // EBU R 128 s1, "Loudness parameters for short-form content" (advertising,
        // trailers): R 128 plus a maximum short-term loudness of −18 LUFS.
        {QStringLiteral("ebu-r128-s1"), QStringLiteral("EBU R128 s1 (publicité)"), -23.0, 0.5, -1.0,
         -18.0},
        // ATSC A/85:2013, "Techniques for Establishing and Maintaining Audio Loudness
        // for Digital Television": −24 LKFS ± 2 dB, true peak −2 dBTP.
        {QStringLiteral("atsc-a85"), QStringLiteral("ATSC A/85"), -24.0, 2.0, -2.0, std::nullopt},
        // CST-RT-017-TV v3.0, the French broadcasters' technical recommendation for
        // programmes ready for broadcast: −23 LUFS ± 1 LU, true peak −3 dBTP.
        {QStringLiteral("cst-rt017"), QStringLiteral("CST-RT-017 (télévision française)"), -23.0,
         1.0, -3.0, std::nullopt},
    };
    return standards;
}

const DeliveryStandard& delivery_standard(const QString& key) {
    for (const DeliveryStandard& standard : delivery_standards()) {
        if (standard.key == key) {
            return standard;
        }
    }
    return delivery_standards().front();
}

QString french_decimal(double value) {
    if (std::isinf(value)) {
        return value < 0 ? MINUS + QStringLiteral("∞") : QStringLiteral("∞");
    }
    const double tenths = std::round(value * 10.0) / 10.0;
    QString text =
        QString::number(std::fabs(tenths), 'f', 1).replace(QLatin1Char('.'), QLatin1Char(','));
    return tenths < 0 ? MINUS + text : text;
}

LoudnessReport judge_loudness(const LoudnessFigures& figures, const DeliveryStandard& standard) {
    LoudnessReport report;
    report.title = QStringLiteral("Loudness ") + french_decimal(figures.integrated) +
                   QStringLiteral(" LUFS · TP ") + french_decimal(figures.true_peak) +
                   QStringLiteral(" dBTP");

    const double integrated = shown(figures.integrated);
    const double true_peak = shown(figures.true_peak);
    const double short_term = shown(figures.max_short_term);
    QStringList reasons;
    const double low = standard.target - standard.tolerance;
    const double high = standard.target + standard.tolerance;
    if (!(integrated >= low - 1e-9)) {
        reasons << QStringLiteral("Loudness intégré trop faible : ") +
                       french_decimal(figures.integrated) + QStringLiteral(" LUFS, minimum ") +
                       french_decimal(low) + QStringLiteral(" LUFS");
    } else if (integrated > high + 1e-9) {
        reasons << QStringLiteral("Loudness intégré trop fort : ") +
                       french_decimal(figures.integrated) + QStringLiteral(" LUFS, maximum ") +
                       french_decimal(high) + QStringLiteral(" LUFS");
    }
    if (true_peak > standard.max_true_peak + 1e-9) {
        reasons << QStringLiteral("True peak trop haut : ") + french_decimal(figures.true_peak) +
                       QStringLiteral(" dBTP, maximum ") + french_decimal(standard.max_true_peak) +
                       QStringLiteral(" dBTP");
    }
    if (standard.max_short_term.has_value() && short_term > *standard.max_short_term + 1e-9) {
        reasons << QStringLiteral("Loudness court terme trop fort : ") +
                       french_decimal(figures.max_short_term) + QStringLiteral(" LUFS, maximum ") +
                       french_decimal(*standard.max_short_term) + QStringLiteral(" LUFS");
    }
    report.ok = reasons.isEmpty();

    QStringList lines;
    lines << standard_line(standard);
    lines << reasons;
    lines << QStringLiteral("Intégré ") + french_decimal(figures.integrated) +
                 QStringLiteral(" LUFS · Plage ") + french_decimal(figures.range) +
                 QStringLiteral(" LU · True peak ") + french_decimal(figures.true_peak) +
                 QStringLiteral(" dBTP");
    lines << QStringLiteral("Maximum court terme ") + french_decimal(figures.max_short_term) +
                 QStringLiteral(" LUFS · Maximum momentané ") +
                 french_decimal(figures.max_momentary) + QStringLiteral(" LUFS");
    report.details = lines.join(QLatin1Char('\n'));
    report.tooltip = report.details + QLatin1Char('\n') + CHOOSE;
    return report;
}

// A row without a verdict: its caption and the line that explains it.
LoudnessReport without_verdict(const DeliveryStandard& standard, const QString& caption,
                               const QString& explanation) {
    const QString details = standard_line(standard) + QLatin1Char('\n') + explanation;
    return {QStringLiteral("Loudness"), std::nullopt, caption, details,
            details + QLatin1Char('\n') + CHOOSE};
}

LoudnessReport loudness_measuring(const DeliveryStandard& standard) {
    return without_verdict(standard, QStringLiteral("Mesure…"),
                           QStringLiteral("Mesure du fichier entier en cours."));
}

LoudnessReport loudness_without_sound(const DeliveryStandard& standard) {
    return without_verdict(standard, QStringLiteral("Pas de son"),
                           QStringLiteral("Le fichier n’a pas de piste son."));
}

LoudnessReport loudness_failed(const DeliveryStandard& standard, const QString& reason) {
    return without_verdict(standard, QStringLiteral("À vérifier"),
                           QStringLiteral("Mesure impossible : ") + reason);
}

} // namespace ormel
