#pragma once

// The notes panel beside the video: the journal's notes as a list with their
// preview, the count, the edit, delete and export actions, and the journal
// followed on disk while other reviewers change it. It reads and writes the
// journal it is bound to and knows nothing of the player: jumps and edits go
// out as signals.

#include "journal/journal.h"

#include <QFrame>
#include <QString>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

class QFileSystemWatcher;
class QLabel;
class QListView;
class QModelIndex;
class QPlainTextEdit;
class QPushButton;
class QTimer;

namespace ormel {

class NoteListModel;

namespace test {
class WindowAccess;
}

class NotesPanel : public QFrame {
    Q_OBJECT

public:
    explicit NotesPanel(QWidget* parent = nullptr);

    // The journal listed and followed on disk; null while no video is open.
    void bind(Journal* journal);
    // How a note's position reads in the list and in the delete question.
    void set_timecode(std::function<QString(double)> timecode) { timecode_ = std::move(timecode); }
    // What the reviewer may do: a video is ready, a note is being written.
    void set_state(bool ready, bool editing);

    // Reads the journal and lists it; `reloaded` tells that it was readable.
    void reload();
    // Lists `notes`, selecting `select` by key, else the note selected now.
    void show_notes(const std::vector<Note>& notes,
                    const std::optional<std::pair<double, int>>& select = {});
    // Lists the same notes again, relabelled.
    void relabel() { show_notes(notes()); }
    const std::vector<Note>& notes() const;
    std::optional<Note> current_note() const;

    // The list, row by row.
    int count() const;
    int current_row() const;
    void set_current_row(int row);
    QString line(int row) const;

    // Selects the row, then goes there as a click in the list does.
    void jump_to_row(int row);
    void jump_to(const QModelIndex& index);
    void edit_note();
    void delete_note();
    // Takes back the last deletion or edit, through a commit of its own.
    void undo();
    // A note was saved from the editor: `before` as it was read (absent for a
    // new note), `after` as the journal now holds it.
    void note_saved(const std::optional<Note>& before, const std::optional<Note>& after);
    // Reads the journal again after a change on disk, when nothing is being
    // edited; otherwise once the editor closes.
    void follow_journal();
    void editor_closed();

    // Widgets whose identity the keys need.
    QListView* list() const { return list_; }
    QPlainTextEdit* preview() const { return preview_; }

signals:
    void jump_requested(double seconds);
    void edit_requested(const Note& note);
    void export_requested();
    // The list now shows these notes.
    void notes_shown(const std::vector<Note>& notes);
    // The journal was read: the usual status line.
    void reloaded();
    // `hint`, when given, says more: which line of an unreadable journal to correct.
    void status_message(const QString& text, const QString& hint = {});
    // A status line that offers to take the change back.
    void undo_offered(const QString& text);
    void warning(const QString& title, const QString& message);

private:
    friend class test::WindowAccess;

    bool free() const { return ready_ && !editing_; }
    void show_current();
    void update_actions();
    void watch_journal();
    // The journal's notes; a failed read empties the list and says why.
    std::optional<std::vector<Note>> read_journal();
    QString journal_name() const;

    // The last change that may be taken back.
    struct LastChange {
        Note before;               // the note as it was
        std::optional<Note> after; // an edit: the note as it was saved; a deletion: absent
        std::vector<Note> since;   // a deletion: the journal as it left it
    };

    Journal* journal_ = nullptr;
    std::optional<LastChange> last_change_;
    std::function<QString(double)> timecode_;
    bool ready_ = false;
    bool editing_ = false;
    // The journal changed on disk while a note was being edited.
    bool journal_changed_ = false;
    // The last read failed; its message is shown.
    bool journal_unreadable_ = false;

    NoteListModel* model_ = nullptr;
    QLabel* count_ = nullptr;
    QListView* list_ = nullptr;
    QPlainTextEdit* preview_ = nullptr;
    QPushButton* edit_button_ = nullptr;
    QPushButton* delete_button_ = nullptr;
    QPushButton* export_button_ = nullptr;
    QFileSystemWatcher* watcher_ = nullptr;
    QTimer* settle_ = nullptr; // gathers the burst of changes of one save
};

} // namespace ormel
