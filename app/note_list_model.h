#pragma once

// The notes that the panel lists, row for row, each with its line of text: the
// one list the panel, the timeline's ticks and the navigation read.

#include "journal/journal.h"

#include <QAbstractListModel>
#include <QString>
#include <optional>
#include <vector>

namespace ormel {

class NoteListModel : public QAbstractListModel {
    Q_OBJECT

public:
    using QAbstractListModel::QAbstractListModel;

    // Replaces the whole list; `lines` holds one line for each note.
    void set_notes(std::vector<Note> notes, std::vector<QString> lines);
    const std::vector<Note>& notes() const { return notes_; }
    std::optional<Note> note(int row) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    std::vector<Note> notes_;
    std::vector<QString> lines_;
};

} // namespace ormel
