#include "app/note_list_model.h"

namespace ormel {

void NoteListModel::set_notes(std::vector<Note> notes, std::vector<QString> lines) {
    beginResetModel();
    notes_ = std::move(notes);
    lines_ = std::move(lines);
    endResetModel();
}

std::optional<Note> NoteListModel::note(int row) const {
    if (row < 0 || row >= static_cast<int>(notes_.size())) {
        return std::nullopt;
    }
    return notes_[static_cast<std::size_t>(row)];
}

int NoteListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(notes_.size());
}

QVariant NoteListModel::data(const QModelIndex& index, int role) const {
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= rowCount()) {
        return {};
    }
    return lines_[static_cast<std::size_t>(index.row())];
}

} // namespace ormel
