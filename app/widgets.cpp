#include "app/widgets.h"

#include <QFontInfo>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRegion>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QToolTip>
#include <algorithm>
#include <cmath>

namespace ormel {

QLabel* label(const QString& text, const QString& name) {
    auto* widget = new QLabel(text);
    widget->setObjectName(name);
    widget->setTextFormat(Qt::PlainText);
    return widget;
}

ElidedLabel::ElidedLabel(const QString& text, const QString& name) : QLabel(text) {
    setObjectName(name);
    setTextFormat(Qt::PlainText);
    update_tip();
}

void ElidedLabel::set_text(const QString& text, const QString& tip) {
    tip_ = tip;
    setTextFormat(Qt::PlainText);
    setText(text);
    update_tip();
}

QString ElidedLabel::shown_text() const {
    return fontMetrics().elidedText(text(), Qt::ElideMiddle, contentsRect().width());
}

QSize ElidedLabel::minimumSizeHint() const {
    // Any width: the text is cut rather than the window widened.
    return {0, QLabel::minimumSizeHint().height()};
}

void ElidedLabel::paintEvent(QPaintEvent* event) {
    if (textFormat() == Qt::RichText) {
        // A message with a link (short by nature) is drawn and clicked as a label's own.
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    style()->drawItemText(&painter, contentsRect(), static_cast<int>(alignment()), palette(),
                          isEnabled(), shown_text(), foregroundRole());
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    update_tip();
}

void ElidedLabel::update_tip() {
    if (!tip_.isEmpty() || textFormat() == Qt::RichText) {
        setToolTip(tip_);
    } else {
        setToolTip(shown_text() != text() ? literal_tooltip(text()) : QString());
    }
}

QPushButton* button(const QString& text, const std::function<void(bool)>& callback,
                    const QString& name, const QString& hint, std::optional<bool> checked) {
    auto* widget = new QPushButton(text);
    widget->setObjectName(name);
    widget->setToolTip(hint);
    if (checked.has_value()) {
        widget->setCheckable(true);
        widget->setChecked(*checked);
    }
    QObject::connect(widget, &QPushButton::clicked, widget, callback);
    return widget;
}

void fit_title(QMessageBox& box) {
#ifdef _WIN32
    (void)box; // Qt sizes the box to its title there
#else
    auto* grid = qobject_cast<QGridLayout*>(box.layout());
    if (grid == nullptr) {
        return;
    }
    // Title bars set their text larger and bolder than the box, beside the
    // window's icon and buttons.
    QFont font = box.font();
    font.setBold(true);
    font.setPixelSize(QFontInfo(box.font()).pixelSize() * 6 / 5);
    constexpr int TITLE_BAR_EXTRA = 120;
    const int width = QFontMetrics(font).horizontalAdvance(box.windowTitle()) + TITLE_BAR_EXTRA;
    grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Minimum),
                  grid->rowCount(), 0, 1, grid->columnCount());
#endif
}

QSize OneLineDelegate::sizeHint(const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    // The list gives each row its own width.
    size.setWidth(0);
    return size;
}

Timeline::Timeline(Qt::Orientation orientation, QWidget* parent) : QSlider(orientation, parent) {
    setFocusPolicy(Qt::TabFocus);
    setMouseTracking(true); // for the hand over the ticks
}

int timeline_value_at(int minimum, int maximum, double x, const QRect& groove, int handle_width,
                      bool upside_down) {
    const int left = groove.left() + handle_width / 2;
    const int span = std::max(1, groove.width() - handle_width);
    // Ties to even, as the default rounding mode does.
    const int position = static_cast<int>(std::nearbyint(x)) - left;
    return QStyle::sliderValueFromPosition(minimum, maximum, position, span, upside_down);
}

QRect Timeline::handle_rect() const {
    QStyleOptionSlider option;
    initStyleOption(&option);
    return style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
}

QRect Timeline::groove_rect() const {
    QStyleOptionSlider option;
    initStyleOption(&option);
    return style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
}

void Timeline::set_findings(std::vector<TimelineFinding> findings) {
    if (findings != findings_) {
        findings_ = std::move(findings);
        update();
    }
}

namespace {
// A finding of a single frame still shows, and a hand still catches it.
constexpr int FINDING_MIN_WIDTH = 4;
} // namespace

std::pair<int, int> Timeline::finding_span_x(const TimelineFinding& finding) const {
    const int left = x_of_value(finding.first);
    return {left, std::max(x_of_value(finding.last), left + FINDING_MIN_WIDTH - 1)};
}

std::optional<std::size_t> Timeline::finding_at(double x) const {
    constexpr double REACH = 2.0;
    std::optional<std::size_t> best;
    int best_width = 0;
    for (std::size_t i = 0; i < findings_.size(); ++i) {
        const auto [left, right] = finding_span_x(findings_[i]);
        if (x >= left - REACH && x <= right + REACH && (!best || right - left < best_width)) {
            best = i;
            best_width = right - left;
        }
    }
    return best;
}

void Timeline::set_markers(std::vector<TimelineMarker> markers) {
    if (markers != markers_) {
        markers_ = std::move(markers);
        update();
    }
}

int Timeline::x_of_value(int value) const {
    // The inverse of timeline_value_at: the handle's centre for that value.
    QStyleOptionSlider option;
    initStyleOption(&option);
    const QRect groove =
        style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
    const int handle_width =
        style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this).width();
    const int span = std::max(1, groove.width() - handle_width);
    return groove.left() + handle_width / 2 +
           QStyle::sliderPositionFromValue(minimum(), maximum(), value, span, option.upsideDown);
}

std::optional<std::size_t> Timeline::marker_at(double x) const {
    // Wide enough to be caught by a hand, narrower than two frames apart on
    // most timelines.
    constexpr double REACH = 4.0;
    std::optional<std::size_t> best;
    double best_distance = REACH + 1;
    for (std::size_t i = 0; i < markers_.size(); ++i) {
        const double distance = std::fabs(x_of_value(markers_[i].value) - x);
        if (distance <= REACH && distance < best_distance) {
            best = i;
            best_distance = distance;
        }
    }
    return best;
}

void Timeline::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QSlider::mousePressEvent(event);
        return;
    }
    QStyleOptionSlider option;
    initStyleOption(&option);
    const QRect handle =
        style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
    if (handle.contains(event->position().toPoint())) {
        QSlider::mousePressEvent(event);
        return;
    }
    if (const std::optional<std::size_t> marker = marker_at(event->position().x())) {
        event->accept();
        emit marker_clicked(markers_[*marker].row);
        return;
    }
    if (const std::optional<std::size_t> finding = finding_at(event->position().x())) {
        event->accept();
        emit finding_clicked(static_cast<int>(*finding));
        return;
    }
    const QRect groove =
        style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
    setValue(timeline_value_at(minimum(), maximum(), event->position().x(), groove, handle.width(),
                               option.upsideDown));
    event->accept();
}

QString literal_tooltip(const QString& text) {
    QString html = text.toHtmlEscaped();
    html.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
    return QStringLiteral("<p style=\"white-space:pre\">") + html + QStringLiteral("</p>");
}

void Timeline::mouseMoveEvent(QMouseEvent* event) {
    const bool over_tick = event->buttons() == Qt::NoButton &&
                           !handle_rect().contains(event->position().toPoint()) &&
                           (marker_at(event->position().x()).has_value() ||
                            finding_at(event->position().x()).has_value());
    if (over_tick) {
        setCursor(Qt::PointingHandCursor);
    } else {
        unsetCursor();
    }
    QSlider::mouseMoveEvent(event);
}

QColor marker_colour() {
    return QColor(0x7d, 0xe6, 0xbe); // the theme's accent (the clock, the play button)
}

QColor marker_on_accent_colour() {
    return QColor(0x09, 0x25, 0x1f); // the theme's text on the accent (the play button)
}

QColor loop_band_colour() {
    return QColor(0xf1, 0xc5, 0x68); // the theme's amber (the meter's middle band)
}

QColor loop_band_on_accent_colour() {
    return QColor(0x5c, 0x36, 0x00); // a dark amber, readable on the accent
}

QColor finding_colour() {
    return QColor(0xff, 0x9d, 0x9a); // the badge's "non conforme"
}

QColor finding_on_accent_colour() {
    return QColor(0x6b, 0x10, 0x18); // a dark red, readable on the accent
}

void Timeline::set_band(std::optional<std::pair<int, int>> band) {
    if (band != band_) {
        band_ = band;
        update();
    }
}

namespace {
constexpr int GROOVE_HEIGHT = 4; // the theme's groove
} // namespace

void Timeline::paintEvent(QPaintEvent* event) {
    QSlider::paintEvent(event);
    if (markers_.empty() && findings_.empty() && !band_.has_value()) {
        return;
    }
    QPainter painter(this);
    const QRect handle = handle_rect();
    const QRect groove = groove_rect();
    const int centre = groove.center().y();
    // The played part of the groove is drawn in a shade of the accent: where a
    // tick crosses it, the tick turns dark. Its rows as the theme draws them.
    const QRect played(groove.left(), centre - GROOVE_HEIGHT / 2 + 1,
                       handle.center().x() - groove.left() + 1, GROOVE_HEIGHT);
    constexpr int HALF_HEIGHT = 6;
    const auto tick_at = [&](int x) {
        return QRect(x - 1, centre - HALF_HEIGHT, 2, 2 * HALF_HEIGHT + 1);
    };

    // The handle stays whole: a tick under it is a dark line through it.
    painter.setClipRegion(QRegion(rect()).subtracted(QRegion(handle)));
    if (band_.has_value()) {
        // At least two pixels wide, so that a loop of one frame shows.
        const int left = x_of_value(band_->first);
        const int right = std::max(x_of_value(band_->second), left + 1);
        const QRect band(left, centre - GROOVE_HEIGHT / 2 + 1, right - left + 1, GROOVE_HEIGHT);
        painter.fillRect(band, loop_band_colour());
        painter.fillRect(band.intersected(played), loop_band_on_accent_colour());
    }
    // Findings over the loop, ticks over both: a note is what the reviewer wrote.
    for (const TimelineFinding& finding : findings_) {
        const auto [left, right] = finding_span_x(finding);
        const QRect mark(left, centre - GROOVE_HEIGHT / 2 - 1, right - left + 1, GROOVE_HEIGHT + 4);
        painter.fillRect(mark, finding_colour());
        painter.fillRect(mark.intersected(played), finding_on_accent_colour());
    }
    for (const TimelineMarker& marker : markers_) {
        const QRect tick = tick_at(x_of_value(marker.value));
        painter.fillRect(tick, marker_colour());
        painter.fillRect(tick.intersected(played), marker_on_accent_colour());
    }
    QPainterPath knob;
    knob.addRoundedRect(QRectF(handle), handle.width() / 2.0, handle.width() / 2.0);
    painter.setClipPath(knob);
    for (const TimelineMarker& marker : markers_) {
        const QRect tick = tick_at(x_of_value(marker.value));
        if (tick.intersects(handle)) {
            painter.fillRect(tick, marker_on_accent_colour());
        }
    }
}

bool Timeline::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        if (const std::optional<std::size_t> marker = marker_at(help->pos().x())) {
            QToolTip::showText(help->globalPos(), literal_tooltip(markers_[*marker].tip), this);
        } else if (const std::optional<std::size_t> finding = finding_at(help->pos().x())) {
            QToolTip::showText(help->globalPos(), literal_tooltip(findings_[*finding].tip), this);
        } else if (!toolTip().isEmpty()) {
            QToolTip::showText(help->globalPos(), toolTip(), this);
        } else {
            QToolTip::hideText();
            event->ignore();
        }
        return true;
    }
    return QSlider::event(event);
}

} // namespace ormel
