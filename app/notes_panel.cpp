// The notes panel: the list and its preview, jumps, edits and deletions, and
// the journal followed on disk.

#include "app/notes_panel.h"

#include "app/note_list_model.h"
#include "app/widgets.h"
#include "engine/paths.h"
#include "journal/errors.h"

#include <QApplication>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QListView>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

namespace ormel {

namespace {

// Code points of a list line's preview.
constexpr int PREVIEW_LENGTH = 80;
// Quiet time after the last change of the journal's folder before it is read.
constexpr int JOURNAL_SETTLE_MS = 150;

// The text on one line, white space collapsed, cut to its first code points
// (a surrogate pair is one code point and is never split).
const QString PREVIEW_PLACEHOLDER = QStringLiteral("Sélectionnez une note pour la lire.");

// Which line of the journal to correct, and how.
QString faulty_line_hint(const FaultyLine& line) {
    constexpr qsizetype SHOWN = 40;
    QString start = QString::fromUtf8(line.text).trimmed();
    if (start.size() > SHOWN) {
        start = start.left(SHOWN) + QStringLiteral("…");
    }
    const QString number = QString::number(line.number);
    return QStringLiteral("En cause, la ligne ") + number + QStringLiteral(" : « ") + start +
           QStringLiteral(" ». Corrigez la ligne ") + number +
           QStringLiteral(" dans un éditeur de texte.");
}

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

NotesPanel::NotesPanel(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("sidebar"));
    setFixedWidth(286);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 14, 12, 12);
    column->addWidget(label(QStringLiteral("Journal des notes"), QStringLiteral("panelTitle")));
    count_ = label(QStringLiteral("Aucune note"));
    column->addWidget(count_);
    model_ = new NoteListModel(this);
    list_ = new QListView;
    list_->setModel(model_);
    list_->setAccessibleName(QStringLiteral("Journal des notes"));
    list_->setToolTip(QStringLiteral(
        "Clic ou Entrée : aller à la note · Maj+↓ / Maj+↑ : note suivante / précédente"));
    // A long line ends in "…" within the list's width; the preview shows it whole.
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setTextElideMode(Qt::ElideRight);
    list_->setItemDelegate(new OneLineDelegate(list_));
    connect(list_->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &NotesPanel::show_current);
    connect(list_, &QListView::clicked, this, &NotesPanel::jump_to);
    connect(list_, &QListView::activated, this, &NotesPanel::jump_to);
    column->addWidget(list_, 3);
    preview_ = new QPlainTextEdit;
    preview_->setReadOnly(true);
    preview_->setPlaceholderText(PREVIEW_PLACEHOLDER);
    column->addWidget(preview_, 2);
    auto* actions = new QHBoxLayout;
    edit_button_ = button(QStringLiteral("Modifier la note"), [this](bool) { edit_note(); });
    delete_button_ = button(
        QStringLiteral("Supprimer la note"), [this](bool) { delete_note(); },
        QStringLiteral("deleteNote"));
    actions->addWidget(edit_button_);
    actions->addWidget(delete_button_);
    column->addLayout(actions);
    export_button_ = button(
        QStringLiteral("Exporter…"), [this](bool) { emit export_requested(); }, {},
        QStringLiteral("Tableau, EDL, sous-titres ou rapport PDF · Ctrl+E"));
    column->addWidget(export_button_);

    // Another reviewer's save shows without a click: a save is a burst of
    // changes in the folder (lock, temporary file, replacement), read once.
    watcher_ = new QFileSystemWatcher(this);
    settle_ = new QTimer(this);
    settle_->setSingleShot(true);
    settle_->setInterval(JOURNAL_SETTLE_MS);
    connect(watcher_, &QFileSystemWatcher::directoryChanged, settle_, qOverload<>(&QTimer::start));
    connect(watcher_, &QFileSystemWatcher::fileChanged, settle_, qOverload<>(&QTimer::start));
    connect(settle_, &QTimer::timeout, this, &NotesPanel::follow_journal);
}

void NotesPanel::bind(Journal* journal) {
    journal_ = journal;
    last_change_.reset(); // a change to another journal is not taken back here
    preview_->setPlaceholderText(PREVIEW_PLACEHOLDER);
    watch_journal();
}

void NotesPanel::set_state(bool ready, bool editing) {
    ready_ = ready;
    editing_ = editing;
    list_->setEnabled(free());
    update_actions();
    export_button_->setEnabled(free());
}

const std::vector<Note>& NotesPanel::notes() const {
    return model_->notes();
}

std::optional<Note> NotesPanel::current_note() const {
    return model_->note(current_row());
}

int NotesPanel::count() const {
    return model_->rowCount();
}

int NotesPanel::current_row() const {
    const QModelIndex current = list_->currentIndex();
    return current.isValid() ? current.row() : -1;
}

void NotesPanel::set_current_row(int row) {
    list_->setCurrentIndex(model_->index(row));
}

QString NotesPanel::line(int row) const {
    return model_->data(model_->index(row), Qt::DisplayRole).toString();
}

QString NotesPanel::journal_name() const {
    return journal_ != nullptr ? from_path(journal_->path().filename()) : QString();
}

void NotesPanel::watch_journal() {
    if (const QStringList watched = watcher_->files() + watcher_->directories();
        !watched.isEmpty()) {
        watcher_->removePaths(watched);
    }
    journal_changed_ = false;
    journal_unreadable_ = false;
    if (journal_ == nullptr) {
        return;
    }
    // The folder sees the journal replaced by another reviewer's save; the file
    // itself, a change written in place.
    watcher_->addPath(from_path(journal_->path().parent_path()));
    if (const QString file = from_path(journal_->path()); QFileInfo::exists(file)) {
        watcher_->addPath(file);
    }
}

void NotesPanel::follow_journal() {
    if (journal_ == nullptr) {
        return;
    }
    // A replaced file is no longer watched: the new one is.
    if (const QString file = from_path(journal_->path());
        QFileInfo::exists(file) && !watcher_->files().contains(file)) {
        watcher_->addPath(file);
    }
    // A video being opened reads its journal once ready.
    if (!ready_) {
        return;
    }
    if (editing_) {
        journal_changed_ = true; // read once the editor closes
        return;
    }
    if (QApplication::activeModalWidget() != nullptr) {
        // A question or a warning is open over the list it speaks of: read
        // once it is answered.
        settle_->start();
        return;
    }
    journal_changed_ = false;
    const std::optional<std::vector<Note>> fresh = read_journal();
    if (!fresh.has_value()) {
        return;
    }
    if (journal_unreadable_) {
        // Readable again: the list and the usual status line come back.
        reload();
        return;
    }
    if (*fresh != notes()) {
        show_notes(*fresh); // the selection is kept by key
    }
}

void NotesPanel::editor_closed() {
    if (journal_changed_) {
        // Changed on disk meanwhile: read once the reviewer's own save has landed.
        settle_->start();
    }
}

std::optional<std::vector<Note>> NotesPanel::read_journal() {
    try {
        return journal_->read();
    } catch (const JournalError& error) {
        // An empty list, and the reason in the status line until it reads again.
        show_notes({});
        const QString message = QString::fromUtf8(error.what());
        const auto* content = dynamic_cast<const ContentError*>(&error);
        if (content != nullptr && content->line().has_value()) {
            const QString hint = faulty_line_hint(*content->line());
            preview_->setPlaceholderText(message + QStringLiteral("\n\n") + hint);
            emit status_message(message, hint);
        } else {
            emit status_message(message);
        }
        journal_unreadable_ = true;
        return std::nullopt;
    }
}

void NotesPanel::reload() {
    if (journal_ == nullptr) {
        journal_unreadable_ = true;
        return;
    }
    const std::optional<std::vector<Note>> fresh = read_journal();
    if (!fresh.has_value()) {
        return;
    }
    journal_unreadable_ = false;
    preview_->setPlaceholderText(PREVIEW_PLACEHOLDER);
    show_notes(*fresh);
    emit reloaded();
}

void NotesPanel::show_notes(const std::vector<Note>& notes,
                            const std::optional<std::pair<double, int>>& select) {
    std::optional<std::pair<double, int>> key = select;
    if (const std::optional<Note> current = current_note(); !key.has_value() && current) {
        key = current->key();
    }
    std::vector<Note> fresh = notes; // `notes` may be the list shown now
    std::vector<QString> lines;
    lines.reserve(fresh.size());
    int selected = -1;
    for (std::size_t row = 0; row < fresh.size(); ++row) {
        const Note& note = fresh[row];
        lines.push_back((timecode_ ? timecode_(note.seconds) : QString()) + QStringLiteral("   ") +
                        preview_line(note.text));
        if (key.has_value() && note.key() == *key) {
            selected = static_cast<int>(row);
        }
    }
    model_->set_notes(std::move(fresh), std::move(lines));
    if (selected >= 0) {
        set_current_row(selected);
    }
    // A list without a current note shows no preview, and its actions are off.
    show_current();
    emit notes_shown(model_->notes());
    const auto shown = static_cast<qsizetype>(model_->notes().size());
    count_->setText(shown == 0 ? QStringLiteral("Aucune note")
                               : QString::number(shown) + (shown > 1 ? QStringLiteral(" notes")
                                                                     : QStringLiteral(" note")));
}

void NotesPanel::show_current() {
    if (const std::optional<Note> note = current_note(); note.has_value()) {
        preview_->setPlainText(QString::fromStdString(note->text));
    } else {
        preview_->clear();
    }
    update_actions();
}

void NotesPanel::update_actions() {
    const bool enabled = free() && current_note().has_value();
    edit_button_->setEnabled(enabled);
    delete_button_->setEnabled(enabled);
}

void NotesPanel::jump_to(const QModelIndex& index) {
    const std::optional<Note> note = index.isValid() ? model_->note(index.row()) : std::nullopt;
    if (!free() || !note.has_value()) {
        return;
    }
    emit jump_requested(note->seconds);
}

void NotesPanel::jump_to_row(int row) {
    if (!free() || row < 0 || row >= count()) {
        return;
    }
    set_current_row(row);
    jump_to(model_->index(row));
}

void NotesPanel::edit_note() {
    if (const std::optional<Note> note = current_note(); note.has_value()) {
        emit edit_requested(*note);
    }
}

void NotesPanel::delete_note() {
    const std::optional<Note> current = current_note();
    if (!current.has_value() || !free() || journal_ == nullptr) {
        return;
    }
    const int row = current_row();
    const Note note = *current;
    const QString mark = timecode_ ? timecode_(note.seconds) : QString();

    QMessageBox box(QMessageBox::Question, QStringLiteral("Supprimer la note"),
                    QStringLiteral("Supprimer la note au repère ") + mark +
                        QStringLiteral(" du journal ?"),
                    QMessageBox::NoButton, window());
    QPushButton* remove = box.addButton(QStringLiteral("Supprimer"), QMessageBox::DestructiveRole);
    QPushButton* cancel = box.addButton(QStringLiteral("Annuler"), QMessageBox::RejectRole);
    box.setDefaultButton(cancel);
    box.setEscapeButton(cancel);
    fit_title(box);
    box.exec();
    if (box.clickedButton() != remove) {
        return;
    }

    std::vector<Note> fresh;
    try {
        fresh = journal_->remove(note);
    } catch (const JournalError& error) {
        emit warning(QStringLiteral("Suppression impossible"), QString::fromUtf8(error.what()));
        return;
    }
    show_notes(fresh);
    // The selection goes by row: the next note, or the new last one.
    if (count() > 0) {
        set_current_row(std::min(row, count() - 1));
    }
    last_change_ = LastChange{note, std::nullopt, fresh};
    emit undo_offered(QStringLiteral("Note supprimée"));
}

void NotesPanel::note_saved(const std::optional<Note>& before, const std::optional<Note>& after) {
    if (before.has_value() && after.has_value()) {
        last_change_ = LastChange{*before, after, {}};
    } else {
        last_change_.reset(); // a new note: what came before is no longer the last change
    }
}

void NotesPanel::undo() {
    if (!free() || journal_ == nullptr) {
        return;
    }
    if (!last_change_.has_value()) {
        emit status_message(QStringLiteral("Rien à annuler."));
        return;
    }
    const LastChange change = *last_change_;
    std::vector<Note> fresh;
    try {
        fresh = change.after.has_value()
                    ? journal_->save(change.before.text, change.before.seconds, *change.after)
                    : journal_->restore(change.before, change.since);
    } catch (const JournalError& error) {
        const std::optional<std::vector<Note>> now = read_journal();
        if (change.after.has_value() && now.has_value() &&
            std::find(now->begin(), now->end(), *change.after) == now->end()) {
            // Someone changed or deleted the note since: their version stays.
            last_change_.reset();
            show_notes(*now);
            emit warning(QStringLiteral("Annulation impossible"),
                         QStringLiteral("Cette note a été changée ailleurs depuis votre "
                                        "modification : elle reste telle que le journal la "
                                        "donne. Relisez-la dans la liste, puis modifiez-la si "
                                        "besoin."));
            return;
        }
        // Kept: the same undo may go through later (a busy journal, say).
        emit warning(QStringLiteral("Annulation impossible"), QString::fromUtf8(error.what()));
        return;
    }
    last_change_.reset();
    // The note brought back is the one selected: an edit keeps its place; a
    // deleted note is the last at its position that reads as it did.
    std::optional<std::pair<double, int>> key;
    if (change.after.has_value()) {
        key = change.after->key();
    } else {
        for (auto found = fresh.rbegin(); found != fresh.rend(); ++found) {
            if (found->seconds == change.before.seconds && found->text == change.before.text) {
                key = found->key();
                break;
            }
        }
    }
    show_notes(fresh, key);
    emit status_message(QStringLiteral("Note rétablie · ") + journal_name());
}

} // namespace ormel
