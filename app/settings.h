#pragma once

// The program's settings, kept between sessions under the organisation and
// application names that start-up gives Qt (the registry on Windows, a file
// under ~/.config elsewhere): the delivery standard that the loudness is judged
// against, and how the reviewer arranged what covers the picture.

#include <QString>

namespace ormel {

inline const QString ORGANISATION_NAME = QStringLiteral("ORMEL");

// The key last stored; empty when none is.
QString stored_standard();

// Stores the key; false when the settings could not be written.
bool store_standard(const QString& key);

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
