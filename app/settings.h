#pragma once

// The program's settings, kept between sessions under the organisation and
// application names that start-up gives Qt (the registry on Windows, a file
// under ~/.config elsewhere): the destination the delivery checks and the
// loudness are judged for, and how the reviewer arranged what covers the picture.

#include <QString>

namespace ormel {

inline const QString ORGANISATION_NAME = QStringLiteral("ORMEL");

// The destination last chosen; when none is kept yet, the first one judged by
// the loudness standard kept before destinations were offered; empty otherwise.
QString stored_destination();
// Stores the key; false when the settings could not be written.
bool store_destination(const QString& key);

// Whether the compliance badge is folded to one line; unfolded when never stored.
bool stored_badge_folded();
bool store_badge_folded(bool folded);
// Whether the note editor goes below the picture; over it when never stored.
bool stored_editor_docked();
bool store_editor_docked(bool docked);
// Whether the safe areas are drawn over the picture; hidden when never stored.
bool stored_safe_areas();
bool store_safe_areas(bool shown);

} // namespace ormel
