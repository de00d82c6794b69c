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

const std::vector<CheckKind> MEASURED_CHECKS = {CheckKind::VideoLevels, CheckKind::Black,
                                                CheckKind::Silence,     CheckKind::Freeze,
                                                CheckKind::Flashes,     CheckKind::Loudness};

Destination make_destination(QString key, QString name, QString loudness_key, QString sources) {
    Destination destination;
    destination.key = std::move(key);
    destination.name = std::move(name);
    destination.loudness_key = std::move(loudness_key);
    destination.kinds = MEASURED_CHECKS;
    destination.sources = std::move(sources);
    return destination;
}

std::vector<Destination> make_destinations() {
    return {
        make_destination(QStringLiteral("fr-publicite"), QStringLiteral("Publicité TV France"),
                         QStringLiteral("fr-publicite"),
                         QStringLiteral("Loudness : délibération CSA n° 2011-29 · niveaux : "
                                        "EBU R 103 (2020) · flashs : UIT-R BT.1702")),
        make_destination(QStringLiteral("ebu"), QStringLiteral("EBU (R128, R103)"),
                         QStringLiteral("ebu-r128"),
                         QStringLiteral("Loudness : EBU R 128 v4.0 (2020) · niveaux : EBU R 103 "
                                        "(2020) · flashs : UIT-R BT.1702")),
        make_destination(QStringLiteral("uk-advertising"),
                         QStringLiteral("Royaume-Uni (publicité)"), QStringLiteral("ebu-r128-s1"),
                         QStringLiteral("Loudness : EBU R 128 s1 (2014) · niveaux : EBU R 103 "
                                        "(2020) · flashs : guide Ofcom, UIT-R BT.1702")),
        make_destination(QStringLiteral("us-atsc"), QStringLiteral("États-Unis (ATSC A/85)"),
                         QStringLiteral("atsc-a85"),
                         QStringLiteral("Loudness : ATSC A/85:2013 · niveaux : EBU R 103 (2020) "
                                        "· flashs : UIT-R BT.1702")),
    };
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
    if (destination.edge_black_seconds.has_value()) {
        settings.black_seconds = std::min(settings.black_seconds, *destination.edge_black_seconds);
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
