#include "app/overlays.h"

#include <algorithm>
#include <cmath>

namespace ormel {

namespace {

constexpr int INSET = 14; // from the picture's corners and the area's edges
constexpr int GAP = 10;   // between the badge and the meter
constexpr int EDITOR_WIDTH = 790;
constexpr int EDITOR_HEIGHT = 160;

int floor_half(int value) {
    return static_cast<int>(std::floor(value / 2.0));
}

// Ties to even, as the default rounding mode does.
int round_even(double value) {
    return static_cast<int>(std::nearbyint(value));
}

QRect picture_rect(QSize area, std::optional<double> aspect) {
    const int w = area.width();
    const int h = area.height();
    int width = w;
    int height = h;
    if (aspect.has_value() && *aspect != 0) {
        width = std::min(w, round_even(std::clamp(h * *aspect, -1e9, 1e9)));
        height = std::min(h, round_even(std::clamp(w / *aspect, -1e9, 1e9)));
    }
    const int left = floor_half(w - width);
    const int right = floor_half(w + width);
    const int top = floor_half(h - height);
    return {left, top, right - left, height};
}

} // namespace

OverlayPlacement place_overlays(QSize area, std::optional<double> aspect, QSize meter,
                                bool meter_hidden, std::optional<QSize> badge) {
    OverlayPlacement placement;
    const QRect picture = picture_rect(area, aspect);
    placement.picture = picture;
    const int picture_right = picture.left() + picture.width();
    const int top = picture.top() + INSET;
    placement.meter = QRect({std::max(INSET, picture_right - meter.width() - INSET), top}, meter);
    if (badge.has_value()) {
        const int available = meter_hidden ? area.width() - INSET : placement.meter.x() - GAP;
        const int x = std::max(INSET, std::min(picture.left() + INSET, available - badge->width()));
        placement.badge = QRect({x, top}, *badge);
        if (!meter_hidden && placement.badge->intersects(placement.meter)) {
            placement.meter.moveTo(area.width() - meter.width() - INSET, top);
            if (placement.badge->intersects(placement.meter)) {
                placement.meter.moveTop(placement.badge->bottom() + 8);
            }
        }
    }
    const int editor_width = std::min(EDITOR_WIDTH, area.width() - 2 * INSET);
    placement.editor = QRect(floor_half(area.width() - editor_width),
                             area.height() - EDITOR_HEIGHT - INSET, editor_width, EDITOR_HEIGHT);
    return placement;
}

QRect fit_window(std::optional<QPoint> placed, QSize wanted, QSize minimum, QRect available,
                 QMargins frame) {
    const QSize size = wanted.boundedTo(available.marginsRemoved(frame).size()).expandedTo(minimum);
    QRect outer = QRect({}, size).marginsAdded(frame);
    if (placed) {
        outer.moveTopLeft(*placed - QPoint(frame.left(), frame.top()));
    } else {
        outer.moveCenter(available.center());
    }
    // Where it cannot fit, its top left stays in so that its title bar can be grabbed.
    const int x =
        std::max(available.left(), std::min(outer.left(), available.right() + 1 - outer.width()));
    const int y =
        std::max(available.top(), std::min(outer.top(), available.bottom() + 1 - outer.height()));
    outer.moveTopLeft({x, y});
    return outer.marginsRemoved(frame);
}

} // namespace ormel
