#include "view/safe_areas.h"

#include "view/pixmap_cache.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <cmath>

namespace ormel {

namespace {

// Around each line, so that it reads over bright pictures as over dark ones.
const QColor HALO(9, 15, 22, 200);
const QColor TAG_FILL(9, 15, 22, 232);
// A label's tag starts this far from its area's corner along the bottom line.
constexpr int TAG_INSET = 24;
constexpr int TAG_PADDING = 5;

int round_even(double value) {
    return static_cast<int>(std::nearbyint(value));
}

QFont tag_font() {
    QFont font(QStringLiteral("Segoe UI"));
    font.setPixelSize(11);
    font.setWeight(QFont::DemiBold);
    return font;
}

} // namespace

QRect safe_area(const QRect& picture, int percent) {
    // Exact in floating point: halves are true halves.
    const int margin_x = round_even(picture.width() * (100.0 - percent) / 200.0);
    const int margin_y = round_even(picture.height() * (100.0 - percent) / 200.0);
    return picture.adjusted(margin_x, margin_y, -margin_x, -margin_y);
}

QColor SafeAreaOverlay::action_colour() {
    return QColor(0xe9, 0xee, 0xf5);
}

QColor SafeAreaOverlay::graphics_colour() {
    return QColor(0x7d, 0xe6, 0xbe);
}

SafeAreaOverlay::SafeAreaOverlay(QWidget* parent)
    : QWidget(parent),
      // The percent sign after a narrow no-break space, as French sets it.
      areas_{Area{ACTION_SAFE_PERCENT, QStringLiteral("Action 93\u202f%"), action_colour()},
             Area{GRAPHICS_SAFE_PERCENT, QStringLiteral("Titres 90\u202f%"), graphics_colour()}} {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    const QFontMetrics metrics(tag_font());
    for (std::size_t i = 0; i < areas_.size(); ++i) {
        tag_sizes_[i] = QSize(metrics.horizontalAdvance(areas_[i].label) + 2 * TAG_PADDING,
                              metrics.height() + 2);
    }
}

void SafeAreaOverlay::set_picture(const QRect& picture) {
    setGeometry(picture);
}

const QPixmap& SafeAreaOverlay::tag(int index) const {
    QPixmap& cached = tags_[static_cast<std::size_t>(index)];
    const Area& area = areas_[static_cast<std::size_t>(index)];
    const QSize size = tag_sizes_[static_cast<std::size_t>(index)];
    // Drawn again only for another screen's pixel ratio.
    if (!renew_pixmap(cached, size, devicePixelRatioF())) {
        return cached;
    }
    QPainter painter(&cached);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(area.colour);
    painter.setBrush(TAG_FILL);
    painter.drawRoundedRect(QRectF(0.5, 0.5, size.width() - 1.0, size.height() - 1.0), 4, 4);
    painter.setFont(tag_font());
    painter.drawText(QRect({0, 0}, size), Qt::AlignCenter, area.label);
    return cached;
}

void SafeAreaOverlay::draw_area(QPainter& painter, const Area& area, int index) const {
    const QRect edge = safe_area(rect(), area.percent);
    if (edge.width() < 3 || edge.height() < 3) {
        return;
    }
    const int left = edge.left();
    const int top = edge.top();
    const int right = edge.right();
    const int bottom = edge.bottom();
    // The halo first, a pixel on each side of the line, then the line itself
    // on the area's outermost pixels.
    for (const QRect& halo : {QRect(left - 1, top - 1, edge.width() + 2, 3),
                              QRect(left - 1, bottom - 1, edge.width() + 2, 3),
                              QRect(left - 1, top - 1, 3, edge.height() + 2),
                              QRect(right - 1, top - 1, 3, edge.height() + 2)}) {
        painter.fillRect(halo, HALO);
    }
    for (const QRect& line :
         {QRect(left, top, edge.width(), 1), QRect(left, bottom, edge.width(), 1),
          QRect(left, top, 1, edge.height()), QRect(right, top, 1, edge.height())}) {
        painter.fillRect(line, area.colour);
    }
    // The action label at the bottom left, the graphics label at the bottom
    // right, where neither the badge nor the meter lies; only where both fit.
    const QSize size = tag_sizes_[static_cast<std::size_t>(index)];
    const int room = safe_area(rect(), GRAPHICS_SAFE_PERCENT).width();
    if (room < 2 * (size.width() + TAG_INSET) + TAG_INSET) {
        return;
    }
    const int x = index == 0 ? left + TAG_INSET : right - TAG_INSET - size.width();
    painter.drawPixmap(QPoint(x, bottom - size.height() / 2), tag(index));
}

void SafeAreaOverlay::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    for (std::size_t i = 0; i < areas_.size(); ++i) {
        draw_area(painter, areas_[i], static_cast<int>(i));
    }
}

} // namespace ormel
