#pragma once

// The note editor overlay and the note being written: opening it at a position,
// saving its text into the journal, settling an unsaved note before anything
// replaces it, and the recovery when the rewritten note changed elsewhere. It
// knows the journal it writes to and nothing of the player.

#include "journal/journal.h"

#include <QFrame>
#include <QString>
#include <optional>
#include <utility>
#include <vector>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace ormel {

namespace test {
class WindowAccess;
}

// The note being written while the editor is open.
struct Draft {
    double position = 0;
    std::optional<Note> original; // the note rewritten; absent for a new note
    // The rewritten note changed elsewhere: this text is added as a new note at
    // the same position, and nothing made elsewhere is replaced.
    bool after_conflict = false;
    friend bool operator==(const Draft&, const Draft&) = default;
};

class NoteEditor : public QFrame {
    Q_OBJECT

public:
    // Hidden until a note opens.
    explicit NoteEditor(QWidget* parent = nullptr);

    // The journal that saves go to; null while no video is open.
    void bind(Journal* journal) { journal_ = journal; }

    const std::optional<Draft>& draft() const { return draft_; }
    bool editing() const { return draft_.has_value(); }

    // Opens at `position` labelled `time`: a new note starting with `text`, or
    // `original` rewritten (its text selected, so that typing replaces it).
    void open(double position, const QString& time, const QString& text,
              const std::optional<Note>& original);
    // Closes without saving.
    void close_draft();
    // Saves the note; a blank new note is closed unsaved when `allow_empty`.
    // False when the save failed (it was reported and the text stays).
    bool save(bool allow_empty = false);
    // Settles the note before something replaces it: an unchanged note closes;
    // otherwise the reviewer saves, drops or keeps writing (false).
    bool confirm();
    void cancel();
    // The time shown at the top (the clock changed its timecode).
    void show_time(const QString& time);

    // The editor's whole text, lines separated by LF.
    QString text() const;
    QPlainTextEdit* input() const { return input_; }
    // The reviewer's choice of the editor docked below the picture rather than
    // over it (the window decides whether there is room); its control on the
    // editor follows it.
    void set_dock_choice(bool docked);
    bool dock_choice() const { return dock_choice_; }
    QPushButton* dock_control() const { return dock_; }

signals:
    // The editor closed, the note saved or dropped.
    void closed();
    // A fresh list read from the journal, with the row to select by key.
    void notes_read(const std::vector<Note>& notes,
                    const std::optional<std::pair<double, int>>& select);
    // A note was saved: `before` the note rewritten (absent for a new one),
    // `after` as the journal holds it now.
    void note_saved(const std::optional<Note>& before, const std::optional<Note>& after);
    // The rewritten note changed elsewhere; the fresh list was just read, for the
    // reviewer to see what changed.
    void changed_elsewhere();
    void status_message(const QString& text);
    void warning(const QString& title, const QString& message);
    // "Enregistrer et lire": save, then play.
    void save_and_play_requested();
    // The reviewer changed the dock choice, by the control or by set_dock_choice.
    void dock_choice_changed(bool docked);

private:
    friend class test::WindowAccess;

    // After a failed save of a rewritten note: when the journal no longer holds
    // that note as it was, the list is refreshed and the text becomes a new note
    // (true).
    bool recover_from_conflict();
    // The saved note's key in the fresh list, for the list to select it.
    static std::optional<std::pair<double, int>> saved_key(const std::vector<Note>& fresh,
                                                           const Draft& note);
    QString journal_name() const;

    Journal* journal_ = nullptr;
    std::optional<Draft> draft_; // present exactly while the editor is open
    QLabel* title_ = nullptr;
    QLabel* time_ = nullptr;
    QPlainTextEdit* input_ = nullptr;
    QPushButton* dock_ = nullptr;
    bool dock_choice_ = false;
};

} // namespace ormel
