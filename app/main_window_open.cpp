// Opening a video (dialog, drop, command line), the 12 ms poll that keeps the
// window in step with libmpv, and the controls that follow the window state.

#include "app/main_window.h"
#include "app/paths.h"
#include "app/widgets.h"
#include "engine/mov_timecode.h"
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
#include <filesystem>
#include <system_error>

namespace ormel {

namespace {

const QString OPEN_FAILED = QStringLiteral("Impossible d’ouvrir ce fichier");
const QString NOT_A_FILE = QStringLiteral("Choisissez un fichier vidéo.");
const QString A_PLAYLIST = QStringLiteral("Ce fichier est une liste de lecture, pas une vidéo.");
const Levels SILENCE{std::nullopt, std::nullopt};

// A leading tilde is the user's home; the rest is taken against the current folder.
QString absolute_path(const QString& file) {
    QString path = file;
    if (path == QStringLiteral("~") || path.startsWith(QStringLiteral("~/")) ||
        path.startsWith(QStringLiteral("~\\"))) {
        path = QDir::homePath() + path.mid(1);
    }
    return QDir::toNativeSeparators(QDir::cleanPath(QDir::current().absoluteFilePath(path)));
}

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

// The start timecode of a QuickTime or MP4 file's timecode track, as a container
// declares it: HH:MM:SS;FF when counted drop-frame, HH:MM:SS:FF otherwise.
std::optional<QString> mov_source_timecode(const std::filesystem::path& media) {
    const std::optional<MovTimecode> start = mov_start_timecode(media);
    if (!start.has_value()) {
        return std::nullopt;
    }
    return QString::fromStdString(
        frame_label(start->frame, start->frames_per_second, start->drop_frame));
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
    duration = 0;
    fps.reset();
    drop_frame = false;
    picture_aspect.reset();
    source_timecode.reset();
    journal.emplace(to_path(path));
    start_loudness_measurement(path);
    learn_last_frame(path);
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
    if (last_frame_measurement) {
        last_frame_measurement->poll();
    }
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
    } else if (event.id == END_FILE && event.details.has_value() &&
               event.details->first == END_ERROR) {
        fail_playback(player.error_text(event.details->second));
    } else if (event.id == END_FILE && event.details.has_value() &&
               event.details->first == END_REDIRECT && loading()) {
        // A playlist (a text file, whatever its name): libmpv would go on with
        // the videos it names, under this file's name and journal.
        fail_playback(A_PLAYLIST);
        player.command({QStringLiteral("stop")});
    }
}

void MainWindow::become_ready() {
    load = LoadState::Ready;
    duration = player.number(QStringLiteral("duration"), 0.0).value_or(0.0);
    fps = player.number(QStringLiteral("container-fps"));
    picture_aspect = player.number(QStringLiteral("video-out-params/aspect"));
    if (fps.has_value() && *fps < 1) {
        fps.reset();
    }
    source_timecode = player.get(QStringLiteral("metadata/by-key/timecode"));
    if (!source_timecode.has_value() && journal.has_value()) {
        // libmpv reports no timecode track of QuickTime and MP4 files.
        source_timecode = mov_source_timecode(journal->media());
    }
    std::optional<std::string> declared;
    if (source_timecode.has_value()) {
        declared = source_timecode->toStdString();
    }
    drop_frame = uses_drop_frame(fps, declared);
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
    update_clock(current_position());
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
