// The note editor: its overlay, the draft it owns, the save into the journal
// and the question asked before an unsaved note is replaced.

#include "app/note_editor.h"

#include "app/widgets.h"
#include "engine/paths.h"
#include "journal/errors.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextDocument>
#include <QVBoxLayout>
#include <algorithm>

namespace ormel {

namespace {

const QString KEPT = QStringLiteral("Note conservée dans la zone de saisie");
const QString AS_NEW_NOTE =
    QStringLiteral("Liste des notes mise à jour : « Enregistrer » ajoutera ce texte comme "
                   "nouvelle note au même repère.");

bool blank(const QString& text) {
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.isSpace(); });
}

} // namespace

NoteEditor::NoteEditor(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("editor"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(13, 10, 13, 10);
    column->setSpacing(6);

    auto* top = new QHBoxLayout;
    title_ = label(QStringLiteral("Nouvelle note"), QStringLiteral("panelTitle"));
    time_ = label(QString(), QStringLiteral("clock"));
    top->addWidget(title_);
    top->addStretch();
    dock_ = button(
        QStringLiteral("Sous l’image"), [this](bool on) { set_dock_choice(on); },
        QStringLiteral("dock"),
        QStringLiteral("Placer l’éditeur sous l’image, quand la fenêtre est assez haute (Ctrl+D)"),
        false);
    dock_->setFocusPolicy(Qt::NoFocus);
    top->addWidget(dock_);
    top->addWidget(time_);
    column->addLayout(top);

    input_ = new QPlainTextEdit;
    input_->setAccessibleName(QStringLiteral("Texte de la note"));
    input_->setPlaceholderText(QStringLiteral("Écrivez votre note…"));
    column->addWidget(input_, 1);

    auto* bottom = new QHBoxLayout;
    QLabel* hint = label(QStringLiteral("En pause · Ctrl+Entrée pour reprendre"));
    // On two lines when the editor is narrow, rather than clipped.
    hint->setWordWrap(true);
    bottom->addWidget(hint, 1);
    bottom->addWidget(button(
        QStringLiteral("Annuler"), [this](bool) { cancel(); }, {}, QStringLiteral("Échap")));
    bottom->addWidget(button(QStringLiteral("Enregistrer"), [this](bool) { save(false); }));
    bottom->addWidget(button(
        QStringLiteral("▶  Enregistrer et lire"), [this](bool) { emit save_and_play_requested(); },
        QStringLiteral("save")));
    column->addLayout(bottom);
    hide();
}

void NoteEditor::set_dock_choice(bool docked) {
    dock_->setChecked(docked);
    if (docked != dock_choice_) {
        dock_choice_ = docked;
        emit dock_choice_changed(docked);
    }
}

QString NoteEditor::text() const {
    // The document's raw text, so that no-break spaces stay as typed (the
    // plain-text view turns them into spaces); only the block and line
    // separators become line feeds.
    QString text = input_->document()->toRawText();
    for (QChar& c : text) {
        if (c == QChar::ParagraphSeparator || c == QChar::LineSeparator) {
            c = QLatin1Char('\n');
        }
    }
    return text;
}

QString NoteEditor::journal_name() const {
    return journal_ != nullptr ? from_path(journal_->path().filename()) : QString();
}

void NoteEditor::open(double position, const QString& time, const QString& text,
                      const std::optional<Note>& original) {
    draft_ = Draft{position, original};
    title_->setText(original.has_value() ? QStringLiteral("Modifier la note")
                                         : QStringLiteral("Nouvelle note"));
    time_->setText(time);
    if (original.has_value()) {
        input_->setPlainText(QString::fromStdString(original->text));
    } else {
        input_->clear();
    }
    show();
    raise();
    input_->setFocus();
    if (original.has_value()) {
        // Typing replaces the whole note.
        input_->selectAll();
    } else if (!text.isEmpty()) {
        input_->insertPlainText(text);
    }
}

void NoteEditor::show_time(const QString& time) {
    time_->setText(time);
}

void NoteEditor::close_draft() {
    draft_.reset();
    hide();
    input_->clear();
    emit closed();
}

bool NoteEditor::save(bool allow_empty) {
    if (!draft_.has_value()) {
        return true;
    }
    const Draft note = *draft_;
    const QString written = text();
    if (allow_empty && !note.original.has_value() && blank(written)) {
        close_draft();
        return true;
    }
    if (journal_ == nullptr) {
        return false; // never the case while a note is open
    }
    std::vector<Note> fresh;
    try {
        fresh = journal_->save(written.toStdString(), note.position, note.original);
    } catch (const JournalError& error) {
        // The fresh list is in place before the box, so that closing it leaves
        // the reviewer with the journal as it is now.
        const bool renewed = recover_from_conflict();
        emit warning(KEPT, QString::fromUtf8(error.what()));
        if (renewed) {
            emit status_message(AS_NEW_NOTE);
        }
        input_->setFocus();
        return false;
    }
    close_draft();
    const std::optional<std::pair<double, int>> key = saved_key(fresh, note);
    emit notes_read(fresh, key);
    const auto saved = std::find_if(fresh.begin(), fresh.end(),
                                    [&](const Note& listed) { return listed.key() == key; });
    emit note_saved(note.original,
                    saved != fresh.end() ? std::optional<Note>(*saved) : std::nullopt);
    emit status_message((note.after_conflict ? QStringLiteral("Note ajoutée au même repère · ")
                                             : QStringLiteral("Note enregistrée · ")) +
                        journal_name());
    return true;
}

std::optional<std::pair<double, int>> NoteEditor::saved_key(const std::vector<Note>& fresh,
                                                            const Draft& note) {
    if (note.original.has_value()) {
        // The edited note keeps its position and its occurrence.
        return note.original->key();
    }
    // A new note goes after the others at its position, which the journal rounds.
    const double position = Journal::order_notes({Note{note.position, {}}}).front().seconds;
    for (auto found = fresh.rbegin(); found != fresh.rend(); ++found) {
        if (found->seconds == position) {
            return found->key();
        }
    }
    return std::nullopt;
}

bool NoteEditor::recover_from_conflict() {
    if (!draft_.has_value() || !draft_->original.has_value() || journal_ == nullptr) {
        return false;
    }
    // The journal is the authority: the note is looked for as it was read.
    std::vector<Note> fresh;
    try {
        fresh = journal_->read();
    } catch (const JournalError&) {
        return false;
    }
    if (std::find(fresh.begin(), fresh.end(), *draft_->original) != fresh.end()) {
        return false; // another failure (busy, empty text): the same save may go through later
    }
    // The editor and its text stay; the next save adds it and overwrites nothing.
    emit notes_read(fresh, std::nullopt);
    emit changed_elsewhere();
    draft_->original.reset();
    draft_->after_conflict = true;
    title_->setText(QStringLiteral("Nouvelle note"));
    return true;
}

bool NoteEditor::confirm() {
    if (!draft_.has_value()) {
        return true;
    }
    const QString before =
        draft_->original.has_value() ? QString::fromStdString(draft_->original->text) : QString();
    if (text() == before) {
        close_draft();
        return true;
    }
    QMessageBox box(QMessageBox::Question, QStringLiteral("Note en cours"),
                    QStringLiteral("Enregistrer cette note avant de continuer ?"),
                    QMessageBox::NoButton, window());
    QPushButton* keep_saving =
        box.addButton(QStringLiteral("Enregistrer"), QMessageBox::AcceptRole);
    QPushButton* drop =
        box.addButton(QStringLiteral("Ignorer la note"), QMessageBox::DestructiveRole);
    QPushButton* keep =
        box.addButton(QStringLiteral("Continuer la saisie"), QMessageBox::RejectRole);
    box.setDefaultButton(keep_saving);
    box.setEscapeButton(keep);
    fit_title(box);
    box.exec();
    if (box.clickedButton() == keep_saving) {
        return save(false);
    }
    if (box.clickedButton() == drop) {
        close_draft();
        return true;
    }
    return false;
}

void NoteEditor::cancel() {
    confirm();
}

} // namespace ormel
