// Opening a video (dialog, drop, command line), the 12 ms poll that keeps the
// window in step with libmpv, and the controls that follow the window state.

#include "app/main_window.h"
#include "app/widgets.h"
#include "engine/paths.h"
#include "engine/video_facts.h"
#include "engine/video_surface.h"
#include "journal/errors.h"
#include "journal/timecode.h"
#include "view/audio_meter.h"
#include "view/compliance_bar.h"

#include <QButtonGroup>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QSignalBlocker>
#include <QUrl>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>

namespace ormel {

namespace {

const QString OPEN_FAILED = QStringLiteral("Impossible d’ouvrir ce fichier");
const QString NOT_A_FILE = QStringLiteral("Choisissez un fichier vidéo.");
const Levels SILENCE{std::nullopt, std::nullopt};

std::optional<QString> single_local_file(const QMimeData* data) {
    if (data == nullptr) {
        return std::nullopt;
    }
    const QList<QUrl> urls = data->urls();
    if (urls.size() != 1 || !urls.front().isLocalFile()) {
        return std::nullopt;
    }
    return urls.front().toLocalFile();
}

} // namespace

void MainWindow::warn(const QString& title, const QString& message) {
    qsizetype end = 0;
    while (end < message.size() && message[end] != QLatin1Char('\n') &&
           message[end] != QLatin1Char('\r')) {
        ++end;
    }
    status->setText(message.left(end));
    QMessageBox box(QMessageBox::Warning, title, message, QMessageBox::Ok, this);
    fit_title(box);
    box.exec();
}

void MainWindow::warn(const QString& title, const std::exception& error) {
    warn(title, QString::fromUtf8(error.what()));
}

void MainWindow::choose_video() {
    QString folder;
    if (journal.has_value()) {
        folder = from_path(journal->media().parent_path());
    } else {
        std::error_code error;
        const bool drive = std::filesystem::is_directory("Y:/", error);
        folder = drive && !error ? QStringLiteral("Y:/") : QDir::homePath();
    }
    const QString file = QFileDialog::getOpenFileName(
        this, QStringLiteral("Ouvrir une vidéo"), QDir::toNativeSeparators(folder), VIDEO_FILTER);
    if (!file.isEmpty()) {
        open_video(file);
    }
}

void MainWindow::open_video(const QString& file) {
    const QString path = absolute_path(file);
    if (!QFileInfo(path).isFile()) {
        warn(OPEN_FAILED, NOT_A_FILE);
        return;
    }
    if (loading() || !confirm_draft()) {
        return;
    }
    try {
        set_pause(true);
        player.command({QStringLiteral("loadfile"), path, QStringLiteral("replace")});
    } catch (const PlayerError& error) {
        warn(OPEN_FAILED, error);
        return;
    }
    load = LoadState::Opening;
    close_go_to();
    source_start.reset();
    update_clock_mode();
    render_error = false;
    end_settle = EndSettle::None;
    last_frame_time.reset();
    duration = 0;
    fps.reset();
    drop_frame = false;
    picture_aspect.reset();
    source_timecode.reset();
    journal.emplace(to_path(path));
    start_loudness_measurement(path);
    watch_journal();

    const QString name = QFileInfo(path).fileName();
    setWindowTitle(name + QStringLiteral(" — ORMEL Vidéo Notes"));
    filename->setText(name);
    filename->setToolTip(path);
    video->clear(QStringLiteral("Ouverture de la vidéo…"), name);
    compliance->hide();
    status->setText(QStringLiteral("Chargement…"));
    meter->sample(SILENCE);
    place_overlays();
    show_notes({});
    update_duration();
    update_clock(0);
    update_controls();
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
    if (single_local_file(event->mimeData()).has_value()) {
        event->acceptProposedAction();
    }
}

void MainWindow::dropEvent(QDropEvent* event) {
    if (const auto file = single_local_file(event->mimeData()); file.has_value()) {
        event->acceptProposedAction();
        open_video(*file);
    }
}

void MainWindow::tick() {
    poll_loudness();
    try {
        update_player();
    } catch (const PlayerError& error) {
        // Once per opened video; the poll goes on.
        if (!render_error) {
            render_error = true;
            status->setText(error.message());
        }
    }
}

void MainWindow::handle_event(const PlayerEvent& event) {
    if (event.id == FILE_LOADED && load == LoadState::Opening) {
        load = LoadState::FileLoaded;
    } else if (event.id == PLAYBACK_RESTART && load == LoadState::FileLoaded) {
        become_ready();
    } else if (event.id == PLAYBACK_RESTART && ready()) {
        // A seek has landed: the one to the end, or the reviewer's own.
        if (end_settle == EndSettle::Seeking) {
            end_settle = EndSettle::Settled;
        } else if (end_settle == EndSettle::Sought) {
            end_settle = EndSettle::None;
        }
    } else if (event.id == END_FILE && event.details.has_value() &&
               event.details->first == END_ERROR) {
        fail_playback(player.error_text(event.details->second));
    } else if (event.id == END_FILE && event.details.has_value() &&
               event.details->first == END_REDIRECT && loading()) {
        try {
            refuse_playlist(event);
        } catch (const PlayerError& error) {
            fail_playback(error.message());
            player.command({QStringLiteral("stop")});
        }
    }
}

void MainWindow::become_ready() {
    load = LoadState::Ready;
    const MediaFacts facts =
        read_media_facts(player, journal.has_value() ? journal->media() : std::filesystem::path());
    duration = facts.duration;
    fps = facts.fps;
    picture_aspect = facts.picture_aspect;
    drop_frame = facts.drop_frame;
    const std::optional<std::string>& declared = facts.source_timecode;
    source_timecode.reset();
    if (declared.has_value()) {
        source_timecode = QString::fromStdString(*declared);
    }
    source_start.reset();
    source_label.clear();
    if (declared.has_value() && declared_drop_frame(declared).has_value()) {
        try {
            source_start = frame_of_timecode(*declared, fps, drop_frame);
            // As the clock counts it.
            source_label = QString::fromStdString(
                frame_label(static_cast<std::uint64_t>(*source_start), nominal_rate(fps),
                            drop_frame && ntsc_nominal_rate(fps)));
        } catch (const ContentError&) {
            // A start that does not read at this rate: the clock keeps elapsed time.
            source_start.reset();
        }
    }
    update_clock_mode();
    // In this order: the badge reuses the total's text, the notes use the new
    // rate, and the overlays are placed once the badge has its size.
    update_duration();
    update_compliance(source_timecode);
    update_clock(current_position());
    reload_notes();
    place_overlays();
    update_controls();
}

void MainWindow::fail_playback(const QString& details) {
    load = LoadState::Empty;
    loudness_measurement.reset();
    video->clear(QStringLiteral("Lecture impossible"), details);
    compliance->hide();
    status->setText(QStringLiteral("Vérifiez le fichier et les codecs utilisés."));
    meter->sample(SILENCE);
    update_controls();
}

void MainWindow::update_player() {
    player.events([this](const PlayerEvent& event) { handle_event(event); });

    if (file_loaded()) {
        // Asked on every pass, so that libmpv's frame flag is consumed.
        const bool new_frame = player.frame_available();
        if (new_frame || resize_pending || (ready() && !video->has_frame())) {
            resize_pending = false;
            video->draw_frame(player);
        }
    }
    if (!ready()) {
        return;
    }
    ++refresh_ticks;
    if (refresh_ticks % 3 != 0) {
        return;
    }
    if (const std::optional<double> position = playback_position()) {
        update_clock(*position);
    }
    const bool playing = !paused();
    if (meter->isVisible()) {
        meter->sample(playing ? player.levels() : SILENCE);
    }
    if (!draft.has_value()) {
        play->setText(playing ? QStringLiteral("Ⅱ  Pause") : QStringLiteral("▶  Lecture"));
    }
}

bool MainWindow::paused() {
    const QString yes = QStringLiteral("yes");
    return player.get(QStringLiteral("pause")) == yes ||
           player.get(QStringLiteral("eof-reached")) == yes;
}

std::optional<double> MainWindow::playback_position() {
    const double position = player.number(QStringLiteral("time-pos"), 0.0).value_or(0.0);
    if (end_settle == EndSettle::Settled && !last_frame_time.has_value() &&
        std::fabs(stored_frame_start(position, fps) - position) < 0.001) {
        // The first position after the seek to the end, when it is a frame's own
        // time: the last frame's. libmpv may report the end of the sound instead.
        last_frame_time = stored_frame_start(position, fps);
    }
    const std::optional<double> last = last_frame_start();
    if (!last.has_value() || stored_frame_start(position, fps) < *last) {
        if (end_settle != EndSettle::Seeking) {
            end_settle = EndSettle::None;
        }
        return shown_position(position);
    }
    // On the last frame by the duration's count, or past it: at the end libmpv
    // reports the end of its longest stream, which may be sound running on past
    // the last frame, and the duration may count a frame that is not there.
    // Paused, an exact seek to the end lands on the last frame and reports that
    // frame's own time, which is kept for the file; the clock holds meanwhile.
    if (end_settle == EndSettle::None && !last_frame_time.has_value()) {
        end_settle = EndSettle::Seeking;
        end_settle_refreshes = 0;
        set_pause(true);
        player.command({QStringLiteral("seek"), QString::number(duration, 'f', 9),
                        QStringLiteral("absolute+exact")});
    }
    if (end_settle == EndSettle::Seeking) {
        // A seek that libmpv never reports as done must not hold the clock for good.
        constexpr int MOST_REFRESHES_HELD = 30;
        if (++end_settle_refreshes <= MOST_REFRESHES_HELD) {
            return std::nullopt;
        }
        end_settle = EndSettle::Sought;
    }
    return shown_position(position);
}

double MainWindow::shown_position(double time_pos) const {
    return within_video(stored_frame_start(time_pos, fps));
}

double MainWindow::current_position() {
    return shown_position(player.number(QStringLiteral("time-pos"), 0.0).value_or(0.0));
}

QString MainWindow::position_timecode(double position) const {
    // The frame that a seek to this position shows.
    const double shown = frame_position(position);
    if (shows_source()) {
        // The file's own timecode: its first frame's number plus the frames since.
        const auto frame =
            static_cast<std::uint64_t>(*source_start) + frame_of_position(shown, fps);
        return QString::fromStdString(
            frame_label(frame, nominal_rate(fps), drop_frame && ntsc_nominal_rate(fps)));
    }
    return QString::fromStdString(timecode(shown, fps, drop_frame));
}

void MainWindow::update_duration() {
    total->setText(QString::fromStdString(total_duration_label(duration)));
    if (duration > 0) {
        total->setToolTip(QStringLiteral("Durée totale exacte · ") +
                          QString::fromStdString(elapsed_time(duration)));
    } else {
        total->setToolTip(QStringLiteral("Durée totale indisponible"));
    }
}

void MainWindow::update_clock(double position) {
    // While the handle is held the clock shows the dragged position
    // (on_slider), and the handle stays where the hand holds it.
    if (slider->isSliderDown()) {
        return;
    }
    clock->setText(position_timecode(position));
    const QSignalBlocker blocker(slider);
    slider->setValue(slider_value(position));
}

void MainWindow::update_controls() {
    const bool free = free_to_move();
    play->setEnabled(ready() || draft.has_value());
    slider->setEnabled(free && duration > 0);
    new_button->setEnabled(free);
    open_button->setEnabled(!loading());
    notes_button->setEnabled(ready() || draft.has_value());
    note_list->setEnabled(free);
    update_note_actions();
    export_button->setEnabled(free);
    for (QPushButton* widget : navigation) {
        widget->setEnabled(free);
    }
    for (QAbstractButton* widget : speed_group->buttons()) {
        widget->setEnabled(free);
    }
    play->setText(draft.has_value() ? QStringLiteral("▶  Enregistrer et lire")
                                    : QStringLiteral("▶  Lecture"));
}

void MainWindow::update_compliance(const std::optional<QString>& source_timecode) {
    show_compliance(*compliance, judge_compliance(duration, fps, total->text(), source_timecode));
    show_loudness();
}

} // namespace ormel
