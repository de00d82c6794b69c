// The notes panel: the list of the journal's notes with its preview, jumps to a
// note, edits and deletions, and the status line of a ready video.

#include "app/main_window.h"
#include "app/widgets.h"
#include "engine/paths.h"
#include "journal/errors.h"

#include <QApplication>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QFrame>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <utility>

namespace ormel {

namespace {

// Code points of a list line's preview.
constexpr int PREVIEW_LENGTH = 80;

// The text on one line, white space collapsed, cut to its first code points
// (a surrogate pair is one code point and is never split).
QString preview_line(const std::string& text) {
    const QString line = QString::fromStdString(text).simplified();
    qsizetype end = 0;
    for (int points = 0; points < PREVIEW_LENGTH && end < line.size(); ++points) {
        const bool pair =
            line[end].isHighSurrogate() && end + 1 < line.size() && line[end + 1].isLowSurrogate();
        end += pair ? 2 : 1;
    }
    return line.left(end);
}

} // namespace

std::optional<Note> MainWindow::current_note() const {
    const int row = note_list->currentRow();
    if (row < 0 || row >= static_cast<int>(shown_notes.size())) {
        return std::nullopt;
    }
    return shown_notes[static_cast<std::size_t>(row)];
}

QString MainWindow::journal_name() const {
    return journal.has_value() ? from_path(journal->path().filename()) : QString();
}

std::optional<std::vector<Note>>
MainWindow::use_journal(const std::function<std::vector<Note>(Journal&)>& operation,
                        const std::function<void(const JournalError&)>& failed) {
    if (!journal.has_value()) {
        return std::nullopt; // never the case while a video is ready
    }
    try {
        return operation(*journal);
    } catch (const JournalError& error) {
        failed(error);
        return std::nullopt;
    }
}

void MainWindow::watch_journal() {
    if (const QStringList watched = journal_watcher->files() + journal_watcher->directories();
        !watched.isEmpty()) {
        journal_watcher->removePaths(watched);
    }
    journal_changed = false;
    journal_unreadable = false;
    if (!journal.has_value()) {
        return;
    }
    // The folder sees the journal replaced by another reviewer's save; the file
    // itself, a change written in place.
    journal_watcher->addPath(from_path(journal->path().parent_path()));
    if (const QString file = from_path(journal->path()); QFileInfo::exists(file)) {
        journal_watcher->addPath(file);
    }
}

void MainWindow::follow_journal() {
    if (!journal.has_value()) {
        return;
    }
    // A replaced file is no longer watched: the new one is.
    if (const QString file = from_path(journal->path());
        QFileInfo::exists(file) && !journal_watcher->files().contains(file)) {
        journal_watcher->addPath(file);
    }
    // A video being opened reads its journal once ready.
    if (!ready()) {
        return;
    }
    if (draft.has_value()) {
        journal_changed = true; // read once the editor closes
        return;
    }
    if (QApplication::activeModalWidget() != nullptr) {
        // A question or a warning is open over the list it speaks of: read
        // once it is answered.
        journal_settle->start();
        return;
    }
    journal_changed = false;
    const std::optional<std::vector<Note>> fresh =
        use_journal([](Journal& journal) { return journal.read(); },
                    [this](const JournalError& error) {
                        show_notes({});
                        status->setText(QString::fromUtf8(error.what()));
                        journal_unreadable = true;
                    });
    if (!fresh.has_value()) {
        return;
    }
    if (journal_unreadable) {
        // Readable again: the list and the usual status line come back.
        reload_notes();
        return;
    }
    if (*fresh != shown_notes) {
        show_notes(*fresh); // the selection is kept by key
    }
}

void MainWindow::toggle_notes(bool visible) {
    sidebar->setVisible(visible);
    if (visible && free_to_move()) {
        reload_notes();
    }
}

void MainWindow::reload_notes() {
    const std::optional<std::vector<Note>> fresh =
        use_journal([](Journal& journal) { return journal.read(); },
                    [this](const JournalError& error) {
                        show_notes({});
                        status->setText(QString::fromUtf8(error.what()));
                    });
    if (!fresh.has_value()) {
        journal_unreadable = true;
        return;
    }
    journal_unreadable = false;
    show_notes(*fresh);
    status->setText(QString::fromStdString(rate_label(fps, drop_frame)) +
                    QStringLiteral("   ·   Tapez pour annoter   ·   Espace pour lire ou mettre "
                                   "en pause"));
}

void MainWindow::show_notes(const std::vector<Note>& notes,
                            const std::optional<std::pair<double, int>>& select) {
    std::optional<std::pair<double, int>> key = select;
    if (const std::optional<Note> current = current_note(); !key.has_value() && current) {
        key = current->key();
    }
    // Emptying the list leaves no current item: the preview empties and the
    // actions are disabled through select_note.
    std::vector<Note> fresh = notes; // `notes` may be the list shown now
    shown_notes.clear();
    note_list->clear();
    shown_notes = std::move(fresh);
    for (const Note& note : shown_notes) {
        auto* item = new QListWidgetItem(position_timecode(note.seconds) + QStringLiteral("   ") +
                                         preview_line(note.text));
        note_list->addItem(item);
        if (key.has_value() && note.key() == *key) {
            note_list->setCurrentItem(item);
        }
    }
    update_markers();
    const auto count = static_cast<qsizetype>(shown_notes.size());
    note_count->setText(count == 0
                            ? QStringLiteral("Aucune note")
                            : QString::number(count) +
                                  (count > 1 ? QStringLiteral(" notes") : QStringLiteral(" note")));
}

void MainWindow::select_note(QListWidgetItem* current, QListWidgetItem* /*previous*/) {
    const std::optional<Note> note = current != nullptr ? current_note() : std::nullopt;
    if (note.has_value()) {
        note_preview->setPlainText(QString::fromStdString(note->text));
    } else {
        note_preview->clear();
    }
    update_note_actions();
}

void MainWindow::update_note_actions() {
    const bool enabled = free_to_move() && current_note().has_value();
    edit_button->setEnabled(enabled);
    delete_button->setEnabled(enabled);
}

void MainWindow::jump_to_note(QListWidgetItem* item) {
    const int row = item != nullptr ? note_list->row(item) : -1;
    if (!free_to_move() || row < 0 || row >= static_cast<int>(shown_notes.size())) {
        return;
    }
    const double seconds = shown_notes[static_cast<std::size_t>(row)].seconds;
    if (!pause()) {
        return;
    }
    seek_to(frame_position(seconds));
}

void MainWindow::edit_note() {
    if (const std::optional<Note> note = current_note(); note.has_value()) {
        start_note({}, *note);
    }
}

void MainWindow::delete_note() {
    const std::optional<Note> current = current_note();
    if (!current.has_value() || !free_to_move() || !journal.has_value()) {
        return;
    }
    const int row = note_list->currentRow();
    const Note note = *current;
    const QString mark = position_timecode(note.seconds);

    QMessageBox box(QMessageBox::Question, QStringLiteral("Supprimer la note"),
                    QStringLiteral("Supprimer la note au repère ") + mark +
                        QStringLiteral(" du journal ?"),
                    QMessageBox::NoButton, this);
    QPushButton* remove = box.addButton(QStringLiteral("Supprimer"), QMessageBox::DestructiveRole);
    QPushButton* cancel = box.addButton(QStringLiteral("Annuler"), QMessageBox::RejectRole);
    box.setDefaultButton(cancel);
    box.setEscapeButton(cancel);
    fit_title(box);
    box.exec();
    if (box.clickedButton() != remove) {
        return;
    }

    const std::optional<std::vector<Note>> fresh =
        use_journal([&note](Journal& journal) { return journal.remove(note); },
                    [this](const JournalError& error) {
                        warn(QStringLiteral("Suppression impossible"), error);
                    });
    if (!fresh.has_value()) {
        return;
    }
    show_notes(*fresh);
    // The selection goes by row: the next note, or the new last one.
    if (note_list->count() > 0) {
        note_list->setCurrentRow(std::min(row, note_list->count() - 1));
    }
    status->setText(QStringLiteral("Note supprimée · ") + journal_name());
}

} // namespace ormel
