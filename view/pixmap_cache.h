#pragma once

// Overlays lie over the playing picture and are repainted with every new frame:
// what does not change is drawn once into a pixmap and then only copied.

#include <QPixmap>
#include <QSize>

namespace ormel {

// Makes `pixmap` a transparent one of `size` at `ratio` unless it already is of
// that size and ratio; true when it was made anew and must be drawn again.
bool renew_pixmap(QPixmap& pixmap, QSize size, qreal ratio);

} // namespace ormel
