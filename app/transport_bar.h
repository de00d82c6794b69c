#pragma once

// The control bar under the video: the clock and its mode, the go-to field, the
// timeline with its ticks, the total duration, play, the four navigation
// buttons, the speeds and "+ Note", with the status line beneath. It asks for
// what the reviewer wants through signals and is told positions and labels as
// plain values; it decides nothing about the player.

#include "app/widgets.h"
#include "journal/journal.h"

#include <QFrame>
#include <QString>
#include <array>
#include <functional>
#include <optional>
#include <vector>

class QButtonGroup;
class QLabel;
class QLineEdit;
class QPushButton;

namespace ormel {

namespace test {
class WindowAccess;
}

// Range of the timeline slider.
inline constexpr int TIMELINE_STEPS = 100000;

// The clock's tooltip: the key that goes to a timecode.
extern const QString GO_TO_HINT;
// The speed buttons' tooltip: the keys that step the speed.
extern const QString SPEED_HINT;
// The safe-area button's tooltip: the key that shows and hides them.
extern const QString SAFE_AREAS_HINT;

// A stretch of the video marked on the timeline, in seconds, with its tooltip.
struct TimelineStretch {
    double from = 0;
    double to = 0;
    QString tip;
};

class TransportBar : public QFrame {
    Q_OBJECT

public:
    // `status_line` is placed under the controls.
    explicit TransportBar(QWidget* status_line, QWidget* parent = nullptr);

    // The duration that the timeline spans, with the total's label and tooltip.
    void set_duration(double duration, const QString& total, const QString& tooltip);
    // The clock's text and the handle's place; left alone while the handle is held.
    void show_position(double seconds, const QString& label);
    // The clock's text alone (a drag previews it).
    void show_clock(const QString& label);
    // The clock's mode: absent while the video declares no timecode of its own.
    void show_clock_mode(const std::optional<QString>& mode, const QString& hint);
    // The notes as ticks, one per position, each with its tooltip.
    void show_markers(const std::vector<Note>& notes,
                      const std::function<QString(double)>& timecode);
    // The delivery checks' findings as marks over their stretches; none clears them.
    void show_findings(const std::vector<TimelineStretch>& stretches);
    // The loop as a band over the timeline, from its first frame's start to its
    // last frame's; none when absent.
    void show_loop(const std::optional<std::pair<double, double>>& range);
    // Which controls may be used: play (a video or a note to save), the moves,
    // and the timeline (moves and a duration).
    void set_enabled(bool play, bool moves, bool timeline);
    // The play button's label: saving a note, playing or paused.
    // The next slower (-1) or faster (1) speed, as its button's click does;
    // nothing past either end or while the speeds are off.
    void step_speed(int direction);
    void show_play_label(const QString& text);
    void focus_play();
    // The safe-area button's state, set without a signal.
    void show_safe_areas_choice(bool shown);

    // The go-to field, opened on the clock's text (its hint too, with a rate), and closed.
    void open_go_to(bool with_rate);
    void close_go_to();
    void select_go_to();
    // The field's border in the warning colour while what it holds was refused.
    void mark_go_to_refused(bool refused);

    // The timeline's value for a position, and the position of a value.
    int slider_value(double seconds) const;
    double slider_seconds(int value) const;

    // Widgets whose identity the keys need.
    Timeline* slider() const { return slider_; }
    QLineEdit* go_to_field() const { return go_to_field_; }

signals:
    void play_requested();
    void seek_relative_requested(int seconds);
    void step_requested(int direction);
    void speed_requested(double speed);
    void new_note_requested();
    // The handle is dragged (a preview) or released or moved by a step (a seek).
    void slider_previewed(double seconds);
    void slider_sought(double seconds);
    void marker_clicked(int row);
    // A click on a finding's mark: its index among those shown.
    void finding_clicked(int index);
    void clock_clicked();
    void safe_areas_toggled(bool shown);

protected:
    bool eventFilter(QObject* target, QEvent* event) override;

private:
    friend class test::WindowAccess;

    void on_slider(int value);

    double duration_ = 0;
    QString clock_text_; // what the clock shows now
    QLabel* clock_ = nullptr;
    QLabel* clock_mode_ = nullptr;
    QLineEdit* go_to_field_ = nullptr;
    Timeline* slider_ = nullptr;
    QLabel* total_ = nullptr;
    QPushButton* play_ = nullptr;
    std::array<QPushButton*, 4> navigation_{};
    QButtonGroup* speed_group_ = nullptr;
    QPushButton* new_button_ = nullptr;
    QPushButton* safe_areas_button_ = nullptr;
};

} // namespace ormel
