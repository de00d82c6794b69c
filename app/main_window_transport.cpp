// Play and pause, seeks, frame steps and speeds. Each command is sent and
// forgotten: the poll shows its outcome.

#include "app/main_window.h"
#include "app/widgets.h"
#include "journal/timecode.h"

#include <QLabel>
#include <QLocale>
#include <algorithm>
#include <cmath>

namespace ormel {

namespace {

const QString PAUSE = QStringLiteral("pause");
const QString SEEK = QStringLiteral("seek");

} // namespace

bool MainWindow::apply_player(const std::function<void()>& operation) {
    try {
        operation();
        return true;
    } catch (const PlayerError& error) {
        warn(QStringLiteral("Commande de lecture impossible"), error);
        return false;
    }
}

void MainWindow::set_pause(bool on) {
    player.set(PAUSE, on ? QStringLiteral("yes") : QStringLiteral("no"));
}

bool MainWindow::pause() {
    return apply_player([this] { set_pause(true); });
}

std::unique_ptr<LastFrameMeasurement> measure_last_frame(const QString& path) {
    return std::make_unique<LastFrameMeasurement>(path);
}

void MainWindow::learn_last_frame(const QString& path) {
    // The last file's measurement, if still running, ends here.
    last_frame_measurement.reset();
    if (!start_last_frame) {
        return;
    }
    try {
        last_frame_measurement = start_last_frame(path);
    } catch (const PlayerError&) {
        // The duration's count of frames stands in.
    }
}

std::optional<double> MainWindow::last_frame_start() const {
    // At the end libmpv reports the end of its longest stream, which may be sound
    // running on past the last picture, and the duration counts the frames up
    // to there: the last picture's own time, once learned, bounds every position.
    if (last_frame_measurement && last_frame_measurement->last_frame_time().has_value()) {
        return stored_frame_start(*last_frame_measurement->last_frame_time(), fps);
    }
    if (const std::optional<std::int64_t> last = last_frame(duration, fps)) {
        return frame_start(*last, fps);
    }
    return std::nullopt;
}

double MainWindow::within_video(double seconds) const {
    const std::optional<double> last = last_frame_start();
    return last.has_value() ? std::min(seconds, *last) : seconds;
}

bool MainWindow::at_end() {
    return player.get(QStringLiteral("eof-reached")) == QStringLiteral("yes");
}

double MainWindow::frame_position(double seconds) const {
    return frame_seek_position(within_video(seconds), fps);
}

int MainWindow::slider_value(double seconds) const {
    if (duration == 0) {
        return 0;
    }
    // Clamped here as the slider would, so that no value overflows an int.
    const double steps =
        std::clamp(seconds / duration * TIMELINE_STEPS, 0.0, static_cast<double>(TIMELINE_STEPS));
    return static_cast<int>(std::nearbyint(steps));
}

double MainWindow::slider_seconds(int value) const {
    return duration * value / TIMELINE_STEPS;
}

void MainWindow::play_pause() {
    const bool editing = draft.has_value();
    if (editing && !save_draft(true)) {
        return;
    }
    if (!ready()) {
        return;
    }
    if (at_end()) {
        // At the end, play starts again from the beginning.
        if (!apply_player([this] {
                player.command({SEEK, QStringLiteral("0"), QStringLiteral("absolute+exact")});
            })) {
            return;
        }
        apply_player([this] { set_pause(false); });
        return;
    }
    const bool pausing = !editing && !paused();
    apply_player([this, pausing] { set_pause(pausing); });
}

void MainWindow::on_slider(int value) {
    if (slider->isSliderDown()) {
        // A drag only previews; the release seeks.
        clock->setText(position_timecode(slider_seconds(value)));
        return;
    }
    seek_slider(value);
}

void MainWindow::seek_slider(int value) {
    if (free_to_move() && duration != 0) {
        // The frame that the clock showed while the handle was held.
        seek_to(frame_position(slider_seconds(value)));
    }
}

void MainWindow::seek_to(double seconds) {
    const QString position = QString::number(seconds, 'f', 9);
    apply_player([this, &position] {
        player.command({SEEK, position, QStringLiteral("absolute+exact")});
    });
}

void MainWindow::seek_relative(int seconds) {
    if (!free_to_move()) {
        return;
    }
    apply_player([this, seconds] {
        player.command({SEEK, QString::number(seconds), QStringLiteral("relative+exact")});
    });
}

void MainWindow::step(int direction) {
    if (!free_to_move()) {
        return;
    }
    const QString command =
        direction > 0 ? QStringLiteral("frame-step") : QStringLiteral("frame-back-step");
    apply_player([this, &command] { player.command({command}); });
}

void MainWindow::set_speed(double speed) {
    // The shortest form with a point: "1", "1.5", "2", "5".
    const QString value = QString::number(speed, 'g', QLocale::FloatingPointShortest);
    apply_player([this, &value] { player.set(QStringLiteral("speed"), value); });
}

} // namespace ormel
