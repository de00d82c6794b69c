#pragma once

// Where the peak meter, the compliance badge and the note editor lie on the
// video area, in the area's own logical pixels.

#include <QMargins>
#include <QRect>
#include <QSize>
#include <optional>

namespace ormel {

struct OverlayPlacement {
    QRect picture;              // the picture's rectangle within the area
    QRect meter;                // placed even while the meter is hidden
    std::optional<QRect> badge; // absent while the badge is hidden
    QRect editor;
};

// area: the video area's size; aspect: the picture's width over height, absent
// when unknown; badge: the badge's size, absent while it is hidden.
OverlayPlacement place_overlays(QSize area, std::optional<double> aspect, QSize meter,
                                bool meter_hidden, std::optional<QSize> badge);

// Where the window opens: `wanted` where its frame fits the screen's
// `available` area, otherwise that area, never below `minimum`. `frame` is what
// the window system adds around the window's own area. A window already placed
// at `placed` is moved just enough to lie inside the area; one not yet placed is
// centred on it. At the minimum size on a smaller area its top left stays in.
QRect fit_window(std::optional<QPoint> placed, QSize wanted, QSize minimum, QRect available,
                 QMargins frame);

} // namespace ormel
