#pragma once

// Helpers of the window tests: finding the main window, and recording and
// dismissing the modal boxes that an action opens, so that no test ever waits
// on a box.

#include "app/main_window.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QObject>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

// Readable QStrings in failure messages.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace ormel::test {

// The window's texts when a file cannot be opened or played.
inline const QString OPEN_FAILED = QStringLiteral("Impossible d’ouvrir ce fichier");
inline const QString NOT_A_FILE = QStringLiteral("Choisissez un fichier vidéo.");
inline const QString CANNOT_PLAY = QStringLiteral("Lecture impossible");
inline const QString CHECK_FILE = QStringLiteral("Vérifiez le fichier et les codecs utilisés.");
inline const QString A_PLAYLIST =
    QStringLiteral("Ce fichier est une liste de lecture, pas une vidéo.");

inline MainWindow* find_main_window() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* window = qobject_cast<MainWindow*>(widget); window != nullptr) {
            return window;
        }
    }
    return nullptr;
}

struct Box {
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    bool has_parent = false;
    bool main_window_exists = false;
};

// While it lives, every modal message box is recorded (in `sink` when given)
// and dismissed with its first button; other modal windows (the Open dialog)
// go to `other`, which must close them.
class BoxWatcher {
public:
    explicit BoxWatcher(std::function<void(QWidget*)> other = {}, std::vector<Box>* sink = nullptr)
        : boxes(sink != nullptr ? *sink : own_), other_(std::move(other)) {
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this] { look(); });
        timer_.start();
    }

private:
    std::vector<Box> own_;

public:
    std::vector<Box>& boxes;

private:
    void look() {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr || !modal->isVisible()) {
            return;
        }
        if (auto* box = qobject_cast<QMessageBox*>(modal); box != nullptr) {
            boxes.push_back({box->windowTitle(), box->text(), box->icon(),
                             box->parentWidget() != nullptr, find_main_window() != nullptr});
            const QList<QAbstractButton*> buttons = box->buttons();
            if (buttons.isEmpty()) {
                box->reject();
            } else {
                buttons.front()->click();
            }
        } else if (other_) {
            other_(modal);
        }
    }

    std::function<void(QWidget*)> other_;
    QTimer timer_;
};

} // namespace ormel::test
