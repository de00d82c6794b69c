// Play and pause, seeks, frame steps and speeds. Each command is sent and
// forgotten: the poll shows its outcome.

#include "app/main_window.h"
#include "app/widgets.h"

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
    if (player.get(QStringLiteral("eof-reached")) == QStringLiteral("yes")) {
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
        seek_to(slider_seconds(value));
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
