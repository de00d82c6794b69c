#include "app/open_dialog.h"

#include "app/main_window.h"

#include <QFileSystemModel>
#include <QHeaderView>
#include <QTreeView>
#include <algorithm>

namespace ormel {

namespace {

// The columns of Qt's file system model.
enum Column { NAME = 0, SIZE = 1, TYPE = 2, DATE = 3 };

// The widest text a column shows, for its width.
const QString WIDEST[] = {QString(), QStringLiteral("1 023,99 Kio"), QStringLiteral("Fichier MPEG"),
                          QStringLiteral("30 sept. 2026 23:59")};

// The suffixes that the dialog's filter offers as videos.
bool video_suffix(const QString& suffix) {
    static const QStringList VIDEOS = {
        QStringLiteral("mkv"), QStringLiteral("mp4"),  QStringLiteral("mxf"),
        QStringLiteral("mov"), QStringLiteral("avi"),  QStringLiteral("webm"),
        QStringLiteral("m4v"), QStringLiteral("mts"),  QStringLiteral("m2ts"),
        QStringLiteral("mpg"), QStringLiteral("mpeg"), QStringLiteral("ts"),
        QStringLiteral("wmv"), QStringLiteral("ogv"),  QStringLiteral("flv"),
        QStringLiteral("vob"), QStringLiteral("3gp")};
    return VIDEOS.contains(suffix, Qt::CaseInsensitive);
}

} // namespace

QVariant FrenchFileColumns::data(const QModelIndex& index, int role) const {
    const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
    if (files == nullptr || role != Qt::DisplayRole || index.column() == NAME) {
        return QIdentityProxyModel::data(index, role);
    }
    const QModelIndex source = mapToSource(index);
    const QFileInfo info = files->fileInfo(source);
    switch (index.column()) {
    case SIZE:
        return info.isDir() ? QString()
                            : french_.formattedDataSize(info.size(), 2, QLocale::DataSizeIecFormat);
    case TYPE:
        if (info.isDir()) {
            return QStringLiteral("Dossier");
        }
        if (info.suffix().isEmpty()) {
            return QStringLiteral("Fichier");
        }
        return (video_suffix(info.suffix()) ? QStringLiteral("Vidéo ")
                                            : QStringLiteral("Fichier ")) +
               info.suffix().toUpper();
    case DATE:
        return french_.toString(info.lastModified(), QStringLiteral("d MMM yyyy HH:mm"));
    default:
        return QIdentityProxyModel::data(index, role);
    }
}

std::unique_ptr<QFileDialog> make_open_dialog(QWidget* parent, const QString& folder) {
    auto dialog = std::make_unique<QFileDialog>(parent, QStringLiteral("Ouvrir une vidéo"),
                                                QDir::toNativeSeparators(folder), VIDEO_FILTER);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setLocale(QLocale(QLocale::French, QLocale::France));
    dialog->setProxyModel(new FrenchFileColumns(dialog.get()));
    // Wide enough for the names beside the places and the three detail columns.
    dialog->resize(900, 540);
    fit_open_dialog_columns(*dialog);
    return dialog;
}

void fit_open_dialog_columns(QFileDialog& dialog) {
    auto* details = dialog.findChild<QTreeView*>();
    if (details == nullptr) {
        return; // the system's own dialog
    }
    QHeaderView* header = details->header();
    const QFontMetrics text(details->font());
    const QFontMetrics title(header->font());
    for (const int column : {SIZE, TYPE, DATE}) {
        const QString name = header->model()->headerData(column, Qt::Horizontal).toString();
        // Room for the sort arrow and the padding beside each text.
        const int width =
            std::max(title.horizontalAdvance(name), text.horizontalAdvance(WIDEST[column])) + 32;
        header->resizeSection(column, std::max(header->sectionSize(column), width));
    }
}

} // namespace ormel
