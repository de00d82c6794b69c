#pragma once

// The one window of the program: the video area with its overlays, the header,
// the control bar and the notes panel, kept in step with the player by a 12 ms
// poll. Its operations live in several files by topic (layout, opening and
// poll, transport, note editor, notes panel, keys). Its state and widgets are
// its own: the opening code alone moves the load states, and tests reach
// inside through test::WindowAccess only.

#include "engine/last_frame.h"
#include "engine/loudness.h"
#include "engine/player.h"
#include "journal/export.h"
#include "journal/journal.h"
#include "view/loudness_verdict.h"

#include <QMainWindow>
#include <QString>
#include <array>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QButtonGroup;
class QDragEnterEvent;
class QDropEvent;
class QFileSystemWatcher;
class QFrame;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPlainTextEdit;
class QPushButton;
class QTimer;

namespace ormel {

class AudioMeter;
class ComplianceBar;
class JournalError;
class Timeline;
class VideoSurface;

namespace test {
class WindowAccess;
}

// Range of the timeline slider.
inline constexpr int TIMELINE_STEPS = 100000;

// The clock's tooltip: the key that goes to a timecode.
extern const QString GO_TO_HINT;

// Filter of the Open dialog.
extern const QString VIDEO_FILTER;

// The window's load states, the only four combinations of "loading", "file
// loaded" and "ready".
enum class LoadState {
    Empty,      // no video yet, or the last load failed
    Opening,    // handed to libmpv, not loaded yet
    FileLoaded, // loaded; playback has not restarted yet
    Ready,      // loaded and restarted: playing, seeking, stepping and notes are allowed
};

// Starts the loudness measurement of a file (a headless player of its own);
// may throw PlayerError.
using LoudnessStart = std::function<std::unique_ptr<LoudnessMeasurement>(const QString& path)>;

// The real measurement, for start-up.
std::unique_ptr<LoudnessMeasurement> measure_loudness(const QString& path);

// Starts learning the time of a file's last picture (a headless player of its
// own); may throw PlayerError.
using LastFrameStart = std::function<std::unique_ptr<LastFrameMeasurement>(const QString& path)>;

// The real measurement, for start-up.
std::unique_ptr<LastFrameMeasurement> measure_last_frame(const QString& path);

// What the badge's loudness row says of a measurement against a standard; a
// null measurement is one that could not start, for `start_failure`.
LoudnessReport report_of(const LoudnessMeasurement* measurement, const QString& start_failure,
                         const DeliveryStandard& standard);

// The row as the reports and exports carry it.
LoudnessLine loudness_line(const LoudnessReport& report);

// The note being written while the editor is open.
struct Draft {
    double position = 0;
    std::optional<Note> original; // the note rewritten; absent for a new note
    // The rewritten note changed elsewhere: this text is added as a new note at
    // the same position, and nothing made elsewhere is replaced.
    bool after_conflict = false;
    friend bool operator==(const Draft&, const Draft&) = default;
};

class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    // Builds the window hidden; the caller shows it. The player stays the caller's.
    // With `start_loudness` each opened file's loudness is measured and judged
    // on the badge; without it the badge has no loudness row. With
    // `start_last_frame` each opened file's last picture is learned; without it
    // the last frame is the one that the duration counts.
    explicit MainWindow(Player& player, LoudnessStart start_loudness = {},
                        LastFrameStart start_last_frame = {});
    ~MainWindow() override;

    // Opens a video: from start-up's command line, the Open dialog and drops.
    void open_video(const QString& file);

protected:
    bool eventFilter(QObject* target, QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    friend class test::WindowAccess;

    // The load states as the operations read them.
    bool loading() const { return load == LoadState::Opening || load == LoadState::FileLoaded; }
    bool file_loaded() const { return load == LoadState::FileLoaded || load == LoadState::Ready; }
    bool ready() const { return load == LoadState::Ready; }
    // A video is ready and no note is being written: the video may move.
    bool free_to_move() const { return ready() && !draft.has_value(); }

    // Layout and overlays (main_window_layout.cpp).
    QFrame* make_header();
    QFrame* make_controls();
    QFrame* make_sidebar();
    QFrame* make_editor();
    void place_overlays();
    void toggle_meter(bool visible);
    void toggle_fullscreen();

    // Opening a video and the poll (main_window_open.cpp).
    void warn(const QString& title, const QString& message);
    void warn(const QString& title, const std::exception& error);
    void choose_video();
    void tick();
    void update_player();
    bool paused();
    // The start of the frame shown when libmpv reports this "time-pos" (a frame's
    // time as its container stores it), no later than the last frame.
    double shown_position(double time_pos) const;
    // shown_position of the "time-pos" read now (0 when unavailable).
    double current_position();
    QString position_timecode(double position) const;
    void update_duration();
    void update_clock(double position);
    void update_controls();
    void update_compliance(const std::optional<QString>& source_timecode);
    void handle_event(const PlayerEvent& event);
    void become_ready();
    // The failed state, with these details under "Lecture impossible".
    void fail_playback(const QString& details);

    // Loudness (main_window_loudness.cpp): measured from the opening on, judged
    // against the chosen delivery standard.
    void start_loudness_measurement(const QString& path);
    void poll_loudness();
    void show_loudness();
    void choose_standard(const QString& key);

    // Transport and timeline (main_window_transport.cpp).
    bool apply_player(const std::function<void()>& operation);
    // Sets "pause" to "yes" or "no"; throws PlayerError.
    void set_pause(bool on);
    // Pauses through apply_player; false when that failed and was reported.
    bool pause();
    void play_pause();
    void on_slider(int value);
    void seek_slider(int value);
    void seek_to(double seconds);
    void seek_relative(int seconds);
    void step(int direction);
    void set_speed(double speed);
    // Starts learning the last picture's time of the file opened.
    void learn_last_frame(const QString& path);
    // The start of the video's last frame: the last picture's time once learned,
    // until then as the duration tells it; absent without either.
    std::optional<double> last_frame_start() const;
    // A position no later than the start of the video's last frame.
    double within_video(double seconds) const;
    // Whether playback stands at the end, where play starts again from the start.
    bool at_end();
    // Where to seek to show the frame that a position's label names: that frame's
    // start, the last frame for a position past it. Every seek to a note, a typed
    // time or the timeline's value goes there.
    double frame_position(double seconds) const;
    // The timeline's value for a position, and the position of a value.
    int slider_value(double seconds) const;
    double slider_seconds(int value) const;

    // Note editor (main_window_editor.cpp).
    void start_note(const QString& text = {}, const std::optional<Note>& original = {});
    void end_draft();
    bool save_draft(bool allow_empty = false);
    bool confirm_draft();
    void cancel_draft();
    // The editor's whole text, lines separated by LF.
    QString note_text() const;
    // After a failed save of a rewritten note: when the journal no longer holds
    // that note as it was, the list is refreshed and the text becomes a new note.
    void recover_from_conflict();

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
    // Export (main_window_export.cpp): the save dialog, then export_to.
    void export_notes();
    // Writes the journal's notes as `format` to `target`; the status line says what
    // was written, a warning box why nothing was. False when nothing was written
    // (cancelled or failed).
    bool export_to(const std::filesystem::path& target, ExportFormat format);
    // The video's facts as the exports need them.
    VideoFacts video_facts() const;
    // The shown note of the list's current row, if any.
    std::optional<Note> current_note() const;
    // The journal file's name alone, for the status line.
    QString journal_name() const;
    // Runs one operation on the journal; a journal error goes to `failed` and
    // nothing comes back.
    std::optional<std::vector<Note>>
    use_journal(const std::function<std::vector<Note>(Journal&)>& operation,
                const std::function<void(const JournalError&)>& failed);

    // Following the journal while others change it (main_window_notes.cpp).
    void watch_journal();
    // Reads the journal again after a change on disk, when nothing is being
    // edited; otherwise once the editor closes.
    void follow_journal();

    // Finding one's way (main_window_navigation.cpp): ticks on the timeline,
    // next and previous note, start and end, going to a typed time, and the
    // file's own timecode on the clock.
    void update_markers();
    // Selects the row, then goes there as a click in the list does.
    void jump_to_row(int row);
    // The next (direction > 0) or previous note from the current position.
    void go_to_note(int direction);
    void go_to_start();
    void go_to_end();
    void open_go_to();
    void close_go_to();
    void go_to_typed();
    // The position the clock shows for what the reviewer typed; throws
    // ContentError with a French reason.
    double typed_position(const QString& text) const;
    void toggle_source_clock();
    void update_clock_mode();
    // Whether the clock shows the file's own timecode now.
    bool shows_source() const { return source_clock && source_start.has_value(); }

    // Keys (main_window_keys.cpp): the key branch of the event filter.
    bool filter_keys(QObject* target, QEvent* event);

    // Window state, set in this order before any widget exists.
    Player& player;
    std::optional<Journal> journal;
    LoadState load = LoadState::Empty; // changed by the opening code alone
    double duration = 0;
    std::optional<double> fps;
    bool drop_frame = false;
    std::optional<double> picture_aspect;
    std::optional<QString> source_timecode; // the start timecode the file declares
    std::optional<Draft> draft;             // present exactly while the editor is open
    long long refresh_ticks = 0;
    bool render_error = false;
    bool resize_pending = false;
    bool was_maximized = false; // set on each entry into full screen
    // The notes that the list shows, row for row; show_notes alone sets them.
    std::vector<Note> shown_notes;
    LoudnessStart start_loudness;
    std::unique_ptr<LoudnessMeasurement> loudness_measurement; // of the current file
    LastFrameStart start_last_frame;
    std::unique_ptr<LastFrameMeasurement> last_frame_measurement; // of the current file
    QString loudness_start_failure; // why the measurement could not start
    LoudnessReport loudness_report; // what its row shows
    QString standard_key;           // the chosen standard
    // The clock shows the file's own timecode when it has one; the reviewer's
    // choice holds for the whole session, from one video to the next.
    bool source_clock = false;
    // The first frame's number on the file's own timecode, and its label,
    // while the video declares one that reads at its rate.
    std::optional<std::int64_t> source_start;
    QString source_label;
    // The journal changed on disk while a note was being edited.
    bool journal_changed = false;
    // The last read that followed the journal failed; its message is shown.
    bool journal_unreadable = false;

    // Widgets, all owned through Qt's parent-child ownership.
    VideoSurface* video = nullptr;
    QFrame* sidebar = nullptr;
    AudioMeter* meter = nullptr;
    ComplianceBar* compliance = nullptr;
    QFrame* editor = nullptr;
    QTimer* timer = nullptr;
    QFileSystemWatcher* journal_watcher = nullptr;
    QTimer* journal_settle = nullptr; // gathers the burst of changes of one save
    QLabel* filename = nullptr;
    QPushButton* open_button = nullptr;
    QPushButton* notes_button = nullptr;
    QPushButton* meter_button = nullptr;
    QPushButton* full_button = nullptr;
    QLabel* clock = nullptr;
    QLabel* clock_mode = nullptr;
    QLineEdit* go_to_field = nullptr;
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
    QPushButton* export_button = nullptr;
    QLabel* editor_title = nullptr;
    QLabel* editor_time = nullptr;
    QPlainTextEdit* note_input = nullptr;
};

} // namespace ormel
