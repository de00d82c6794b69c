#include "app/settings.h"

#include "app/start_up.h"

#include <QSettings>

namespace ormel {

namespace {

const QString STANDARD = QStringLiteral("loudness/standard");

} // namespace

QString stored_standard() {
    const QSettings settings(ORGANISATION_NAME, APPLICATION_NAME);
    return settings.value(STANDARD).toString();
}

bool store_standard(const QString& key) {
    QSettings settings(ORGANISATION_NAME, APPLICATION_NAME);
    settings.setValue(STANDARD, key);
    settings.sync();
    return settings.status() == QSettings::NoError;
}

} // namespace ormel
