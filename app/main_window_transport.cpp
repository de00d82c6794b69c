// Play and pause, seeks, frame steps and speeds. Each command is sent and
// forgotten: the poll shows its outcome.

#include "app/main_window.h"
#include "app/widgets.h"

#include <QLabel>
#include <QLocale>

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

void MainWindow::play_pause() {
    const bool editing = draft.has_value();
    if (editing && !save_draft(true)) {
        return;
    }
    if (!ready) {
        return;
    }
    if (player.get(QStringLiteral("eof-reached")) == QStringLiteral("yes")) {
        // At the end, play starts again from the beginning.
        if (!apply_player([this] {
                player.command({SEEK, QStringLiteral("0"), QStringLiteral("absolute+exact")});
            })) {
            return;
        }
        apply_player([this] { player.set(PAUSE, QStringLiteral("no")); });
        return;
    }
    const QString value = editing || paused() ? QStringLiteral("no") : QStringLiteral("yes");
    apply_player([this, &value] { player.set(PAUSE, value); });
}

void MainWindow::on_slider(int value) {
    if (slider->isSliderDown()) {
        // A drag only previews; the release seeks.
        clock->setText(position_timecode(duration * value / TIMELINE_STEPS));
        return;
    }
    seek_slider(value);
}

void MainWindow::seek_slider(int value) {
    if (ready && !draft.has_value() && duration != 0) {
        seek_to(duration * value / TIMELINE_STEPS);
    }
}

void MainWindow::seek_to(double seconds) {
    const QString position = QString::number(seconds, 'f', 9);
    apply_player([this, &position] {
        player.command({SEEK, position, QStringLiteral("absolute+exact")});
    });
}

void MainWindow::seek_relative(int seconds) {
    if (!ready || draft.has_value()) {
        return;
    }
    apply_player([this, seconds] {
        player.command({SEEK, QString::number(seconds), QStringLiteral("relative+exact")});
    });
}

void MainWindow::step(int direction) {
    if (!ready || draft.has_value()) {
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
