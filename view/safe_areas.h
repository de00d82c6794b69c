#pragma once

// The safe areas drawn over the picture: the action-safe area, within which
// all that matters of the action stays seen on every screen, and the
// graphics-safe area, within which titles and every text belong. Each is a
// share of the picture's width and of its height, centred on it.

#include <QPixmap>
#include <QRect>
#include <QString>
#include <QWidget>
#include <array>

namespace ormel {

// Shares of the picture's width and height, in per cent.
inline constexpr int ACTION_SAFE_PERCENT = 93;
inline constexpr int GRAPHICS_SAFE_PERCENT = 90;

// The centred area of `percent` of the picture's width and height: one margin
// on both sides, each half of what is left, rounded (ties to even).
QRect safe_area(const QRect& picture, int percent);

// Covers the picture's own rectangle exactly (letterbox and pillarbox left
// out) and draws each area's edge as a one-pixel line with a dark halo, with
// its label on the bottom line. Passes every click to what lies beneath.
class SafeAreaOverlay : public QWidget {
    Q_OBJECT

public:
    explicit SafeAreaOverlay(QWidget* parent = nullptr);

    // The picture's rectangle in the parent's coordinates.
    void set_picture(const QRect& picture);

    // The line colours: the action-safe and graphics-safe areas.
    static QColor action_colour();
    static QColor graphics_colour();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct Area {
        int percent;
        QString label;
        QColor colour;
    };
    void draw_area(QPainter& painter, const Area& area, int index) const;
    // The label on its dark tag, drawn once per device pixel ratio.
    const QPixmap& tag(int index) const;

    std::array<Area, 2> areas_;
    std::array<QSize, 2> tag_sizes_;
    mutable std::array<QPixmap, 2> tags_;
};

} // namespace ormel
