// The notes panel: the list of the journal's notes with its preview, jumps to a
// note, edits and deletions, and the status line of a ready video.

#include "app/main_window.h"
#include "journal/errors.h"

#include <QFrame>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVariant>
#include <algorithm>
#include <cstdio>

namespace ormel {

namespace {

// Code points of a list line's preview.
constexpr int PREVIEW_LENGTH = 80;

// "29,97 i/s · DF", "25 i/s · NDF", or "Cadence inconnue".
QString rate_text(std::optional<double> fps, bool drop_frame) {
    if (!fps.has_value() || *fps == 0) {
        return QStringLiteral("Cadence inconnue");
    }
    char digits[512];
    std::snprintf(digits, sizeof digits, "%.3f", *fps);
    QString rate = QString::fromLatin1(digits);
    while (rate.endsWith(QLatin1Char('0'))) {
        rate.chop(1);
    }
    if (rate.endsWith(QLatin1Char('.'))) {
        rate.chop(1);
    }
    rate.replace(QLatin1Char('.'), QLatin1Char(','));
    return rate + QStringLiteral(" i/s · ") +
           (drop_frame ? QStringLiteral("DF") : QStringLiteral("NDF"));
}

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

Note note_of(const QListWidgetItem* item) {
    return item->data(Qt::UserRole).value<Note>();
}

} // namespace

void MainWindow::toggle_notes(bool visible) {
    sidebar->setVisible(visible);
    if (visible && ready && !draft.has_value()) {
        reload_notes();
    }
}

void MainWindow::reload_notes() {
    try {
        show_notes(journal.has_value() ? journal->read() : std::vector<Note>{});
    } catch (const ContentError& error) {
        show_notes({});
        status->setText(QString::fromUtf8(error.what()));
        return;
    } catch (const FileSystemError& error) {
        show_notes({});
        status->setText(QString::fromUtf8(error.what()));
        return;
    }
    status->setText(rate_text(fps, drop_frame) +
                    QStringLiteral("   ·   Tapez pour annoter   ·   Espace pour lire ou mettre "
                                   "en pause"));
}

void MainWindow::show_notes(const std::vector<Note>& notes,
                            const std::optional<std::pair<double, int>>& select) {
    std::optional<std::pair<double, int>> key = select;
    if (!key.has_value() && note_list->currentItem() != nullptr) {
        key = note_of(note_list->currentItem()).key();
    }
    // Emptying the list leaves no current item: the preview empties and the
    // actions are disabled through select_note.
    note_list->clear();
    for (const Note& note : notes) {
        auto* item = new QListWidgetItem(position_timecode(note.seconds) + QStringLiteral("   ") +
                                         preview_line(note.text));
        item->setData(Qt::UserRole, QVariant::fromValue(note));
        note_list->addItem(item);
        if (key.has_value() && note.key() == *key) {
            note_list->setCurrentItem(item);
        }
    }
    const auto count = static_cast<qsizetype>(notes.size());
    note_count->setText(count == 0
                            ? QStringLiteral("Aucune note")
                            : QString::number(count) +
                                  (count > 1 ? QStringLiteral(" notes") : QStringLiteral(" note")));
}

void MainWindow::select_note(QListWidgetItem* current, QListWidgetItem* /*previous*/) {
    if (current != nullptr) {
        note_preview->setPlainText(QString::fromStdString(note_of(current).text));
    } else {
        note_preview->clear();
    }
    update_note_actions();
}

void MainWindow::update_note_actions() {
    const bool enabled = ready && !draft.has_value() && note_list->currentItem() != nullptr;
    edit_button->setEnabled(enabled);
    delete_button->setEnabled(enabled);
}

void MainWindow::jump_to_note(QListWidgetItem* item) {
    if (!ready || draft.has_value() || item == nullptr) {
        return;
    }
    if (!apply_player([this] { player.set(QStringLiteral("pause"), QStringLiteral("yes")); })) {
        return;
    }
    seek_to(note_of(item).seconds);
}

void MainWindow::edit_note() {
    if (const QListWidgetItem* item = note_list->currentItem(); item != nullptr) {
        start_note({}, note_of(item));
    }
}

void MainWindow::delete_note() {
    const QListWidgetItem* item = note_list->currentItem();
    if (item == nullptr || !ready || draft.has_value() || !journal.has_value()) {
        return;
    }
    const int row = note_list->currentRow();
    const Note note = note_of(item);
    const QString mark = position_timecode(note.seconds);

    QMessageBox box(QMessageBox::Question, QStringLiteral("Supprimer la note"),
                    QStringLiteral("Supprimer la note au repère ") + mark +
                        QStringLiteral(" du journal ?"),
                    QMessageBox::NoButton, this);
    QPushButton* remove = box.addButton(QStringLiteral("Supprimer"), QMessageBox::DestructiveRole);
    QPushButton* cancel = box.addButton(QStringLiteral("Annuler"), QMessageBox::RejectRole);
    box.setDefaultButton(cancel);
    box.setEscapeButton(cancel);
    box.exec();
    if (box.clickedButton() != remove) {
        return;
    }

    std::vector<Note> notes;
    try {
        notes = journal->remove(note);
    } catch (const ContentError& error) {
        warn(QStringLiteral("Suppression impossible"), error);
        return;
    } catch (const FileSystemError& error) {
        warn(QStringLiteral("Suppression impossible"), error);
        return;
    }
    show_notes(notes);
    // The selection goes by row: the next note, or the new last one.
    if (note_list->count() > 0) {
        note_list->setCurrentRow(std::min(row, note_list->count() - 1));
    }
    status->setText(QStringLiteral("Note supprimée · ") + journal_name());
}

} // namespace ormel
