#pragma once

// The video area: libmpv renders each frame in software straight into an image
// owned here, which is painted scaled over the whole widget. Without a frame a
// placeholder (badge, title, details) is painted instead.

#include <QImage>
#include <QSize>
#include <QString>
#include <QWidget>

class QPainter;

namespace ormel {

class Player;

// Largest frame ever rendered; larger areas are filled by enlarging the image.
inline constexpr int MAX_RENDER_WIDTH = 1920;
inline constexpr int MAX_RENDER_HEIGHT = 1080;

// A widget's size in device pixels: each side times the ratio, rounded half to
// even, at least 1.
QSize device_size(QSize logical, qreal device_pixel_ratio);

// Size of the frame to render for a widget of the given logical size: its device
// size, scaled down by one factor for both sides so that it fits 1920 × 1080
// (rounded half to even, at least 1).
QSize render_size(QSize logical, qreal device_pixel_ratio);

// Width of the image that holds a frame: rounded up to 16 pixels, so that every
// line is a multiple of 64 bytes.
int image_width(int render_width);

class VideoSurface : public QWidget {
    Q_OBJECT

public:
    VideoSurface();

    // Shows the placeholder with these texts; the image is kept for the next frame.
    void clear(const QString& title, const QString& details);

    // Sizes the image, renders the current frame into it and asks for a repaint.
    // A PlayerError from the render propagates; the frame state is then unchanged.
    void draw_frame(Player& player);

    bool has_frame() const { return has_frame_; }
    QSize target_size() const { return target_size_; }
    const QImage& image() const { return image_; }
    const QString& placeholder() const { return placeholder_; }
    const QString& details() const { return details_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void paint_placeholder(QPainter& painter);

    QImage image_;
    QSize target_size_{0, 0};
    bool has_frame_ = false;
    QString placeholder_;
    QString details_;
};

} // namespace ormel
