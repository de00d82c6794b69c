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
#include <QTimer>

namespace ormel::test {

class WindowAccess {
public:
    WindowAccess() = default;
    explicit WindowAccess(MainWindow& window) : w_(&window) {}

    MainWindow& window() const { return *w_; }

    // The parts, with what they offer of themselves.
    PlaybackSession& session() const { return *w_->session; }
    TransportBar& transport() const { return *w_->transport; }
    NotesPanel& notes() const { return *w_->notes; }
    NoteEditor* editor() const { return w_->editor; }

    // The session's state: the facts may be set, the load state only read.
    const std::optional<Journal>& journal() const { return session().journal_; }
    double& duration() const { return session().duration_; }
    std::optional<double>& fps() const { return session().fps_; }
    bool& drop_frame() const { return session().drop_frame_; }
    const std::optional<double>& picture_aspect() const { return session().picture_aspect_; }
    const std::optional<QString>& source_timecode() const { return session().source_timecode_; }
    long long refresh_ticks() const { return session().refresh_ticks_; }
    bool render_error() const { return session().render_error_; }
    bool resize_pending() const { return session().resize_pending_; }
    bool& source_clock() const { return session().source_clock_; }
    QTimer* timer() const { return session().timer_; }
    // The editor's draft, which may be set.
    std::optional<Draft>& draft() const { return w_->editor->draft_; }

    // The window's own widgets and state.
    bool was_maximized() const { return w_->was_maximized; }
    VideoSurface* video() const { return w_->video; }
    QFrame* sidebar() const { return w_->notes; }
    AudioMeter* meter() const { return w_->meter; }
    SafeAreaOverlay* safe_areas() const { return w_->safe_areas; }
    ComplianceBar* compliance() const { return w_->compliance; }
    ElidedLabel* filename() const { return w_->filename; }
    QPushButton* open_button() const { return w_->open_button; }
    QPushButton* notes_button() const { return w_->notes_button; }
    QPushButton* meter_button() const { return w_->meter_button; }
    QPushButton* full_button() const { return w_->full_button; }
    ElidedLabel* status() const { return w_->status; }
    // Runs out the time a status message stays, as if it had passed; false when
    // no message was waiting for it.
    bool run_out_message_time() const {
        if (!w_->message_timer->isActive()) {
            return false;
        }
        w_->message_timer->stop();
        return QMetaObject::invokeMethod(w_->message_timer, "timeout");
    }

    // The parts' widgets.
    QLabel* clock() const { return transport().clock_; }
    QLabel* clock_mode() const { return transport().clock_mode_; }
    QLabel* total() const { return transport().total_; }
    QPushButton* play() const { return transport().play_; }
    const std::array<QPushButton*, 4>& navigation() const { return transport().navigation_; }
    QButtonGroup* speed_group() const { return transport().speed_group_; }
    QPushButton* new_button() const { return transport().new_button_; }
    QPushButton* safe_areas_button() const { return transport().safe_areas_button_; }
    QLabel* note_count() const { return count_label(notes()); }
    // The count above a notes panel's list, of a window's or one on its own.
    static QLabel* count_label(const NotesPanel& panel) { return panel.count_; }
    QPushButton* edit_button() const { return notes().edit_button_; }
    QPushButton* delete_button() const { return notes().delete_button_; }
    QPushButton* export_button() const { return notes().export_button_; }
    QTimer* journal_settle() const { return notes().settle_; }
    QFileSystemWatcher* journal_watcher() const { return notes().watcher_; }
    QLabel* editor_title() const { return w_->editor->title_; }
    QLabel* editor_time() const { return w_->editor->time_; }
    // Where a row of the notes list lies in its viewport.
    QRect row_rect(int row) const { return notes().list()->visualRect(notes().model_->index(row)); }

    // The window's operations.
    void toggle_fullscreen() const { w_->toggle_fullscreen(); }
    void choose_video() const { w_->choose_video(); }
    void open_video(const QString& file) const { w_->open_video(file); }
    void dragEnterEvent(QDragEnterEvent* event) const { w_->dragEnterEvent(event); }
    void dropEvent(QDropEvent* event) const { w_->dropEvent(event); }
    void update_duration() const { w_->update_duration(); }
    void update_clock(double position) const { w_->update_clock(position); }
    void update_controls() const { w_->update_controls(); }
    void play_pause() const { w_->play_pause(); }
    // The timeline's handle released at `value`.
    void seek_slider(int value) const { w_->seek_slider(transport().slider_seconds(value)); }
    void seek_relative(int seconds) const { w_->seek_relative(seconds); }
    void step(int direction) const { w_->step(direction); }
    void start_note(const QString& text = {}, const std::optional<Note>& original = {}) const {
        w_->start_note(text, original);
    }
    // A click in the notes list on this row.
    void jump_to_note(int row) const { notes().jump_to(notes().model_->index(row)); }
    void export_notes() const { w_->export_notes(); }
    bool export_to(const std::filesystem::path& target, ExportFormat format) const {
        return w_->export_to(target, format);
    }
    VideoFacts video_facts() const { return w_->video_facts(); }
    void open_go_to() const { w_->open_go_to(); }
    void go_to_typed() const { w_->go_to_typed(); }
    void go_to_end() const { w_->go_to_end(); }
    void go_to_note(int direction) const { w_->go_to_note(direction); }
    void toggle_source_clock() const { w_->toggle_source_clock(); }

private:
    MainWindow* w_ = nullptr;
};

} // namespace ormel::test
