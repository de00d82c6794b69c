#pragma once

// The builders of every label and push button of the window, and the timeline
// slider that jumps to the clicked point.

#include <QRect>
#include <QSlider>
#include <QString>
#include <QStyledItemDelegate>
#include <functional>
#include <optional>

class QLabel;
class QMessageBox;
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

// Widens a message box to its title where the window system does not (Qt
// does it on Windows), so that the title bar shows the whole title.
void fit_title(QMessageBox& box);

// List items one line high and as wide as the list, so that a long text ends
// in the list's elision mark instead of widening the rows.
class OneLineDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

class Timeline : public QSlider {
    Q_OBJECT

public:
    // Takes the keyboard focus from the Tab key only: a click leaves the arrow
    // keys to the window's relative seeks.
    explicit Timeline(Qt::Orientation orientation, QWidget* parent = nullptr);

protected:
    // A left press away from the handle moves the handle there at once, with
    // no page step and no drag; presses on the handle and other buttons are
    // QSlider's own.
    void mousePressEvent(QMouseEvent* event) override;
};

} // namespace ormel
