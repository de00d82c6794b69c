#pragma once

// The builders of every label and push button of the window, and the timeline
// slider that jumps to the clicked point.

#include <QRect>
#include <QSlider>
#include <QString>
#include <functional>
#include <optional>

class QLabel;
class QPushButton;

namespace ormel {

// A label showing its text literally (never as rich text).
QLabel* label(const QString& text, const QString& name = QStringLiteral("hint"));

// A push button whose clicked signal calls callback with the button's checked
// state. Checkable, in that state, when checked is given.
QPushButton* button(const QString& text, const std::function<void(bool)>& callback,
                    const QString& name = {}, const QString& hint = {},
                    std::optional<bool> checked = {});

// Value of a slider pressed at x away from its handle: the handle's centre
// goes to the pressed point.
int timeline_value_at(int minimum, int maximum, double x, const QRect& groove, int handle_width,
                      bool upside_down);

class Timeline : public QSlider {
    Q_OBJECT

public:
    using QSlider::QSlider;

protected:
    // A left press away from the handle moves the handle there at once, with
    // no page step and no drag; presses on the handle and other buttons are
    // QSlider's own.
    void mousePressEvent(QMouseEvent* event) override;
};

} // namespace ormel
