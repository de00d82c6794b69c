#pragma once

// A widget that stands for the picture under an overlay, in one known colour.

#include <QColor>
#include <QPalette>
#include <QWidget>

namespace ormel {

inline void fill_backdrop(QWidget& widget, const QColor& colour) {
    widget.setAutoFillBackground(true);
    QPalette palette = widget.palette();
    palette.setColor(QPalette::Window, colour);
    widget.setPalette(palette);
}

} // namespace ormel
