#include "engine/video_surface.h"

#include "engine/player.h"

#include <QColor>
#include <QFont>
#include <QPaintEvent>
#include <QPainter>
#include <QPen>
#include <QRect>
#include <algorithm>
#include <cmath>

namespace ormel {

namespace {

const QColor BACKGROUND(0x08, 0x0d, 0x13);
const QColor BADGE_OUTLINE(0x42, 0x65, 0x58);
const QColor BADGE_FILL(0x19, 0x2e, 0x2a);
const QColor TRIANGLE(0x7d, 0xe6, 0xbe);
const QColor TITLE(0xdc, 0xe7, 0xf2);
const QColor DETAILS(0x9c, 0xae, 0xc1);

// Nearest whole number, ties to even (the default rounding mode), at least 1.
int round_even_at_least_one(double value) {
    return std::max(1, static_cast<int>(std::nearbyint(value)));
}

} // namespace

QSize device_size(QSize logical, qreal device_pixel_ratio) {
    return {round_even_at_least_one(logical.width() * device_pixel_ratio),
            round_even_at_least_one(logical.height() * device_pixel_ratio)};
}

QSize render_size(QSize logical, qreal device_pixel_ratio) {
    const QSize device = device_size(logical, device_pixel_ratio);
    const int width = device.width();
    const int height = device.height();
    // One factor for both axes keeps the shape.
    const double scale = std::min({1.0, static_cast<double>(MAX_RENDER_WIDTH) / width,
                                   static_cast<double>(MAX_RENDER_HEIGHT) / height});
    return {round_even_at_least_one(width * scale), round_even_at_least_one(height * scale)};
}

int image_width(int render_width) {
    return (render_width + 15) / 16 * 16;
}

VideoSurface::VideoSurface()
    : placeholder_(QStringLiteral("Ouvrez une vidéo pour commencer")),
      details_(QStringLiteral("MKV · MP4 · MXF · MOV et autres formats")) {
    setMinimumSize(280, 280);
    // Every pixel is painted, so Qt need not erase the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void VideoSurface::clear(const QString& title, const QString& details) {
    has_frame_ = false;
    placeholder_ = title;
    details_ = details;
    update();
}

void VideoSurface::draw_frame(Player& player) {
    const QSize size = render_size(this->size(), devicePixelRatioF());
    if (size != target_size_) {
        target_size_ = size;
        image_ = QImage(image_width(size.width()), size.height(), QImage::Format_RGB32);
        if (image_.isNull()) {
            // Nothing to render into: forget the size so that the next call tries again.
            target_size_ = QSize(0, 0);
            throw PlayerError(QStringLiteral("Image · mémoire insuffisante"));
        }
        // A first render that fails while a frame is shown paints this, not stale memory.
        image_.fill(BACKGROUND);
    }
    // bits() on the image's only copy does not detach.
    player.render(size.width(), size.height(), static_cast<std::size_t>(image_.bytesPerLine()),
                  image_.bits());
    has_frame_ = true;
    update();
}

void VideoSurface::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    if (has_frame_ && !image_.isNull()) {
        // libmpv fills the whole render area, bars included: the frame covers
        // the widget, so nothing is painted under it.
        const QRect frame(QPoint(0, 0), target_size_);
        if (target_size_ == device_size(size(), devicePixelRatioF()) &&
            devicePixelRatioF() == 1.0) {
            // One pixel per pixel: a plain copy of the dirty part, no scaling pass.
            const QRect dirty = event->rect() & frame;
            painter.drawImage(dirty.topLeft(), image_, dirty);
        } else {
            painter.drawImage(rect(), image_, frame);
        }
        return;
    }
    painter.fillRect(rect(), BACKGROUND);
    paint_placeholder(painter);
}

void VideoSurface::paint_placeholder(QPainter& painter) {
    const int center = height() / 2;
    const int w = width();
    const QRect badge(w / 2 - 28, center - 72, 56, 46);

    painter.setPen(QPen(BADGE_OUTLINE, 1));
    painter.setBrush(BADGE_FILL);
    painter.drawRoundedRect(badge, 10, 10);

    QFont bold(QStringLiteral("Segoe UI"), 15);
    bold.setBold(true);
    painter.setFont(bold);
    painter.setPen(TRIANGLE);
    painter.drawText(badge, Qt::AlignCenter, QStringLiteral("\u25B6"));

    painter.setPen(TITLE);
    painter.drawText(QRect(0, center - 13, w, 35), Qt::AlignCenter, placeholder_);

    painter.setFont(QFont(QStringLiteral("Segoe UI"), 10));
    painter.setPen(DETAILS);
    painter.drawText(QRect(0, center + 25, w, 30), Qt::AlignCenter, details_);
}

} // namespace ormel
