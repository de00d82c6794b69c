#pragma once

// The Open dialog: Qt's own, in French whatever the system's locale (sizes in
// Kio and Mio, French month names, French type names), its columns as wide as
// their headers.

#include <QFileDialog>
#include <QIdentityProxyModel>
#include <QLocale>
#include <memory>

namespace ormel {

// Shows the file system model's size, type and date columns in French.
class FrenchFileColumns : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    QLocale french_{QLocale::French, QLocale::France};
};

// The dialog to choose a video, opened on `folder`.
std::unique_ptr<QFileDialog> make_open_dialog(QWidget* parent, const QString& folder);

// Widens the dialog's detail columns to their headers and French texts; the
// names take the rest. Called once the dialog is shown.
void fit_open_dialog_columns(QFileDialog& dialog);

} // namespace ormel
