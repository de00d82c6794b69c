#include "app/settings.h"

#include "app/start_up.h"
#include "delivery/destinations.h"

#include <QSettings>

namespace ormel {

namespace {

// The loudness standard that versions before the destinations kept.
const QString STANDARD = QStringLiteral("loudness/standard");
const QString DESTINATION = QStringLiteral("delivery/destination");
const QString BADGE_FOLDED = QStringLiteral("view/badge_folded");
const QString EDITOR_DOCKED = QStringLiteral("view/editor_docked");
const QString SAFE_AREAS = QStringLiteral("view/safe_areas");

bool store(const QString& name, const QVariant& value) {
    QSettings settings(ORGANISATION_NAME, APPLICATION_NAME);
    settings.setValue(name, value);
    settings.sync();
    return settings.status() == QSettings::NoError;
}

} // namespace

QString stored_destination() {
    const QSettings settings(ORGANISATION_NAME, APPLICATION_NAME);
    if (const QString kept = settings.value(DESTINATION).toString(); !kept.isEmpty()) {
        return kept;
    }
    const QString standard = settings.value(STANDARD).toString();
    for (const Destination& candidate : destinations()) {
        if (!standard.isEmpty() && candidate.loudness_key == standard) {
            return candidate.key;
        }
    }
    return {};
}

bool store_destination(const QString& key) {
    return store(DESTINATION, key);
}

bool stored_badge_folded() {
    const QSettings settings(ORGANISATION_NAME, APPLICATION_NAME);
    return settings.value(BADGE_FOLDED, false).toBool();
}

bool store_badge_folded(bool folded) {
    return store(BADGE_FOLDED, folded);
}

bool stored_editor_docked() {
    const QSettings settings(ORGANISATION_NAME, APPLICATION_NAME);
    return settings.value(EDITOR_DOCKED, false).toBool();
}

bool store_editor_docked(bool docked) {
    return store(EDITOR_DOCKED, docked);
}

bool stored_safe_areas() {
    const QSettings settings(ORGANISATION_NAME, APPLICATION_NAME);
    return settings.value(SAFE_AREAS, false).toBool();
}

bool store_safe_areas(bool shown) {
    return store(SAFE_AREAS, shown);
}

} // namespace ormel
