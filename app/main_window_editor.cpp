// The note editor: opening it at the paused position, saving its text into the
// journal, and settling an unsaved note before anything replaces it.

#include "app/main_window.h"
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

namespace ormel {

namespace {

const QString KEPT = QStringLiteral("Note conservée dans la zone de saisie");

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

QString MainWindow::journal_name() const {
    if (!journal.has_value()) {
        return {};
    }
#ifdef _WIN32
    return QString::fromStdWString(journal->path().filename().wstring());
#else
    return QString::fromStdString(journal->path().filename().string());
#endif
}

void MainWindow::start_note(const QString& text, const std::optional<Note>& original) {
    if (!ready || draft.has_value()) {
        return;
    }
    if (!apply_player([this] { player.set(QStringLiteral("pause"), QStringLiteral("yes")); })) {
        return;
    }
    std::optional<double> position = player.number(QStringLiteral("time-pos"));
    if (original.has_value()) {
        position = original->seconds;
        // A failed seek has shown its warning; the note still opens at its own position.
        seek_to(original->seconds);
    }
    if (!position.has_value()) {
        status->setText(
            QStringLiteral("Position indisponible. Réessayez lorsque la vidéo est affichée."));
        return;
    }
    draft.emplace(*position, original);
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
}

bool MainWindow::save_draft(bool allow_empty) {
    if (!draft.has_value()) {
        return true;
    }
    const double position = draft->first;
    const std::optional<Note> original = draft->second;
    const QString text = note_text();
    if (allow_empty && !original.has_value() && blank(text)) {
        end_draft();
        return true;
    }
    if (!journal.has_value()) {
        // Never the case while a note is open (a ready video has its journal); the note stays.
        return false;
    }
    std::vector<Note> notes;
    try {
        notes = journal->save(text.toStdString(), position, original);
    } catch (const ContentError& error) {
        warn(KEPT, error);
        note_input->setFocus();
        return false;
    } catch (const FileSystemError& error) {
        warn(KEPT, error);
        note_input->setFocus();
        return false;
    }
    end_draft();
    std::optional<std::pair<double, int>> key;
    if (original.has_value()) {
        // The edited note keeps its position and its occurrence.
        key = original->key();
    }
    show_notes(notes, key);
    status->setText(QStringLiteral("Note enregistrée · ") + journal_name());
    return true;
}

bool MainWindow::confirm_draft() {
    if (!draft.has_value()) {
        return true;
    }
    const QString before =
        draft->second.has_value() ? QString::fromStdString(draft->second->text) : QString();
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
