#pragma once

// The one way tests (and the playback benchmark) reach inside the main window:
// its widgets, its state and its operations, under their own names. The video
// facts and the draft may be set, to put the window in a state directly; the
// load state is only read, since the opening code alone moves it.

#include "app/main_window.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileSystemWatcher>
#include <QLineEdit>

namespace ormel::test {

class WindowAccess {
public:
    WindowAccess() = default;
    explicit WindowAccess(MainWindow& window) : w_(&window) {}

    MainWindow& window() const { return *w_; }

    // State.
    Player& player() const { return w_->player; }
    const std::optional<Journal>& journal() const { return w_->journal; }
    LoadState load() const { return w_->load; }
    bool loading() const { return w_->loading(); }
    bool file_loaded() const { return w_->file_loaded(); }
    bool ready() const { return w_->ready(); }
    double& duration() const { return w_->duration; }
    std::optional<double>& fps() const { return w_->fps; }
    bool& drop_frame() const { return w_->drop_frame; }
    const std::optional<double>& picture_aspect() const { return w_->picture_aspect; }
    const std::optional<QString>& source_timecode() const { return w_->source_timecode; }
    std::optional<Draft>& draft() const { return w_->draft; }
    long long refresh_ticks() const { return w_->refresh_ticks; }
    bool render_error() const { return w_->render_error; }
    bool resize_pending() const { return w_->resize_pending; }
    bool was_maximized() const { return w_->was_maximized; }
    const std::vector<Note>& shown_notes() const { return w_->shown_notes; }
    bool& source_clock() const { return w_->source_clock; }
    const std::optional<std::int64_t>& source_start() const { return w_->source_start; }
    const QString& source_label() const { return w_->source_label; }
    bool shows_source() const { return w_->shows_source(); }

    // Widgets.
    VideoSurface* video() const { return w_->video; }
    QFrame* sidebar() const { return w_->sidebar; }
    AudioMeter* meter() const { return w_->meter; }
    ComplianceBar* compliance() const { return w_->compliance; }
    QFrame* editor() const { return w_->editor; }
    QTimer* timer() const { return w_->timer; }
    QLabel* filename() const { return w_->filename; }
    QPushButton* open_button() const { return w_->open_button; }
    QPushButton* notes_button() const { return w_->notes_button; }
    QPushButton* meter_button() const { return w_->meter_button; }
    QPushButton* full_button() const { return w_->full_button; }
    QLabel* clock() const { return w_->clock; }
    QLabel* clock_mode() const { return w_->clock_mode; }
    QLineEdit* go_to_field() const { return w_->go_to_field; }
    Timeline* slider() const { return w_->slider; }
    QLabel* total() const { return w_->total; }
    QPushButton* play() const { return w_->play; }
    const std::array<QPushButton*, 4>& navigation() const { return w_->navigation; }
    QButtonGroup* speed_group() const { return w_->speed_group; }
    QPushButton* new_button() const { return w_->new_button; }
    QLabel* status() const { return w_->status; }
    QLabel* note_count() const { return w_->note_count; }
    QListWidget* note_list() const { return w_->note_list; }
    QPlainTextEdit* note_preview() const { return w_->note_preview; }
    QPushButton* edit_button() const { return w_->edit_button; }
    QPushButton* delete_button() const { return w_->delete_button; }
    QPushButton* export_button() const { return w_->export_button; }
    QLabel* editor_title() const { return w_->editor_title; }
    QLabel* editor_time() const { return w_->editor_time; }
    QPlainTextEdit* note_input() const { return w_->note_input; }

    // Operations.
    void toggle_fullscreen() const { w_->toggle_fullscreen(); }
    void choose_video() const { w_->choose_video(); }
    void open_video(const QString& file) const { w_->open_video(file); }
    void dragEnterEvent(QDragEnterEvent* event) const { w_->dragEnterEvent(event); }
    void dropEvent(QDropEvent* event) const { w_->dropEvent(event); }
    void tick() const { w_->tick(); }
    QString position_timecode(double position) const { return w_->position_timecode(position); }
    void update_duration() const { w_->update_duration(); }
    void update_clock(double position) const { w_->update_clock(position); }
    void update_controls() const { w_->update_controls(); }
    bool apply_player(const std::function<void()>& operation) const {
        return w_->apply_player(operation);
    }
    void play_pause() const { w_->play_pause(); }
    bool at_end() const { return w_->at_end(); }
    std::optional<double> last_frame_start() const { return w_->last_frame_start(); }
    void seek_slider(int value) const { w_->seek_slider(value); }
    void seek_to(double seconds) const { w_->seek_to(seconds); }
    void seek_relative(int seconds) const { w_->seek_relative(seconds); }
    void step(int direction) const { w_->step(direction); }
    void start_note(const QString& text = {}, const std::optional<Note>& original = {}) const {
        w_->start_note(text, original);
    }
    void end_draft() const { w_->end_draft(); }
    bool save_draft(bool allow_empty = false) const { return w_->save_draft(allow_empty); }
    bool confirm_draft() const { return w_->confirm_draft(); }
    void cancel_draft() const { w_->cancel_draft(); }
    void reload_notes() const { w_->reload_notes(); }
    void show_notes(const std::vector<Note>& notes,
                    const std::optional<std::pair<double, int>>& select = {}) const {
        w_->show_notes(notes, select);
    }
    void jump_to_note(QListWidgetItem* item) const { w_->jump_to_note(item); }
    void edit_note() const { w_->edit_note(); }
    void delete_note() const { w_->delete_note(); }
    void export_notes() const { w_->export_notes(); }
    bool export_to(const std::filesystem::path& target, ExportFormat format) const {
        return w_->export_to(target, format);
    }
    VideoFacts video_facts() const { return w_->video_facts(); }
    void follow_journal() const { w_->follow_journal(); }
    void open_go_to() const { w_->open_go_to(); }
    void go_to_typed() const { w_->go_to_typed(); }
    void go_to_end() const { w_->go_to_end(); }
    void go_to_note(int direction) const { w_->go_to_note(direction); }
    void jump_to_row(int row) const { w_->jump_to_row(row); }
    void toggle_source_clock() const { w_->toggle_source_clock(); }
    QTimer* journal_settle() const { return w_->journal_settle; }
    QFileSystemWatcher* journal_watcher() const { return w_->journal_watcher; }

private:
    MainWindow* w_ = nullptr;
};

} // namespace ormel::test
