#pragma once

// The builders of every label and push button of the window, and the timeline
// slider that jumps to the clicked point.

#include <QColor>
#include <QLabel>
#include <QRect>
#include <QSlider>
#include <QString>
#include <QStyledItemDelegate>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

class QMessageBox;
class QPushButton;

namespace ormel {

// A label showing its text literally (never as rich text).
QLabel* label(const QString& text, const QString& name = QStringLiteral("hint"));

// A label of one line that, where its width runs short, shows its text cut in
// the middle with "…" (the start and the end of a file name both tell), cut
// again at each resize. text() stays the whole text; the tooltip is `tip` when
// given, otherwise the whole text while it is cut. Rich text set through
// setText (a message with a link) is drawn as a plain label draws it, uncut.
class ElidedLabel : public QLabel {
public:
    explicit ElidedLabel(const QString& text, const QString& name = QStringLiteral("hint"));
    void set_text(const QString& text, const QString& tip = {});
    // What the label draws at its present width.
    QString shown_text() const;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void update_tip();
    QString tip_;
};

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

// A tick on the timeline: a position that holds notes.
struct TimelineMarker {
    int value = 0; // on the slider's scale
    QString tip;   // shown while the pointer rests on it
    int row = 0;   // the first note at that position in the notes list
    friend bool operator==(const TimelineMarker&, const TimelineMarker&) = default;
};

// A tooltip that shows its text literally, line breaks included (Qt would take
// a text that looks like markup for rich text).
QString literal_tooltip(const QString& text);

// The colour of the timeline's ticks: the theme's accent.
QColor marker_colour();
// Their colour where they cross the played part of the groove and the handle,
// both drawn in shades of the accent: the theme's text on the accent.
QColor marker_on_accent_colour();
// The loop's band over the groove, in amber unlike the ticks: light over the
// unplayed part, dark over the played part.
QColor loop_band_colour();
QColor loop_band_on_accent_colour();

// A finding of the delivery checks on the timeline: the stretch of frames it
// spans, from its first frame's start to its last frame's end.
struct TimelineFinding {
    int first = 0; // on the slider's scale
    int last = 0;
    QString tip; // shown while the pointer rests on it
    friend bool operator==(const TimelineFinding&, const TimelineFinding&) = default;
};

// The findings' marks, in the theme's "non conforme" red unlike the ticks and
// the loop: light over the unplayed part of the groove, dark over the played part.
QColor finding_colour();
QColor finding_on_accent_colour();

class Timeline : public QSlider {
    Q_OBJECT

public:
    // Takes the keyboard focus from the Tab key only: a click leaves the arrow
    // keys to the window's relative seeks.
    explicit Timeline(Qt::Orientation orientation, QWidget* parent = nullptr);

    // The ticks, ordered by value; repainted at once.
    void set_markers(std::vector<TimelineMarker> markers);
    const std::vector<TimelineMarker>& markers() const { return markers_; }
    // The loop's band from one value to another, or none; repainted at once.
    void set_band(std::optional<std::pair<int, int>> band);
    const std::optional<std::pair<int, int>>& band() const { return band_; }
    // The findings' marks, ordered by their first value; repainted at once.
    void set_findings(std::vector<TimelineFinding> findings);
    const std::vector<TimelineFinding>& findings() const { return findings_; }
    // The tick under x (within a few pixels), the nearest one when several are.
    std::optional<std::size_t> marker_at(double x) const;
    // The finding's mark under x (within a few pixels), the narrowest when several are.
    std::optional<std::size_t> finding_at(double x) const;
    // Where a finding's mark lies across the widget, at least a few pixels wide.
    std::pair<int, int> finding_span_x(const TimelineFinding& finding) const;
    // Where a value lies across the widget.
    int x_of_value(int value) const;
    // The handle and the groove as the style places them.
    QRect handle_rect() const;
    QRect groove_rect() const;

signals:
    // A left click on a tick away from the handle.
    void marker_clicked(int row);
    // A left click on a finding's mark away from the handle and the ticks.
    void finding_clicked(int index);

protected:
    // A left press on a tick goes to its notes; elsewhere away from the handle
    // it moves the handle there at once, with no page step and no drag;
    // presses on the handle and other buttons are QSlider's own.
    void mousePressEvent(QMouseEvent* event) override;
    // A hand over a tick, which a click goes to.
    void mouseMoveEvent(QMouseEvent* event) override;
    // The ticks over the groove, in the accent colour also while disabled, dark
    // where they cross the played part and the handle.
    void paintEvent(QPaintEvent* event) override;
    // The tooltip of the tick under the pointer.
    bool event(QEvent* event) override;

private:
    std::vector<TimelineMarker> markers_;
    std::vector<TimelineFinding> findings_;
    std::optional<std::pair<int, int>> band_;
};

} // namespace ormel
