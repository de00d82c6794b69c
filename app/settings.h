#pragma once

// The program's one setting: the delivery standard that the loudness is judged
// against, kept between sessions under the organisation and application names
// that start-up gives Qt (the registry on Windows, a file under ~/.config elsewhere).

#include <QString>

namespace ormel {

inline const QString ORGANISATION_NAME = QStringLiteral("ORMEL");

// The key last stored; empty when none is.
QString stored_standard();

// Stores the key; false when the settings could not be written.
bool store_standard(const QString& key);

} // namespace ormel
