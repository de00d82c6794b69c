#pragma once

// The one window of the program: the video area with its overlays, the header,
// the control bar and the notes panel, kept in step with the player by a 12 ms
// poll. Its operations live in several files by topic (layout, opening and
// poll, transport, note editor, notes panel, keys).

#include "engine/player.h"
#include "journal/journal.h"

#include <QMainWindow>
#include <QString>
#include <array>
#include <exception>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

class QButtonGroup;
class QDragEnterEvent;
class QDropEvent;
class QFrame;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QPlainTextEdit;
class QPushButton;
class QTimer;

namespace ormel {

class AudioMeter;
class ComplianceBar;
class Timeline;
class VideoSurface;

// Range of the timeline slider.
inline constexpr int TIMELINE_STEPS = 100000;

// Filter of the Open dialog.
extern const QString VIDEO_FILTER;

class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    // Builds the window hidden; the caller shows it. The player stays the caller's.
    explicit MainWindow(Player& player);
    ~MainWindow() override;

    // Window state, set in this order before any widget exists.
    Player& player;
    std::optional<Journal> journal;
    bool loading = false;
    bool file_loaded = false;
    bool ready = false;
    double duration = 0;
    std::optional<double> fps;
    bool drop_frame = false;
    std::optional<double> picture_aspect;
    // Position and note being edited (absent for a new note) while the editor is open.
    std::optional<std::pair<double, std::optional<Note>>> draft;
    long long refresh_ticks = 0;
    bool render_error = false;
    bool resize_pending = false;
    bool was_maximized = false; // set on each entry into full screen

    // Widgets, all owned through Qt's parent-child ownership.
    VideoSurface* video = nullptr;
    QFrame* sidebar = nullptr;
    AudioMeter* meter = nullptr;
    ComplianceBar* compliance = nullptr;
    QFrame* editor = nullptr;
    QTimer* timer = nullptr;
    QLabel* filename = nullptr;
    QPushButton* open_button = nullptr;
    QPushButton* notes_button = nullptr;
    QPushButton* meter_button = nullptr;
    QPushButton* full_button = nullptr;
    QLabel* clock = nullptr;
    Timeline* slider = nullptr;
    QLabel* total = nullptr;
    QPushButton* play = nullptr;
    std::array<QPushButton*, 4> navigation{};
    QButtonGroup* speed_group = nullptr;
    QPushButton* new_button = nullptr;
    QLabel* status = nullptr;
    QLabel* note_count = nullptr;
    QListWidget* note_list = nullptr;
    QPlainTextEdit* note_preview = nullptr;
    QPushButton* edit_button = nullptr;
    QPushButton* delete_button = nullptr;
    QLabel* editor_title = nullptr;
    QLabel* editor_time = nullptr;
    QPlainTextEdit* note_input = nullptr;

    // Layout and overlays (main_window_layout.cpp).
    QFrame* make_header();
    QFrame* make_controls();
    QFrame* make_sidebar();
    QFrame* make_editor();
    void place_overlays();
    void toggle_meter(bool visible);
    void toggle_fullscreen();
    bool eventFilter(QObject* target, QEvent* event) override;

    // Opening a video and the poll (main_window_open.cpp).
    void warn(const QString& title, const QString& message);
    void warn(const QString& title, const std::exception& error);
    void choose_video();
    void open_video(const QString& file);
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void tick();
    void update_player();
    bool paused();
    QString position_timecode(double position) const;
    void update_duration();
    void update_clock(double position);
    void update_controls();
    void update_compliance(const std::optional<QString>& source_timecode);

    // Transport and timeline (main_window_transport.cpp).
    bool apply_player(const std::function<void()>& operation);
    void play_pause();
    void on_slider(int value);
    void seek_slider(int value);
    void seek_to(double seconds);
    void seek_relative(int seconds);
    void step(int direction);
    void set_speed(double speed);

    // Note editor (main_window_editor.cpp).
    void start_note(const QString& text = {}, const std::optional<Note>& original = {});
    void end_draft();
    bool save_draft(bool allow_empty = false);
    bool confirm_draft();
    void cancel_draft();
    void closeEvent(QCloseEvent* event) override;

    // Notes panel (main_window_notes.cpp).
    void toggle_notes(bool visible);
    void reload_notes();
    void show_notes(const std::vector<Note>& notes,
                    const std::optional<std::pair<double, int>>& select = {});
    void select_note(QListWidgetItem* current, QListWidgetItem* previous);
    void update_note_actions();
    void jump_to_note(QListWidgetItem* item);
    void edit_note();
    void delete_note();

    // Keys (main_window_keys.cpp): the key branch of the event filter.
    bool filter_keys(QObject* target, QEvent* event);

private:
    void handle_event(const PlayerEvent& event);
    void become_ready();
    // The failed state, with these details under "Lecture impossible".
    void fail_playback(const QString& details);
    // The editor's whole text, lines separated by LF (main_window_editor.cpp).
    QString note_text() const;
    // The journal file's name alone, for the status line.
    QString journal_name() const;
};

} // namespace ormel
