// The control bar: its widgets, the timeline's scale and ticks, the clock and
// the go-to field. Every command goes out as a signal.

#include "app/transport_bar.h"

#include <QButtonGroup>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace ormel {

const QString GO_TO_HINT = QStringLiteral("Ctrl+G : aller à un timecode");
const QString SPEED_HINT =
    QStringLiteral("Vitesse de lecture · Ctrl+↓ : plus lent · Ctrl+↑ : plus rapide");
const QString SAFE_AREAS_HINT = QStringLiteral("Zones de sécurité (Ctrl+Maj+S)");

namespace {

// Code points of a note's first line in a tick's tooltip.
constexpr qsizetype TIP_LENGTH = 80;

// The first line of a note that is not blank, for a tick's tooltip; a long one is cut.
QString first_line(const std::string& text) {
    QString line;
    for (const QString& candidate : QString::fromStdString(text).split(QLatin1Char('\n'))) {
        line = candidate.simplified();
        if (!line.isEmpty()) {
            break;
        }
    }
    const std::u32string points = line.toStdU32String();
    if (static_cast<qsizetype>(points.size()) <= TIP_LENGTH) {
        return line;
    }
    return QString::fromStdU32String(points.substr(0, TIP_LENGTH)) + QStringLiteral("…");
}

} // namespace

TransportBar::TransportBar(QWidget* status_line, QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("controls"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(18, 8, 18, 10);
    column->setSpacing(5);

    auto* timeline = new QHBoxLayout;
    clock_text_ = QStringLiteral("00:00:00:--");
    clock_ = label(clock_text_, QStringLiteral("clock"));
    clock_->setToolTip(GO_TO_HINT);
    slider_ = new Timeline(Qt::Horizontal);
    slider_->setAccessibleName(QStringLiteral("Position dans la vidéo"));
    slider_->setRange(0, TIMELINE_STEPS);
    connect(slider_, &QSlider::valueChanged, this, &TransportBar::on_slider);
    connect(slider_, &QSlider::sliderReleased, this,
            [this] { emit slider_sought(slider_seconds(slider_->value())); });
    connect(slider_, &Timeline::marker_clicked, this, &TransportBar::marker_clicked);
    connect(slider_, &Timeline::finding_clicked, this, &TransportBar::finding_clicked);
    slider_->setToolTip(QStringLiteral("Maj+↓ : note suivante · Maj+↑ : note précédente · "
                                       "Origine : début · Fin : dernière image\n"
                                       "Alt+I : début de boucle · Alt+O : fin de boucle · "
                                       "Alt+L : sans boucle\n"
                                       "Ctrl+Maj+↓ : constat suivant · Ctrl+Maj+↑ : constat "
                                       "précédent"));
    total_ = label(QStringLiteral("--:--:--"), QStringLiteral("total"));
    total_->setAccessibleName(QStringLiteral("Durée totale"));
    // Which timecode the clock shows; hidden while the video declares none.
    clock_mode_ = label(QString(), QStringLiteral("clockMode"));
    clock_mode_->hide();
    go_to_field_ = new QLineEdit;
    go_to_field_->setObjectName(QStringLiteral("goTo"));
    go_to_field_->setAccessibleName(QStringLiteral("Aller au timecode"));
    go_to_field_->setPlaceholderText(QStringLiteral("HH:MM:SS:II"));
    go_to_field_->setToolTip(
        QStringLiteral("Timecode, temps HH:MM:SS.mmm ou nombre d’images · Entrée pour y aller · "
                       "Échap pour fermer"));
    go_to_field_->hide();
    // A refused time stays marked until it is corrected.
    connect(go_to_field_, &QLineEdit::textEdited, this, [this] { mark_go_to_refused(false); });
    timeline->addWidget(clock_);
    timeline->addWidget(clock_mode_);
    timeline->addWidget(go_to_field_);
    timeline->addWidget(slider_, 1);
    timeline->addWidget(total_);
    column->addLayout(timeline);
    // A click on the clock switches its timecode; leaving the field closes it.
    for (QObject* watched : {static_cast<QObject*>(clock_), static_cast<QObject*>(clock_mode_),
                             static_cast<QObject*>(go_to_field_)}) {
        watched->installEventFilter(this);
    }

    auto* transport = new QHBoxLayout;
    transport->setSpacing(7);
    play_ = button(
        QStringLiteral("▶  Lecture"), [this](bool) { emit play_requested(); },
        QStringLiteral("play"), QStringLiteral("Espace"));
    play_->setMinimumWidth(160);
    transport->addWidget(play_);
    navigation_ = {
        button(
            QStringLiteral("−5 s"), [this](bool) { emit seek_relative_requested(-5); }, {},
            QStringLiteral("Flèche gauche")),
        button(
            QStringLiteral("+5 s"), [this](bool) { emit seek_relative_requested(5); }, {},
            QStringLiteral("Flèche droite")),
        button(
            QStringLiteral("‹ Image"), [this](bool) { emit step_requested(-1); }, {},
            QStringLiteral("Ctrl+←")),
        button(
            QStringLiteral("Image ›"), [this](bool) { emit step_requested(1); }, {},
            QStringLiteral("Ctrl+→")),
    };
    for (QPushButton* widget : navigation_) {
        transport->addWidget(widget);
    }
    transport->addStretch();
    speed_group_ = new QButtonGroup(this);
    const std::pair<const char*, double> speeds[] = {{"0,25×", 0.25}, {"0,5×", 0.5}, {"1×", 1.0},
                                                     {"1,5×", 1.5},   {"2×", 2.0},   {"5×", 5.0}};
    int id = 0;
    for (const auto& [text, speed] : speeds) {
        QPushButton* widget = button(
            QString::fromUtf8(text), [this, speed = speed](bool) { emit speed_requested(speed); },
            {}, SPEED_HINT, speed == 1.0);
        speed_group_->addButton(widget, id++); // ids run from slowest to fastest
        transport->addWidget(widget);
    }
    transport->addSpacing(6);
    new_button_ = button(
        QStringLiteral("+ Note"), [this](bool) { emit new_note_requested(); }, {},
        QStringLiteral("Commencez à taper ou appuyez sur Ctrl+N"));
    transport->addWidget(new_button_);
    safe_areas_button_ = button(
        QStringLiteral("Zones"), [this](bool on) { emit safe_areas_toggled(on); }, {},
        SAFE_AREAS_HINT, false);
    safe_areas_button_->setAccessibleName(QStringLiteral("Zones de sécurité"));
    transport->addWidget(safe_areas_button_);
    column->addLayout(transport);

    column->addWidget(status_line);
}

void TransportBar::set_duration(double duration, const QString& total, const QString& tooltip) {
    duration_ = duration;
    total_->setText(total);
    total_->setToolTip(tooltip);
}

void TransportBar::show_position(double seconds, const QString& label) {
    // While the handle is held the clock shows the dragged position, and the
    // handle stays where the hand holds it.
    if (slider_->isSliderDown()) {
        return;
    }
    show_clock(label);
    const QSignalBlocker blocker(slider_);
    slider_->setValue(slider_value(seconds));
}

void TransportBar::show_clock(const QString& label) {
    clock_text_ = label;
    clock_->setText(label);
}

void TransportBar::show_clock_mode(const std::optional<QString>& mode, const QString& hint) {
    if (!mode.has_value()) {
        clock_mode_->hide();
        clock_->setToolTip(GO_TO_HINT);
        clock_->unsetCursor();
        return;
    }
    clock_mode_->setText(*mode);
    clock_->setToolTip(hint);
    clock_mode_->setToolTip(hint);
    clock_->setCursor(Qt::PointingHandCursor);
    clock_mode_->setCursor(Qt::PointingHandCursor);
    clock_mode_->show();
}

void TransportBar::show_markers(const std::vector<Note>& notes,
                                const std::function<QString(double)>& timecode) {
    std::vector<TimelineMarker> markers;
    // Without a duration the timeline has no scale to place them on.
    for (std::size_t row = 0; duration_ > 0 && row < notes.size(); ++row) {
        const Note& note = notes[row];
        const QString line = first_line(note.text);
        // Notes at one position share one tick, listed in its tooltip.
        if (!markers.empty() && row > 0 && notes[row - 1].seconds == note.seconds) {
            markers.back().tip += QLatin1Char('\n') + line;
            continue;
        }
        markers.push_back({slider_value(note.seconds),
                           timecode(note.seconds) + QStringLiteral("   ") + line,
                           static_cast<int>(row)});
    }
    slider_->set_markers(std::move(markers));
}

void TransportBar::show_findings(const std::vector<TimelineStretch>& stretches) {
    std::vector<TimelineFinding> marks;
    // Without a duration the timeline has no scale to place them on.
    for (std::size_t i = 0; duration_ > 0 && i < stretches.size(); ++i) {
        marks.push_back(
            {slider_value(stretches[i].from), slider_value(stretches[i].to), stretches[i].tip});
    }
    slider_->set_findings(std::move(marks));
}

void TransportBar::show_loop(const std::optional<std::pair<double, double>>& range) {
    if (!range.has_value() || duration_ <= 0) {
        slider_->set_band(std::nullopt);
        return;
    }
    slider_->set_band(std::pair{slider_value(range->first), slider_value(range->second)});
}

void TransportBar::set_enabled(bool play, bool moves, bool timeline) {
    play_->setEnabled(play);
    slider_->setEnabled(timeline);
    new_button_->setEnabled(moves);
    for (QPushButton* widget : navigation_) {
        widget->setEnabled(moves);
    }
    for (QAbstractButton* widget : speed_group_->buttons()) {
        widget->setEnabled(moves);
    }
}

void TransportBar::step_speed(int direction) {
    // A disabled button ignores the click, as it ignores the mouse.
    if (QAbstractButton* next = speed_group_->button(speed_group_->checkedId() + direction)) {
        next->click();
    }
}

void TransportBar::show_play_label(const QString& text) {
    play_->setText(text);
}

void TransportBar::focus_play() {
    play_->setFocus();
}

void TransportBar::show_safe_areas_choice(bool shown) {
    safe_areas_button_->setChecked(shown);
}

void TransportBar::open_go_to(bool with_rate) {
    go_to_field_->setPlaceholderText(with_rate ? clock_text_ : QStringLiteral("HH:MM:SS.mmm"));
    go_to_field_->setText(clock_text_);
    mark_go_to_refused(false);
    go_to_field_->show();
    go_to_field_->setFocus(Qt::ShortcutFocusReason);
    go_to_field_->selectAll();
}

void TransportBar::close_go_to() {
    if (go_to_field_->isHidden()) {
        return;
    }
    const bool had_focus = go_to_field_->hasFocus();
    go_to_field_->hide();
    if (had_focus) {
        play_->setFocus(Qt::OtherFocusReason);
    }
}

void TransportBar::select_go_to() {
    go_to_field_->selectAll();
}

void TransportBar::mark_go_to_refused(bool refused) {
    if (go_to_field_->property("refused").toBool() == refused) {
        return;
    }
    // The theme draws the border from the property: polished again to follow it.
    go_to_field_->setProperty("refused", refused);
    go_to_field_->style()->unpolish(go_to_field_);
    go_to_field_->style()->polish(go_to_field_);
}

int TransportBar::slider_value(double seconds) const {
    if (duration_ == 0) {
        return 0;
    }
    // Clamped here as the slider would, so that no value overflows an int.
    const double steps =
        std::clamp(seconds / duration_ * TIMELINE_STEPS, 0.0, static_cast<double>(TIMELINE_STEPS));
    return static_cast<int>(std::nearbyint(steps));
}

double TransportBar::slider_seconds(int value) const {
    return duration_ * value / TIMELINE_STEPS;
}

void TransportBar::on_slider(int value) {
    if (slider_->isSliderDown()) {
        // A drag only previews; the release seeks.
        emit slider_previewed(slider_seconds(value));
        return;
    }
    emit slider_sought(slider_seconds(value));
}

bool TransportBar::eventFilter(QObject* target, QEvent* event) {
    if (event->type() == QEvent::MouseButtonPress && (target == clock_ || target == clock_mode_) &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        emit clock_clicked();
    } else if (event->type() == QEvent::FocusOut && target == go_to_field_) {
        // Typing elsewhere starts a note again.
        close_go_to();
    }
    return false;
}

} // namespace ormel
