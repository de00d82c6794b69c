// The note editor: opening it at the paused position, saving its text into the
// journal, and settling an unsaved note before anything replaces it.

#include "app/main_window.h"
#include "app/widgets.h"
#include "journal/errors.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFrame>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextDocument>
#include <QTimer>
#include <algorithm>

namespace ormel {

namespace {

const QString KEPT = QStringLiteral("Note conservée dans la zone de saisie");
const QString AS_NEW_NOTE =
    QStringLiteral("Liste des notes mise à jour : « Enregistrer » ajoutera ce texte comme "
                   "nouvelle note au même repère.");

bool blank(const QString& text) {
    for (const QChar c : text) {
        if (!c.isSpace()) {
            return false;
        }
    }
    return true;
}

} // namespace

QString MainWindow::note_text() const {
    // The document's raw text, so that no-break spaces stay as typed (the
    // plain-text view turns them into spaces); only the block and line
    // separators become line feeds.
    QString text = note_input->document()->toRawText();
    for (QChar& c : text) {
        if (c == QChar::ParagraphSeparator || c == QChar::LineSeparator) {
            c = QLatin1Char('\n');
        }
    }
    return text;
}

void MainWindow::start_note(const QString& text, const std::optional<Note>& original) {
    if (!free_to_move()) {
        return;
    }
    if (!pause()) {
        return;
    }
    std::optional<double> position = player.number(QStringLiteral("time-pos"));
    if (position.has_value()) {
        // The shown frame's start; at the end libmpv may report the end of the
        // sound, and the note goes on the last frame.
        position = shown_position(*position);
    }
    if (original.has_value()) {
        position = original->seconds;
        // A failed seek has shown its warning; the note still opens at its own position.
        seek_to(frame_position(original->seconds));
    }
    if (!position.has_value()) {
        status->setText(
            QStringLiteral("Position indisponible. Réessayez lorsque la vidéo est affichée."));
        return;
    }
    draft = Draft{*position, original};
    update_clock(*position);
    editor_title->setText(original.has_value() ? QStringLiteral("Modifier la note")
                                               : QStringLiteral("Nouvelle note"));
    editor_time->setText(position_timecode(*position));
    if (original.has_value()) {
        note_input->setPlainText(QString::fromStdString(original->text));
    } else {
        note_input->clear();
    }
    place_overlays();
    editor->show();
    editor->raise();
    note_input->setFocus();
    if (original.has_value()) {
        // Typing replaces the whole note.
        note_input->selectAll();
    } else if (!text.isEmpty()) {
        note_input->insertPlainText(text);
    }
    update_controls();
}

void MainWindow::end_draft() {
    draft.reset();
    editor->hide();
    note_input->clear();
    play->setFocus();
    update_controls();
    if (journal_changed) {
        // Changed on disk meanwhile: read once the reviewer's own save has landed.
        journal_settle->start();
    }
}

bool MainWindow::save_draft(bool allow_empty) {
    if (!draft.has_value()) {
        return true;
    }
    const Draft note = *draft;
    const QString text = note_text();
    if (allow_empty && !note.original.has_value() && blank(text)) {
        end_draft();
        return true;
    }
    const std::optional<std::vector<Note>> fresh = use_journal(
        [&](Journal& journal) {
            return journal.save(text.toStdString(), note.position, note.original);
        },
        [this](const JournalError& error) {
            warn(KEPT, error);
            recover_from_conflict();
            note_input->setFocus();
        });
    if (!fresh.has_value()) {
        return false;
    }
    end_draft();
    std::optional<std::pair<double, int>> key;
    if (note.original.has_value()) {
        // The edited note keeps its position and its occurrence.
        key = note.original->key();
    }
    show_notes(*fresh, key);
    status->setText((note.after_conflict ? QStringLiteral("Note ajoutée au même repère · ")
                                         : QStringLiteral("Note enregistrée · ")) +
                    journal_name());
    return true;
}

void MainWindow::recover_from_conflict() {
    if (!draft.has_value() || !draft->original.has_value()) {
        return;
    }
    // The journal is the authority: the note is looked for as it was read.
    const std::optional<std::vector<Note>> fresh =
        use_journal([](Journal& journal) { return journal.read(); }, [](const JournalError&) {});
    if (!fresh.has_value() ||
        std::find(fresh->begin(), fresh->end(), *draft->original) != fresh->end()) {
        return; // another failure (busy, empty text): the same save may go through later
    }
    // The editor and its text stay; the next save adds it and overwrites nothing.
    show_notes(*fresh);
    draft->original.reset();
    draft->after_conflict = true;
    editor_title->setText(QStringLiteral("Nouvelle note"));
    status->setText(AS_NEW_NOTE);
}

bool MainWindow::confirm_draft() {
    if (!draft.has_value()) {
        return true;
    }
    const QString before =
        draft->original.has_value() ? QString::fromStdString(draft->original->text) : QString();
    if (note_text() == before) {
        end_draft();
        return true;
    }
    QMessageBox box(QMessageBox::Question, QStringLiteral("Note en cours"),
                    QStringLiteral("Enregistrer cette note avant de continuer ?"),
                    QMessageBox::NoButton, this);
    QPushButton* save = box.addButton(QStringLiteral("Enregistrer"), QMessageBox::AcceptRole);
    QPushButton* drop =
        box.addButton(QStringLiteral("Ignorer la note"), QMessageBox::DestructiveRole);
    QPushButton* keep =
        box.addButton(QStringLiteral("Continuer la saisie"), QMessageBox::RejectRole);
    box.setDefaultButton(save);
    box.setEscapeButton(keep);
    fit_title(box);
    box.exec();
    if (box.clickedButton() == save) {
        return save_draft(false);
    }
    if (box.clickedButton() == drop) {
        end_draft();
        return true;
    }
    return false;
}

void MainWindow::cancel_draft() {
    confirm_draft();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (!confirm_draft()) {
        event->ignore();
        return;
    }
    timer->stop();
    QCoreApplication::instance()->removeEventFilter(this);
    QMainWindow::closeEvent(event);
}

} // namespace ormel
