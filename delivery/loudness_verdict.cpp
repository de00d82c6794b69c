#include "delivery/loudness_verdict.h"

#include <QStringList>
#include <algorithm>
#include <cmath>

namespace ormel {

namespace {

const QString MINUS = QStringLiteral("\u2212");
const QString CHOOSE = QStringLiteral("Cliquez pour choisir la norme de livraison.");
const QString MONO =
    QStringLiteral("Son mono : mesuré comme un seul canal (convention de BS.1770).");

// Limits are whole tenths: a figure equal to one within this is on it.
constexpr double ON_LIMIT = 1e-9;

QString standard_line(const DeliveryStandard& standard) {
    QString line = QStringLiteral("Norme : ") + standard.name + QStringLiteral(" · ");
    if (standard.max_integrated.has_value()) {
        line += QStringLiteral("intégré de ") + french_decimal(standard.min_integrated_limit()) +
                QStringLiteral(" à ") + french_decimal(standard.max_integrated_limit()) +
                QStringLiteral(" LUFS");
    } else {
        line += french_decimal(standard.target) + QStringLiteral(" LUFS ± ") +
                french_decimal(standard.tolerance) + QStringLiteral(" LU");
    }
    line += QStringLiteral(" · TP ≤ ") + french_decimal(standard.max_true_peak) +
            QStringLiteral(" dBTP");
    if (standard.max_short_term.has_value()) {
        line += QStringLiteral(" · court terme ≤ ") + french_decimal(*standard.max_short_term) +
                QStringLiteral(" LUFS");
    }
    if (standard.max_momentary.has_value()) {
        line += QStringLiteral(" · momentané ≤ ") + french_decimal(*standard.max_momentary) +
                QStringLiteral(" LUFS");
    }
    return line;
}

// "<what> <figure> <unit> au-dessus de <limit>" when `value` exceeds `limit`.
void check_ceiling(QStringList& reasons, const QString& what, double value, double limit,
                   const QString& unit) {
    if (value > limit + ON_LIMIT) {
        reasons << what + QLatin1Char(' ') + figure_text(value, {limit}) + QLatin1Char(' ') + unit +
                       QStringLiteral(" au-dessus de ") + french_decimal(limit);
    }
}

std::vector<double> present(std::optional<double> limit) {
    return limit.has_value() ? std::vector<double>{*limit} : std::vector<double>{};
}

} // namespace

double DeliveryStandard::max_integrated_limit() const {
    const double high = target + tolerance;
    return max_integrated.has_value() ? std::min(high, *max_integrated) : high;
}

// The figures of each standard, from its own document; docs/guide.md names the
// documents, their dates, and the figures that could not be confirmed.
const std::vector<DeliveryStandard>& delivery_standards() {
    static const std::vector<DeliveryStandard> standards = {
        // The French rule for advertisements, délibération n° 2011-29 of 19 July
        // 2011, from 1 January 2013: integrated ≤ −23 LUFS, short-term ≤ −20 LUFS.
        // The floor (−23 − 1 LU) and the true peak (−3 dBTP) are the French
        // ready-to-air recommendation's as the table held them, unconfirmed.
        {QStringLiteral("fr-publicite"),
         QStringLiteral("Publicité TV France (délibération 2011-29)"), -23.0, 1.0, -23.0, -3.0,
         -20.0, std::nullopt,
         QStringLiteral("Sources : délibération CSA n° 2011-29 du 19 juillet 2011, depuis 2013 "
                        "(intégré ≤ −23 LUFS, court terme ≤ −20 LUFS)\n"
                        "CST-RT-017 : plancher −24 LUFS et TP ≤ −3 dBTP non confirmés")},
        // EBU R 128 v4.0 (August 2020): −23 LUFS, a production tolerance of ±1 LU
        // (and ±0.2 LU for the measurement errors of quality control), −1 dBTP.
        {QStringLiteral("ebu-r128"), QStringLiteral("EBU R128"), -23.0, 1.0, std::nullopt, -1.0,
         std::nullopt, std::nullopt,
         QStringLiteral("Source : EBU R 128 v4.0 (août 2020) · −23 LUFS, tolérance de production "
                        "± 1 LU (± 0,2 LU d’erreur de mesure en contrôle qualité), TP ≤ −1 dBTP")},
        // EBU R 128 s1, "Loudness parameters for short-form content" (December
        // 2014): R 128 at ±0.5 LU plus a maximum short-term loudness of −18 LUFS
        // or a maximum momentary loudness of −15 LUFS: both are offered.
        {QStringLiteral("ebu-r128-s1"), QStringLiteral("EBU R128 s1 (publicité, court terme)"),
         -23.0, 0.5, std::nullopt, -1.0, -18.0, std::nullopt,
         QStringLiteral("Source : EBU R 128 s1 (décembre 2014) · −23 LUFS ± 0,5 LU, TP ≤ −1 dBTP, "
                        "court terme maximal −18 LUFS (ou momentané maximal −15 LUFS)")},
        {QStringLiteral("ebu-r128-s1-momentary"),
         QStringLiteral("EBU R128 s1 (publicité, momentané)"), -23.0, 0.5, std::nullopt, -1.0,
         std::nullopt, -15.0,
         QStringLiteral("Source : EBU R 128 s1 (décembre 2014) · −23 LUFS ± 0,5 LU, TP ≤ −1 dBTP, "
                        "momentané maximal −15 LUFS (ou court terme maximal −18 LUFS)")},
        // ATSC A/85:2013: −24 LKFS ± 2 dB; the −2 dBTP from a secondary source only.
        {QStringLiteral("atsc-a85"), QStringLiteral("ATSC A/85"), -24.0, 2.0, std::nullopt, -2.0,
         std::nullopt, std::nullopt,
         QStringLiteral("Source : ATSC A/85:2013 · −24 LKFS ± 2 dB · TP ≤ −2 dBTP confirmé par une "
                        "source secondaire seulement")},
        // CST-RT-017, the French broadcasters' recommendation for programmes ready
        // for broadcast: ±1 LU and −3 dBTP as the table held them, unconfirmed.
        {QStringLiteral("cst-rt017"), QStringLiteral("CST-RT-017 (télévision française)"), -23.0,
         1.0, std::nullopt, -3.0, std::nullopt, std::nullopt,
         QStringLiteral("Source : CST-RT-017 · −23 LUFS ; ± 1 LU et TP ≤ −3 dBTP non confirmés "
                        "(texte de la recommandation introuvable)")},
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

QString french_decimal(double value, int decimals) {
    if (std::isinf(value)) {
        return value < 0 ? MINUS + QStringLiteral("∞") : QStringLiteral("∞");
    }
    const double scale = std::pow(10.0, decimals);
    const double rounded = std::round(value * scale) / scale;
    QString text = QString::number(std::fabs(rounded), 'f', decimals)
                       .replace(QLatin1Char('.'), QLatin1Char(','));
    return rounded < 0 ? MINUS + text : text;
}

QString figure_text(double value, const std::vector<double>& limits) {
    constexpr int MOST = 6;
    int decimals = 1;
    if (std::isfinite(value)) {
        for (; decimals < MOST; ++decimals) {
            const double scale = std::pow(10.0, decimals);
            const double rounded = std::round(value * scale) / scale;
            const bool reads_as_limit =
                std::any_of(limits.begin(), limits.end(), [&](double limit) {
                    return std::fabs(rounded - limit) < ON_LIMIT &&
                           std::fabs(value - limit) > ON_LIMIT;
                });
            if (!reads_as_limit) {
                break;
            }
        }
    }
    return french_decimal(value, decimals);
}

LoudnessReport judge_loudness(const LoudnessFigures& figures, const DeliveryStandard& standard) {
    const double low = standard.min_integrated_limit();
    const double high = standard.max_integrated_limit();
    const QString integrated = figure_text(figures.integrated, {low, high});
    const QString true_peak = figure_text(figures.true_peak, {standard.max_true_peak});

    LoudnessReport report;
    report.figures =
        integrated + QStringLiteral(" LUFS · TP ") + true_peak + QStringLiteral(" dBTP");
    report.title = QStringLiteral("Loudness ") + report.figures;

    // The measured values are judged, never their rounded figures.
    QStringList reasons;
    if (!(figures.integrated >= low - ON_LIMIT)) {
        reasons << QStringLiteral("Intégré ") + integrated +
                       QStringLiteral(" LUFS au-dessous de ") + french_decimal(low);
    } else {
        check_ceiling(reasons, QStringLiteral("Intégré"), figures.integrated, high,
                      QStringLiteral("LUFS"));
    }
    check_ceiling(reasons, QStringLiteral("True peak"), figures.true_peak, standard.max_true_peak,
                  QStringLiteral("dBTP"));
    if (standard.max_short_term.has_value()) {
        check_ceiling(reasons, QStringLiteral("Court terme maximal"), figures.max_short_term,
                      *standard.max_short_term, QStringLiteral("LUFS"));
    }
    if (standard.max_momentary.has_value()) {
        check_ceiling(reasons, QStringLiteral("Momentané maximal"), figures.max_momentary,
                      *standard.max_momentary, QStringLiteral("LUFS"));
    }
    report.ok = reasons.isEmpty();
    report.reasons = reasons;

    QStringList lines;
    lines << standard_line(standard) << standard.sources;
    lines << reasons;
    lines << QStringLiteral("Intégré ") + integrated + QStringLiteral(" LUFS · Plage ") +
                 french_decimal(figures.range) + QStringLiteral(" LU · True peak ") + true_peak +
                 QStringLiteral(" dBTP");
    lines << QStringLiteral("Maximum court terme ") +
                 figure_text(figures.max_short_term, present(standard.max_short_term)) +
                 QStringLiteral(" LUFS · Maximum momentané ") +
                 figure_text(figures.max_momentary, present(standard.max_momentary)) +
                 QStringLiteral(" LUFS");
    if (figures.channels == 1) {
        lines << MONO;
    }
    report.details = lines.join(QLatin1Char('\n'));
    report.tooltip = report.details + QLatin1Char('\n') + CHOOSE;
    return report;
}

// A row without a verdict: its caption and the line that explains it.
LoudnessReport without_verdict(const DeliveryStandard& standard, const QString& caption,
                               const QString& explanation) {
    const QString details = standard_line(standard) + QLatin1Char('\n') + standard.sources +
                            QLatin1Char('\n') + explanation;
    return {QStringLiteral("Loudness"),           std::nullopt, caption, details,
            details + QLatin1Char('\n') + CHOOSE, QString(),    {}};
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
