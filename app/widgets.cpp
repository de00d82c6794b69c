#include "app/widgets.h"

#include <QFontInfo>
#include <QFontMetrics>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionSlider>
#include <algorithm>
#include <cmath>

namespace ormel {

QLabel* label(const QString& text, const QString& name) {
    auto* widget = new QLabel(text);
    widget->setObjectName(name);
    widget->setTextFormat(Qt::PlainText);
    return widget;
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
}

int timeline_value_at(int minimum, int maximum, double x, const QRect& groove, int handle_width,
                      bool upside_down) {
    const int left = groove.left() + handle_width / 2;
    const int span = std::max(1, groove.width() - handle_width);
    // Ties to even, as the default rounding mode does.
    const int position = static_cast<int>(std::nearbyint(x)) - left;
    return QStyle::sliderValueFromPosition(minimum, maximum, position, span, upside_down);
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
    const QRect groove =
        style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
    setValue(timeline_value_at(minimum(), maximum(), event->position().x(), groove, handle.width(),
                               option.upsideDown));
    event->accept();
}

} // namespace ormel
