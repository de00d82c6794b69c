#include "delivery/destinations.h"

#include "delivery/loudness_verdict.h"

#include <algorithm>

namespace ormel {

QString check_name(CheckKind kind) {
    switch (kind) {
    case CheckKind::VideoLevels:
        return QStringLiteral("Niveaux vidéo");
    case CheckKind::Black:
        return QStringLiteral("Noir");
    case CheckKind::Silence:
        return QStringLiteral("Silence");
    case CheckKind::Freeze:
        return QStringLiteral("Image figée");
    case CheckKind::Flashes:
        return QStringLiteral("Flashs");
    case CheckKind::StartTimecode:
        return QStringLiteral("Timecode de départ");
    case CheckKind::Format:
        return QStringLiteral("Format");
    case CheckKind::Loudness:
        return QStringLiteral("Loudness");
    case CheckKind::Reading:
        return QStringLiteral("Lecture");
    }
    return {};
}

namespace {

// Every check a destination may ask for; the format and the start timecode
// are judged only on the figures it sets.
const std::vector<CheckKind> ALL_CHECKS = {
    CheckKind::VideoLevels, CheckKind::Black,         CheckKind::Silence, CheckKind::Freeze,
    CheckKind::Flashes,     CheckKind::StartTimecode, CheckKind::Format,  CheckKind::Loudness};

Destination make_destination(QString key, QString name, QString loudness_key, QString sources) {
    Destination destination;
    destination.key = std::move(key);
    destination.name = std::move(name);
    destination.loudness_key = std::move(loudness_key);
    destination.kinds = ALL_CHECKS;
    destination.sources = std::move(sources);
    return destination;
}

void leave_out(Destination& destination, CheckKind kind) {
    std::erase(destination.kinds, kind);
}

// The figures and their documents: docs/delivery-checks.md, "Destinations".
std::vector<Destination> make_destinations() {
    // The French advertising rule and the French broadcasters' ready-to-air
    // recommendation for files, as the advertising sales houses apply it.
    Destination france = make_destination(
        QStringLiteral("fr-publicite"), QStringLiteral("Publicité TV France"),
        QStringLiteral("fr-publicite"),
        QStringLiteral("Loudness : délibération CSA n° 2011-29 · format et timecode : PAD "
                       "fichiers CST-RT-040 (2016), conditions techniques des régies (TF1 "
                       "Publicité, France Télévisions Publicité) · niveaux : EBU R 103 (2020) · "
                       "flashs : UIT-R BT.1702 · fréquence d’échantillonnage : non confirmée"));
    france.head_black_seconds = 0; // the spot starts on a useful picture
    france.format.width = 1920;
    france.format.height = 1080;
    france.format.rates = {25};
    france.format.interlaced = true;
    france.format.audio_channels = {2, 4}; // stereo, a second pair possibly empty
    france.format.start_timecode = QStringLiteral("00:00:00:00");

    Destination ebu = make_destination(
        QStringLiteral("ebu"), QStringLiteral("EBU (R128, R103)"), QStringLiteral("ebu-r128"),
        QStringLiteral("Loudness : EBU R 128 v4.0 (2020) · niveaux : EBU R 103 (2020) · "
                       "flashs : UIT-R BT.1702 · format et timecode : non fixés par ces "
                       "recommandations"));

    // The UK's clearance of advertisements: the start of the message at
    // 10:00:00:00, a still end picture of five seconds.
    Destination uk = make_destination(
        QStringLiteral("uk-advertising"), QStringLiteral("Royaume-Uni (publicité)"),
        QStringLiteral("ebu-r128-s1"),
        QStringLiteral("Loudness : EBU R 128 s1 (2014) · timecode 10:00:00:00 et image fixe "
                       "de 5 s à la fin : Clearcast (conforme au DPP) · niveaux : EBU R 103 "
                       "(2020) · flashs : guide Ofcom, UIT-R BT.1702 · format : non confirmé"));
    uk.end_hold_seconds = 5;
    uk.format.start_timecode = QStringLiteral("10:00:00:00");

    // ATSC A/85 sets the loudness; no public US rule for flashes or for R 103's
    // levels was confirmed, nor a format common to the networks.
    Destination us = make_destination(
        QStringLiteral("us-atsc"), QStringLiteral("États-Unis (ATSC A/85)"),
        QStringLiteral("atsc-a85"),
        QStringLiteral("Loudness : ATSC A/85:2013 · niveaux, flashs, format et timecode : "
                       "pas de règle américaine confirmée, non vérifiés"));
    leave_out(us, CheckKind::VideoLevels);
    leave_out(us, CheckKind::Flashes);
    return {france, ebu, uk, us};
}

// Lower case without accents, so that a command line may name "etats-unis".
QString folded(const QString& text) {
    QString plain = text.normalized(QString::NormalizationForm_D);
    plain.removeIf([](QChar c) { return c.category() == QChar::Mark_NonSpacing; });
    return plain.toCaseFolded().simplified();
}

} // namespace

CheckSettings measurement_settings(const Destination& destination) {
    CheckSettings settings = destination.checks;
    for (const std::optional<double>& edge :
         {destination.edge_black_seconds, destination.head_black_seconds}) {
        if (edge.has_value()) {
            settings.black_seconds = std::min(settings.black_seconds, *edge);
        }
    }
    if (destination.edge_silence_seconds.has_value()) {
        settings.silence_seconds =
            std::min(settings.silence_seconds, *destination.edge_silence_seconds);
    }
    return settings;
}

const std::vector<Destination>& destinations() {
    static const std::vector<Destination> all = make_destinations();
    return all;
}

const Destination& destination(const QString& key) {
    for (const Destination& candidate : destinations()) {
        if (candidate.key == key) {
            return candidate;
        }
    }
    return destinations().front();
}

const Destination* destination_named(const QString& name) {
    const QString wanted = folded(name);
    for (const Destination& candidate : destinations()) {
        if (folded(candidate.name) == wanted || folded(candidate.key) == wanted) {
            return &candidate;
        }
    }
    return nullptr;
}

} // namespace ormel
