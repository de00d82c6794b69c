#pragma once

// The application's one dark theme, installed as the application style sheet
// right after the "Fusion" style, before any window exists.

#include <QString>

namespace ormel {

extern const QString STYLE;

} // namespace ormel
