#pragma once

// The one window of the program, composed of its parts: the playback session
// (the player, the video's facts and the poll), the transport bar, the notes
// panel and the note editor. The window builds them, places the overlays on
// the picture, handles full screen, the header, drops and the keys, and
// connects the parts' signals; the status line is its own. Tests reach inside
// through test::WindowAccess only.

#include "app/note_editor.h"
#include "app/playback_session.h"
#include "app/transport_bar.h"
#include "delivery/delivery_report.h"
#include "export/export.h"

#include <QMainWindow>
#include <QString>
#include <exception>
#include <filesystem>
#include <optional>
#include <utility>

class QDragEnterEvent;
class QDropEvent;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace ormel {

class AudioMeter;
class ElidedLabel;
class ComplianceBar;
class NotesPanel;
class SafeAreaOverlay;
class VideoSurface;

namespace test {
class WindowAccess;
}

// Filter of the Open dialog.
extern const QString VIDEO_FILTER;

class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    // Builds the window hidden; the caller shows it. The player stays the caller's.
    // With `start_loudness` each opened file's loudness is measured and judged
    // on the badge; without it the badge has no loudness row. With
    // `start_last_frame` each opened file's last picture is learnt; without it
    // the last frame is the one that the duration counts. With `start_checks`
    // each opened file's delivery checks are measured for the chosen
    // destination, judged on the badge and marked on the timeline.
    explicit MainWindow(Player& player, LoudnessStart start_loudness = {},
                        LastFrameStart start_last_frame = {}, CheckStart start_checks = {});
    ~MainWindow() override;

    // Opens a video: from start-up's command line, the Open dialog and drops.
    void open_video(const QString& file);

protected:
    bool eventFilter(QObject* target, QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    friend class test::WindowAccess;

    // A video is ready and no note is being written: the video may move.
    bool free_to_move() const { return session->ready() && !editor->editing(); }

    // Building and placing (main_window.cpp).
    QFrame* make_header();
    // Opens at its usual size where that fits the screen, otherwise fits it.
    void fit_to_screen();
    void connect_parts();
    void place_overlays();
    // Docks the editor below the picture when the reviewer chose so and the
    // picture keeps room above it, otherwise puts it over the picture at `over`.
    void place_editor(const QRect& over);
    void toggle_meter(bool visible);
    void toggle_fullscreen();
    void toggle_notes(bool visible);
    // The safe areas over the picture, shown while a video is ready; the choice
    // is kept for the next session.
    void toggle_safe_areas(bool shown);

    // The status line, and a failed user action in a box titled `title`. Once a
    // video is ready a message stays until the next action succeeds or the
    // message timer runs out; then the rate and the hints come back.
    void show_status(const QString& text, const QString& tip = {});
    void clear_message();
    // Called as an action of the reviewer's begins: a message shown stands no more.
    void action_succeeded();
    void warn(const QString& title, const QString& message);
    void warn(const QString& title, const std::exception& error);

    // Opening and what the session tells (main_window.cpp).
    void choose_video();
    void become_ready(double position);
    void fail_playback(const QString& details);
    void refresh_playing(bool playing);
    void update_duration();
    void update_clock(double position);
    void update_clock_mode();
    void update_controls();
    void update_compliance();
    void show_loudness();
    void choose_destination(const QString& key);
    // The checks' row and the findings' marks, from the session's verdict.
    void show_checks();
    void show_ready_status();

    // The transport as the reviewer asks for it: refused while a note is written.
    void play_pause();
    void seek_slider(double seconds);
    void seek_relative(int seconds);
    void step(int direction);
    void set_speed(double speed);
    // Pauses and shows the frame of a position (a note, a typed time, an end).
    void show_frame_at(double seconds);

    // Notes: the editor opened at the paused position, and closed.
    void start_note(const QString& text = {}, const std::optional<Note>& original = {});
    void end_draft();

    // Finding one's way (main_window_navigation.cpp).
    void go_to_note(int direction);
    // Pauses on the first frame of the next (1) or previous (-1) finding.
    void go_to_finding(int direction);
    void go_to_start();
    void go_to_end();
    void open_go_to();
    void go_to_typed();
    void toggle_source_clock();
    // The loop's in or out at the frame shown, and no loop.
    void mark_loop(bool out);
    void clear_loop();

    // Export (main_window_export.cpp): the save dialog, then export_to.
    void export_notes();
    // Writes the journal's notes as `format` to `target`; the status line says what
    // was written, a warning box why nothing was. False when nothing was written
    // (cancelled or failed).
    bool export_to(const std::filesystem::path& target, ExportFormat format);
    // The video's facts as the exports need them.
    VideoFacts video_facts() const;
    // The delivery verdict the report's page shows, with the facts its timecodes
    // are counted in; none until the session judges the file's delivery.
    std::optional<std::pair<DeliveryReport, MediaFacts>> delivery_for_report() const;

    // Keys (main_window_keys.cpp): the key branch of the event filter.
    bool filter_keys(QObject* target, QEvent* event);

    bool was_maximized = false;  // set on each entry into full screen
    bool fitted_on_show = false; // the first show fits the screen it shows on
    bool editor_docked = false;  // the editor lies below the picture, in the column
    // The reviewer asked for the safe areas.
    bool safe_areas_shown = false;
    // The first frames' starts of the findings marked on the timeline, in their order.
    std::vector<double> finding_starts;

    // Parts and widgets, all owned through Qt's parent-child ownership.
    QVBoxLayout* column = nullptr;
    VideoSurface* video = nullptr;
    PlaybackSession* session = nullptr;
    NotesPanel* notes = nullptr;
    SafeAreaOverlay* safe_areas = nullptr;
    AudioMeter* meter = nullptr;
    ComplianceBar* compliance = nullptr;
    NoteEditor* editor = nullptr;
    TransportBar* transport = nullptr;
    ElidedLabel* filename = nullptr;
    QPushButton* open_button = nullptr;
    QPushButton* notes_button = nullptr;
    QPushButton* meter_button = nullptr;
    QPushButton* full_button = nullptr;
    ElidedLabel* status = nullptr;
    QTimer* message_timer = nullptr;
};

} // namespace ormel
