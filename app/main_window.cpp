// The window: its construction as a list of steps, the header, the overlays on
// the video area, full screen, opening a video (dialog, drop, command line),
// and the glue that carries what each part tells to the others.

#include "app/main_window.h"

#include "app/notes_panel.h"
#include "app/open_dialog.h"
#include "app/overlays.h"
#include "app/settings.h"
#include "app/widgets.h"
#include "engine/paths.h"
#include "engine/video_surface.h"
#include "journal/timecode.h"
#include "view/audio_meter.h"
#include "view/compliance_bar.h"
#include "view/safe_areas.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <system_error>

namespace ormel {

const QString VIDEO_FILTER = QStringLiteral(
    "Fichiers vidéo (*.mkv *.mp4 *.mxf *.mov *.avi *.webm *.m4v *.mts *.m2ts *.mpg *.mpeg *.ts "
    "*.wmv *.ogv *.flv *.vob *.3gp);;Tous les fichiers (*)");

namespace {

const QString OPEN_FAILED = QStringLiteral("Impossible d’ouvrir ce fichier");
const QString NOT_A_FILE = QStringLiteral("Choisissez un fichier vidéo.");
// How long a message stays on the status line when no action clears it first.
constexpr int MESSAGE_SHOWN_MS = 6000;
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

MainWindow::MainWindow(Player& player, LoudnessStart start_loudness,
                       LastFrameStart start_last_frame, CheckStart start_checks)
    : QMainWindow(nullptr) {
    setWindowTitle(QStringLiteral("ORMEL Vidéo Notes"));
    setMinimumSize(870, 550);
    fit_to_screen();

    auto* central = new QWidget;
    column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    setCentralWidget(central);

    column->addWidget(make_header());

    auto* body = new QHBoxLayout;
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    video = new VideoSurface;
    body->addWidget(video, 1);
    notes = new NotesPanel;
    body->addWidget(notes);
    notes->hide();
    column->addLayout(body, 1);

    // Overlays on the picture, each above the ones before it: the safe areas
    // under all the others.
    safe_areas = new SafeAreaOverlay(video);
    safe_areas_shown = stored_safe_areas();
    meter = new AudioMeter(video);
    compliance = new ComplianceBar(video);
    const Destination& chosen = destination(stored_destination());
    compliance->set_destination(chosen.key);
    compliance->set_folded(stored_badge_folded());
    editor = new NoteEditor(video);
    editor->set_dock_choice(stored_editor_docked());
    // The area has no final size yet; its first resize places them again.
    place_overlays();

    status = new ElidedLabel(
        QStringLiteral("Ctrl+O pour ouvrir un fichier · Glissez une vidéo dans la fenêtre"));
    transport = new TransportBar(status);
    transport->show_safe_areas_choice(safe_areas_shown);
    column->addWidget(transport);
    message_timer = new QTimer(this);
    message_timer->setSingleShot(true);
    message_timer->setInterval(MESSAGE_SHOWN_MS);
    connect(message_timer, &QTimer::timeout, this, &MainWindow::clear_message);

    // The poll starts with the session.
    session = new PlaybackSession(player, *video, std::move(start_loudness),
                                  std::move(start_last_frame), std::move(start_checks), this);
    session->set_destination(chosen);
    connect_parts();

    setAcceptDrops(true);
    // Sees the video area's resizes and every key of the application.
    QCoreApplication::instance()->installEventFilter(this);
    update_controls();
}

MainWindow::~MainWindow() {
    // A window destroyed without being closed must not stay a filter.
    if (QCoreApplication* application = QCoreApplication::instance(); application != nullptr) {
        application->removeEventFilter(this);
    }
}

void MainWindow::fit_to_screen() {
    const QScreen* shown_on = screen();
    if (shown_on == nullptr) {
        resize(1200, 755);
        return;
    }
    // Known once the window system has framed the window, none before.
    const QRect outer = frameGeometry();
    const QRect inner = geometry();
    const QMargins frame(inner.left() - outer.left(), inner.top() - outer.top(),
                         outer.right() - inner.right(), outer.bottom() - inner.bottom());
    const QRect fitted =
        fit_window(testAttribute(Qt::WA_Moved) ? std::optional(inner.topLeft()) : std::nullopt,
                   {1200, 755}, minimumSize(), shown_on->availableGeometry(), frame);
    if (isVisible() || testAttribute(Qt::WA_Moved) || fitted_on_show) {
        setGeometry(fitted);
    } else {
        // Built hidden: only the size; the first show places it.
        resize(fitted.size());
    }
}

void MainWindow::showEvent(QShowEvent* event) {
    // The window may show on another screen than the one it was built for.
    if (!fitted_on_show && !event->spontaneous()) {
        fitted_on_show = true;
        if (!isMaximized() && !isFullScreen()) {
            fit_to_screen();
        }
    }
    QMainWindow::showEvent(event);
}

QFrame* MainWindow::make_header() {
    auto* frame = new QFrame;
    frame->setObjectName(QStringLiteral("header"));
    auto* row = new QHBoxLayout(frame);
    row->setContentsMargins(18, 11, 18, 11);
    row->setSpacing(9);
    row->addWidget(label(QStringLiteral("ORMEL"), QStringLiteral("brand")));
    row->addWidget(label(QStringLiteral("Vidéo Notes"), QStringLiteral("title")));
    row->addSpacing(12);
    filename = new ElidedLabel(QStringLiteral("Aucune vidéo ouverte"));
    // Takes the width that is left; a long name is cut, never widens the window.
    filename->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(filename, 1);
    open_button = button(
        QStringLiteral("Ouvrir…"), [this](bool) { choose_video(); }, {}, QStringLiteral("Ctrl+O"));
    notes_button = button(
        QStringLiteral("Notes"), [this](bool on) { toggle_notes(on); }, {}, {}, false);
    meter_button = button(
        QStringLiteral("Audio"), [this](bool on) { toggle_meter(on); }, {},
        QStringLiteral("Afficher ou masquer le vumètre"), true);
    full_button = button(
        QStringLiteral("Plein écran"), [this](bool) { toggle_fullscreen(); }, {},
        QStringLiteral("F11"));
    for (QPushButton* widget : {open_button, notes_button, meter_button, full_button}) {
        row->addWidget(widget);
    }
    return frame;
}

void MainWindow::connect_parts() {
    const auto timecode = [this](double seconds) {
        return session->position_timecode(seconds);
    };
    notes->set_timecode(timecode);
    session->set_levels_wanted([this] { return meter->isVisible(); });

    // What the session tells.
    connect(session, &PlaybackSession::ready_at, this, &MainWindow::become_ready);
    connect(session, &PlaybackSession::failed, this, &MainWindow::fail_playback);
    connect(session, &PlaybackSession::position_changed, this, &MainWindow::update_clock);
    connect(session, &PlaybackSession::levels_changed, meter, &AudioMeter::sample);
    connect(session, &PlaybackSession::playing_changed, this, &MainWindow::refresh_playing);
    connect(session, &PlaybackSession::loudness_changed, this, [this] {
        show_loudness();
        show_checks(); // the loudness is one of the checks
    });
    connect(session, &PlaybackSession::checks_changed, this, &MainWindow::show_checks);
    connect(session, &PlaybackSession::loop_changed, this, [this] {
        transport->show_loop(
            session->looping() ? std::optional(std::pair(*session->loop_in(), *session->loop_out()))
                               : std::nullopt);
    });
    connect(session, &PlaybackSession::warning, this,
            qOverload<const QString&, const QString&>(&MainWindow::warn));
    connect(session, &PlaybackSession::status_message, this,
            [this](const QString& text) { show_status(text); });

    // What the reviewer asks of the transport bar.
    connect(transport, &TransportBar::play_requested, this, &MainWindow::play_pause);
    connect(transport, &TransportBar::seek_relative_requested, this, &MainWindow::seek_relative);
    connect(transport, &TransportBar::step_requested, this, &MainWindow::step);
    connect(transport, &TransportBar::speed_requested, this, &MainWindow::set_speed);
    connect(transport, &TransportBar::new_note_requested, this, [this] { start_note(); });
    connect(transport, &TransportBar::slider_previewed, this,
            [this, timecode](double seconds) { transport->show_clock(timecode(seconds)); });
    connect(transport, &TransportBar::slider_sought, this, &MainWindow::seek_slider);
    connect(transport, &TransportBar::marker_clicked, notes, &NotesPanel::jump_to_row);
    connect(transport, &TransportBar::finding_clicked, this, [this](int index) {
        if (free_to_move() && index >= 0 &&
            static_cast<std::size_t>(index) < finding_starts.size()) {
            show_frame_at(finding_starts[static_cast<std::size_t>(index)]);
        }
    });
    connect(transport, &TransportBar::clock_clicked, this, &MainWindow::toggle_source_clock);
    connect(transport, &TransportBar::safe_areas_toggled, this, &MainWindow::toggle_safe_areas);

    // The notes panel and the editor.
    connect(notes, &NotesPanel::jump_requested, this, [this](double seconds) {
        if (free_to_move()) {
            show_frame_at(seconds);
        }
    });
    connect(notes, &NotesPanel::edit_requested, this,
            [this](const Note& note) { start_note({}, note); });
    connect(notes, &NotesPanel::export_requested, this, &MainWindow::export_notes);
    connect(notes, &NotesPanel::notes_shown, this,
            [this, timecode](const std::vector<Note>& shown) {
                transport->show_markers(shown, timecode);
            });
    connect(notes, &NotesPanel::reloaded, this, &MainWindow::show_ready_status);
    connect(notes, &NotesPanel::status_message, this, &MainWindow::show_status);
    connect(notes, &NotesPanel::warning, this,
            qOverload<const QString&, const QString&>(&MainWindow::warn));
    connect(editor, &NoteEditor::closed, this, &MainWindow::end_draft);
    connect(editor, &NoteEditor::notes_read, notes, &NotesPanel::show_notes);
    connect(editor, &NoteEditor::note_saved, notes, &NotesPanel::note_saved);
    connect(editor, &NoteEditor::changed_elsewhere, this, [this] {
        // The fresh list is shown at once, the panel opened if it was hidden.
        notes_button->setChecked(true);
        notes->setVisible(true);
    });
    connect(notes, &NotesPanel::undo_offered, this, [this](const QString& text) {
        // A message as any other, then its link in the theme's accent, which reads
        // on the dark status line.
        show_status(text);
        status->setTextFormat(Qt::RichText);
        status->setText(text.toHtmlEscaped() +
                        QStringLiteral(" · <a href=\"undo\" style=\"color: ") +
                        marker_colour().name() + QStringLiteral("\">Annuler</a>"));
    });
    connect(status, &QLabel::linkActivated, notes, &NotesPanel::undo);
    connect(editor, &NoteEditor::status_message, this,
            [this](const QString& text) { show_status(text); });
    connect(editor, &NoteEditor::warning, this,
            qOverload<const QString&, const QString&>(&MainWindow::warn));
    connect(editor, &NoteEditor::save_and_play_requested, this, &MainWindow::play_pause);
    connect(compliance, &ComplianceBar::destination_chosen, this, &MainWindow::choose_destination);
    connect(editor, &NoteEditor::dock_choice_changed, this, [this](bool docked) {
        store_editor_docked(docked);
        place_overlays();
    });
    connect(compliance, &ComplianceBar::folded_changed, this, [this](bool folded) {
        // A choice that cannot be kept still holds for this session.
        store_badge_folded(folded);
        place_overlays();
    });
}

void MainWindow::place_overlays() {
    // Hidden means hidden explicitly: before the window is shown the meter counts as visible.
    std::optional<QSize> badge;
    if (!compliance->isHidden()) {
        badge = compliance->size();
    }
    const std::optional<double> aspect =
        session != nullptr ? session->picture_aspect() : std::nullopt;
    const OverlayPlacement placement =
        ormel::place_overlays(video->size(), aspect, meter->size(), meter->isHidden(), badge);
    safe_areas->set_picture(placement.picture);
    safe_areas->setVisible(safe_areas_shown && session != nullptr && session->ready());
    meter->move(placement.meter.topLeft());
    if (placement.badge.has_value()) {
        compliance->move(placement.badge->topLeft());
    }
    place_editor(placement.editor);
}

void MainWindow::place_editor(const QRect& over) {
    // Below the picture only while the area above keeps at least this height:
    // a 16:9 picture of 640 × 360, never docked at the minimum size.
    constexpr int PICTURE_ROOM = 360;
    const int below = over.height();
    // The editor shows exactly while a note is written; docked, it takes its
    // height from the area.
    const int whole = video->height() + (editor_docked && editor->editing() ? below : 0);
    const bool dock = editor->dock_choice() && whole - below >= PICTURE_ROOM;
    if (dock != editor_docked) {
        editor_docked = dock;
        const bool shown = editor->editing();
        if (dock) {
            editor->setParent(centralWidget());
            editor->setFixedHeight(below);
            // Between the picture and the transport bar.
            column->insertWidget(2, editor);
        } else {
            column->removeWidget(editor);
            editor->setParent(video);
        }
        editor->setVisible(shown);
    }
    if (!editor_docked) {
        editor->setGeometry(over);
    }
}

void MainWindow::toggle_meter(bool visible) {
    meter->setVisible(visible);
    place_overlays();
}

void MainWindow::toggle_safe_areas(bool shown) {
    safe_areas_shown = shown;
    transport->show_safe_areas_choice(shown);
    // A choice that cannot be kept still holds for this session.
    store_safe_areas(shown);
    place_overlays();
}

void MainWindow::toggle_fullscreen() {
    if (isFullScreen()) {
        showNormal();
        if (was_maximized) {
            showMaximized();
        }
        full_button->setText(QStringLiteral("Plein écran"));
    } else {
        was_maximized = isMaximized();
        showFullScreen();
        full_button->setText(QStringLiteral("Quitter plein écran"));
    }
}

void MainWindow::toggle_notes(bool visible) {
    notes->setVisible(visible);
    if (visible && free_to_move()) {
        notes->reload();
    }
}

void MainWindow::show_status(const QString& text, const QString& tip) {
    status->set_text(text, tip);
    if (session != nullptr && session->ready()) {
        message_timer->start();
    } else {
        message_timer->stop();
    }
}

void MainWindow::clear_message() {
    message_timer->stop();
    if (session->ready()) {
        show_ready_status();
    }
}

void MainWindow::action_succeeded() {
    if (message_timer->isActive()) {
        clear_message();
    }
}

void MainWindow::warn(const QString& title, const QString& message) {
    qsizetype end = 0;
    while (end < message.size() && message[end] != QLatin1Char('\n') &&
           message[end] != QLatin1Char('\r')) {
        ++end;
    }
    show_status(message.left(end));
    QMessageBox box(QMessageBox::Warning, title, message, QMessageBox::Ok, this);
    fit_title(box);
    box.exec();
}

void MainWindow::warn(const QString& title, const std::exception& error) {
    warn(title, QString::fromUtf8(error.what()));
}

// ---- Opening ----

void MainWindow::choose_video() {
    QString folder;
    if (const std::optional<Journal>& journal = session->journal_binding(); journal.has_value()) {
        folder = from_path(journal->media().parent_path());
    } else {
        std::error_code error;
        const bool drive = std::filesystem::is_directory("Y:/", error);
        folder = drive && !error ? QStringLiteral("Y:/") : QDir::homePath();
    }
    const std::unique_ptr<QFileDialog> dialog = make_open_dialog(this, folder);
    if (dialog->exec() == QDialog::Accepted && !dialog->selectedFiles().isEmpty()) {
        open_video(dialog->selectedFiles().constFirst());
    }
}

void MainWindow::open_video(const QString& file) {
    const QString path = absolute_path(file);
    if (!QFileInfo(path).isFile()) {
        warn(OPEN_FAILED, NOT_A_FILE);
        return;
    }
    if (session->loading() || !editor->confirm()) {
        return;
    }
    try {
        session->open(path);
    } catch (const PlayerError& error) {
        warn(OPEN_FAILED, error);
        return;
    }
    transport->close_go_to();
    update_clock_mode();
    editor->bind(session->journal());
    notes->bind(session->journal());

    const QString name = QFileInfo(path).fileName();
    setWindowTitle(name + QStringLiteral(" — ORMEL Vidéo Notes"));
    filename->set_text(name, path);
    video->clear(QStringLiteral("Ouverture de la vidéo…"), name);
    compliance->hide();
    show_status(QStringLiteral("Chargement…"));
    meter->sample(SILENCE);
    place_overlays();
    notes->show_notes({});
    show_checks();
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

void MainWindow::become_ready(double position) {
    update_clock_mode();
    // In this order: the badge names the total, the notes use the new rate, and
    // the overlays are placed once the badge has its size.
    update_duration();
    update_compliance();
    update_clock(position);
    notes->reload();
    place_overlays();
    update_controls();
}

void MainWindow::fail_playback(const QString& details) {
    video->clear(QStringLiteral("Lecture impossible"), details);
    compliance->hide();
    safe_areas->hide();
    show_checks();
    show_status(QStringLiteral("Vérifiez le fichier et les codecs utilisés."));
    meter->sample(SILENCE);
    update_controls();
}

void MainWindow::refresh_playing(bool playing) {
    if (!editor->editing()) {
        transport->show_play_label(playing ? QStringLiteral("Ⅱ  Pause")
                                           : QStringLiteral("▶  Lecture"));
    }
}

void MainWindow::show_ready_status() {
    message_timer->stop();
    status->set_text(QString::fromStdString(rate_label(session->fps(), session->drop_frame())) +
                     QStringLiteral("   ·   Tapez pour annoter   ·   Espace pour lire ou mettre "
                                    "en pause"));
}

void MainWindow::update_duration() {
    const double duration = session->duration();
    transport->set_duration(duration, QString::fromStdString(total_duration_label(duration)),
                            duration > 0 ? QStringLiteral("Durée totale exacte · ") +
                                               QString::fromStdString(elapsed_time(duration))
                                         : QStringLiteral("Durée totale indisponible"));
}

void MainWindow::update_clock(double position) {
    transport->show_position(position, session->position_timecode(position));
}

void MainWindow::update_clock_mode() {
    if (!session->source_start().has_value()) {
        transport->show_clock_mode(std::nullopt, GO_TO_HINT);
        return;
    }
    const bool source = session->shows_source();
    const QString& start = session->source_label();
    const QString hint = (source ? QStringLiteral("Timecode du fichier, qui commence à ") + start +
                                       QStringLiteral(" · Cliquez pour le temps écoulé")
                                 : QStringLiteral("Temps écoulé depuis le début · Cliquez pour le "
                                                  "timecode du fichier (") +
                                       start + QStringLiteral(")")) +
                         QStringLiteral(" · ") + GO_TO_HINT;
    transport->show_clock_mode(source ? QStringLiteral("TC source") : QStringLiteral("TC écoulé"),
                               hint);
}

void MainWindow::update_controls() {
    const bool free = free_to_move();
    const bool ready = session->ready();
    const bool editing = editor->editing();
    transport->set_enabled(ready || editing, free, free && session->duration() > 0);
    open_button->setEnabled(!session->loading());
    notes_button->setEnabled(ready || editing);
    notes->set_state(ready, editing);
    transport->show_play_label(editing ? QStringLiteral("▶  Enregistrer et lire")
                                       : QStringLiteral("▶  Lecture"));
}

void MainWindow::update_compliance() {
    show_compliance(*compliance, judge_compliance(session->duration(), session->fps(),
                                                  session->source_timecode()));
    show_loudness();
    show_checks();
}

void MainWindow::show_loudness() {
    if (!session->measures_loudness()) {
        return;
    }
    // While the video opens the badge is hidden: it shows the row once ready.
    if (session->ready()) {
        compliance->show_loudness(
            session->loudness_report(delivery_standard(session->destination().loudness_key)));
        place_overlays();
    }
}

void MainWindow::choose_destination(const QString& key) {
    const Destination& chosen = destination(key);
    // Measured again for it when its thresholds differ: the row says so.
    session->set_destination(chosen);
    compliance->set_destination(chosen.key);
    compliance->set_folded(stored_badge_folded());
    if (!store_destination(chosen.key)) {
        show_status(
            QStringLiteral("Destination de livraison non enregistrée pour la prochaine fois."));
    }
    show_loudness();
    show_checks();
}

void MainWindow::show_checks() {
    if (!session->measures_checks()) {
        return;
    }
    finding_starts.clear();
    std::vector<TimelineStretch> stretches;
    // While the video opens or after it failed the badge is hidden and the
    // timeline has nothing to mark.
    if (session->ready()) {
        const DeliveryReport report = session->delivery_report();
        // The findings' timecodes are counted as the clock counts: on the file's
        // own timecode only while the clock shows it.
        MediaFacts facts = session->facts();
        if (!session->shows_source()) {
            facts.source_timecode.reset();
        }
        compliance->show_checks(checks_row(report, facts));
        const double frame = facts.fps.has_value() ? 1.0 / *facts.fps : 0.0;
        for (const DeliveryFinding& finding : report.findings) {
            if (!finding.first_frame.has_value()) {
                continue; // on the whole file: the badge's tooltip says it
            }
            stretches.push_back({finding.first_seconds, finding.last_seconds + frame,
                                 finding_line(finding, facts)});
            finding_starts.push_back(finding.first_seconds);
        }
        place_overlays();
    }
    transport->show_findings(stretches);
}

// ---- Transport ----

void MainWindow::play_pause() {
    const bool editing = editor->editing();
    if (editing && !editor->save(true)) {
        return;
    }
    if (!editing) {
        action_succeeded();
    }
    session->play_pause(editing);
}

void MainWindow::seek_slider(double seconds) {
    if (free_to_move() && session->duration() != 0) {
        action_succeeded();
        // The frame that the clock showed while the handle was held.
        session->seek_to(session->frame_position(seconds));
    }
}

void MainWindow::seek_relative(int seconds) {
    if (free_to_move()) {
        action_succeeded();
        session->seek_relative(seconds);
    }
}

void MainWindow::step(int direction) {
    if (free_to_move()) {
        action_succeeded();
        session->step(direction);
    }
}

void MainWindow::set_speed(double speed) {
    session->set_speed(speed);
}

void MainWindow::show_frame_at(double seconds) {
    action_succeeded();
    if (session->pause()) {
        session->seek_to(session->frame_position(seconds));
    }
}

// ---- Notes ----

void MainWindow::start_note(const QString& text, const std::optional<Note>& original) {
    if (!free_to_move() || !session->pause()) {
        return;
    }
    std::optional<double> position = session->note_position();
    if (original.has_value()) {
        position = original->seconds;
        // A failed seek has shown its warning; the note still opens at its own position.
        session->seek_to(session->frame_position(original->seconds));
    }
    if (!position.has_value()) {
        show_status(
            QStringLiteral("Position indisponible. Réessayez lorsque la vidéo est affichée."));
        return;
    }
    update_clock(*position);
    place_overlays();
    editor->open(*position, session->position_timecode(*position), text, original);
    update_controls();
}

void MainWindow::end_draft() {
    transport->focus_play();
    update_controls();
    notes->editor_closed();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (!editor->confirm()) {
        event->ignore();
        return;
    }
    session->stop();
    QCoreApplication::instance()->removeEventFilter(this);
    QMainWindow::closeEvent(event);
}

bool MainWindow::eventFilter(QObject* target, QEvent* event) {
    if (event->type() == QEvent::Resize && target == video) {
        if (session != nullptr) {
            place_overlays();
            // The poll draws the frame again at the new size.
            session->area_resized();
        }
        return false;
    }
    return filter_keys(target, event);
}

} // namespace ormel
