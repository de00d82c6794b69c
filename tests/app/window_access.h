#pragma once

// The one way tests (and the playback benchmark) reach inside the main window:
// its parts (the session, the transport bar, the notes panel, the editor), and
// through them their widgets, state and operations under their own names. The
// video facts and the draft may be set, to put a part in a state directly; the
// load state is only read, since the session alone moves it.

#include "app/main_window.h"
#include "app/note_list_model.h"
#include "app/notes_panel.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileSystemWatcher>
#include <QLineEdit>
#include <QListView>

namespace ormel::test {

class WindowAccess {
public:
    WindowAccess() = default;
    explicit WindowAccess(MainWindow& window) : w_(&window) {}

    MainWindow& window() const { return *w_; }

    // The parts.
    PlaybackSession& session() const { return *w_->session; }
    TransportBar& transport() const { return *w_->transport; }
    NotesPanel& notes() const { return *w_->notes; }
    NoteEditor& editor_part() const { return *w_->editor; }

    // The session's state.
    Player& player() const { return session().player(); }
    const std::optional<Journal>& journal() const { return session().journal_; }
    LoadState load() const { return session().load(); }
    bool loading() const { return session().loading(); }
    bool file_loaded() const { return session().file_loaded(); }
    bool ready() const { return session().ready(); }
    double& duration() const { return session().duration_; }
    std::optional<double>& fps() const { return session().fps_; }
    bool& drop_frame() const { return session().drop_frame_; }
    const std::optional<double>& picture_aspect() const { return session().picture_aspect_; }
    const std::optional<QString>& source_timecode() const { return session().source_timecode_; }
    long long refresh_ticks() const { return session().refresh_ticks_; }
    bool render_error() const { return session().render_error_; }
    bool resize_pending() const { return session().resize_pending_; }
    bool& source_clock() const { return session().source_clock_; }
    const std::optional<std::int64_t>& source_start() const { return session().source_start(); }
    const QString& source_label() const { return session().source_label(); }
    bool shows_source() const { return session().shows_source(); }
    // The editor's and the panel's.
    std::optional<Draft>& draft() const { return w_->editor->draft_; }
    const std::vector<Note>& shown_notes() const { return notes().notes(); }
    // The window's own.
    bool was_maximized() const { return w_->was_maximized; }

    // Widgets.
    VideoSurface* video() const { return w_->video; }
    QFrame* sidebar() const { return w_->notes; }
    AudioMeter* meter() const { return w_->meter; }
    ComplianceBar* compliance() const { return w_->compliance; }
    QFrame* editor() const { return w_->editor; }
    QTimer* timer() const { return session().timer_; }
    QLabel* filename() const { return w_->filename; }
    QPushButton* open_button() const { return w_->open_button; }
    QPushButton* notes_button() const { return w_->notes_button; }
    QPushButton* meter_button() const { return w_->meter_button; }
    QPushButton* full_button() const { return w_->full_button; }
    QLabel* clock() const { return transport().clock_; }
    QLabel* clock_mode() const { return transport().clock_mode_; }
    QLineEdit* go_to_field() const { return transport().go_to_field_; }
    Timeline* slider() const { return transport().slider_; }
    QLabel* total() const { return transport().total_; }
    QPushButton* play() const { return transport().play_; }
    const std::array<QPushButton*, 4>& navigation() const { return transport().navigation_; }
    QButtonGroup* speed_group() const { return transport().speed_group_; }
    QPushButton* new_button() const { return transport().new_button_; }
    QLabel* status() const { return w_->status; }
    QLabel* note_count() const { return notes().count_; }
    QListView* note_list() const { return notes().list_; }
    QPlainTextEdit* note_preview() const { return notes().preview_; }
    QPushButton* edit_button() const { return notes().edit_button_; }
    QPushButton* delete_button() const { return notes().delete_button_; }
    QPushButton* export_button() const { return notes().export_button_; }
    QLabel* editor_title() const { return w_->editor->title_; }
    QLabel* editor_time() const { return w_->editor->time_; }
    QPlainTextEdit* note_input() const { return w_->editor->input_; }
    QTimer* journal_settle() const { return notes().settle_; }
    QFileSystemWatcher* journal_watcher() const { return notes().watcher_; }

    // Operations.
    void toggle_fullscreen() const { w_->toggle_fullscreen(); }
    void choose_video() const { w_->choose_video(); }
    void open_video(const QString& file) const { w_->open_video(file); }
    void dragEnterEvent(QDragEnterEvent* event) const { w_->dragEnterEvent(event); }
    void dropEvent(QDropEvent* event) const { w_->dropEvent(event); }
    void tick() const { session().tick(); }
    QString position_timecode(double position) const {
        return session().position_timecode(position);
    }
    void update_duration() const { w_->update_duration(); }
    void update_clock(double position) const { w_->update_clock(position); }
    void update_controls() const { w_->update_controls(); }
    bool apply_player(const std::function<void()>& operation) const {
        return session().apply_player(operation);
    }
    void play_pause() const { w_->play_pause(); }
    bool at_end() const { return session().at_end(); }
    std::optional<double> last_frame_start() const { return session().last_frame_start(); }
    void seek_slider(int value) const { w_->seek_slider(transport().slider_seconds(value)); }
    void seek_to(double seconds) const { session().seek_to(seconds); }
    void seek_relative(int seconds) const { w_->seek_relative(seconds); }
    void step(int direction) const { w_->step(direction); }
    void start_note(const QString& text = {}, const std::optional<Note>& original = {}) const {
        w_->start_note(text, original);
    }
    void end_draft() const { w_->editor->close_draft(); }
    bool save_draft(bool allow_empty = false) const { return w_->editor->save(allow_empty); }
    bool confirm_draft() const { return w_->editor->confirm(); }
    void cancel_draft() const { w_->editor->cancel(); }
    void reload_notes() const { notes().reload(); }
    void show_notes(const std::vector<Note>& shown,
                    const std::optional<std::pair<double, int>>& select = {}) const {
        notes().show_notes(shown, select);
    }
    // A click in the list on this row (none for -1).
    void jump_to_note(int row) const { notes().jump_to(notes().model_->index(row)); }
    void edit_note() const { notes().edit_note(); }
    void delete_note() const { notes().delete_note(); }
    void export_notes() const { w_->export_notes(); }
    bool export_to(const std::filesystem::path& target, ExportFormat format) const {
        return w_->export_to(target, format);
    }
    VideoFacts video_facts() const { return w_->video_facts(); }
    void follow_journal() const { notes().follow_journal(); }
    void open_go_to() const { w_->open_go_to(); }
    void go_to_typed() const { w_->go_to_typed(); }
    void go_to_end() const { w_->go_to_end(); }
    void go_to_note(int direction) const { w_->go_to_note(direction); }
    void jump_to_row(int row) const { notes().jump_to_row(row); }
    void toggle_source_clock() const { w_->toggle_source_clock(); }

    // The notes list, row by row.
    int list_count() const { return notes().count(); }
    int current_row() const { return notes().current_row(); }
    void set_current_row(int row) const { notes().set_current_row(row); }
    QString list_line(int row) const { return notes().line(row); }
    QRect row_rect(int row) const { return note_list()->visualRect(notes().model_->index(row)); }

private:
    MainWindow* w_ = nullptr;
};

} // namespace ormel::test
