#pragma once

// Helpers of the note editor, notes panel and keyboard tests: a shown and
// active window over the fake libmpv, answers for the modal boxes (each box
// gets the next answer, so that no test waits on a box), key presses as the
// toolkit delivers them, and a second reviewer in another process.

#include "journal/journal.h"
#include "tests/app/window_fixture.h"
#include "tests/support/child_process.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QListView>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <array>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <variant>
#include <vector>

namespace ormel::test {

inline const QString KEPT = QStringLiteral("Note conservée dans la zone de saisie");
inline const QString BUSY = QStringLiteral("Le journal est occupé. Réessayez dans un instant.");
inline const QString ASK = QStringLiteral("Enregistrer cette note avant de continuer ?");
inline const QString CONFLICT = QStringLiteral(
    "Cette note a changé ailleurs. Rouvrez le journal avec le bouton Notes, puis réessayez.");
inline const QString AS_NEW_NOTE =
    QStringLiteral("Liste des notes mise à jour : « Enregistrer » ajoutera ce texte comme "
                   "nouvelle note au même repère.");
inline const QString EMPTY_NOTE = QStringLiteral("La note est vide.");
inline const QString SAVE = QStringLiteral("Enregistrer");
inline const QString DROP = QStringLiteral("Ignorer la note");
inline const QString KEEP = QStringLiteral("Continuer la saisie");

// What a modal message box showed.
struct SeenBox {
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    // Button texts in the order added, with their roles.
    std::vector<std::pair<QString, QMessageBox::ButtonRole>> buttons;
    QString default_button;
    QString escape_button;
    bool parent_is_main_window = false;
};

inline QString text_of(QAbstractButton* button) {
    return button != nullptr ? button->text() : QString();
}

// While it lives, answers each modal window that becomes active, in turn: a
// button text clicks that button of a message box; a function gets the modal
// widget and must close it. Once the answers run out, message boxes get their
// escape button and other windows are rejected, and `unanswered` counts them.
// While several live, the one made last answers.
class BoxAnswers {
public:
    using Answer = std::variant<QString, std::function<void(QWidget*)>>;

    explicit BoxAnswers(std::vector<Answer> answers = {})
        : answers_(std::move(answers)), outer_(newest()) {
        newest() = this;
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this] { look(); });
        timer_.start();
    }
    ~BoxAnswers() { newest() = outer_; }
    BoxAnswers(const BoxAnswers&) = delete;
    BoxAnswers& operator=(const BoxAnswers&) = delete;

    std::vector<SeenBox> seen;
    std::vector<QString> other_windows; // titles of modal windows that are not message boxes
    int unanswered = 0;

private:
    // Only the innermost answers are given while several live.
    static BoxAnswers*& newest() {
        static BoxAnswers* current = nullptr;
        return current;
    }

    void look() {
        if (newest() != this) {
            return;
        }
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr || !modal->isVisible() || modal == last_) {
            return;
        }
        last_ = modal;
        auto* box = qobject_cast<QMessageBox*>(modal);
        if (box != nullptr) {
            SeenBox facts{box->windowTitle(), box->text(), box->icon(), {}, {}, {}, false};
            for (QAbstractButton* button : box->buttons()) {
                facts.buttons.emplace_back(button->text(), box->buttonRole(button));
            }
            facts.default_button = text_of(box->defaultButton());
            facts.escape_button = text_of(box->escapeButton());
            facts.parent_is_main_window = qobject_cast<MainWindow*>(box->parentWidget()) != nullptr;
            seen.push_back(facts);
        } else {
            other_windows.push_back(modal->windowTitle());
        }
        if (next_ >= answers_.size()) {
            ++unanswered;
            dismiss(modal);
            return;
        }
        // Answered once it has the keyboard, as the user would see it.
        QPointer<QWidget> alive(modal);
        if (!QTest::qWaitFor(
                [&] { return alive.isNull() || QApplication::activeWindow() == modal; })) {
            ADD_FAILURE() << "the box " << modal->windowTitle().toStdString()
                          << " did not become active";
        }
        if (alive.isNull() || !modal->isVisible()) {
            return;
        }
        const Answer answer = answers_[next_++];
        if (const auto* name = std::get_if<QString>(&answer); name != nullptr) {
            for (QAbstractButton* button :
                 box != nullptr ? box->buttons() : QList<QAbstractButton*>{}) {
                if (button->text() == *name) {
                    button->click();
                    return;
                }
            }
            ADD_FAILURE() << "no button " << name->toStdString() << " in "
                          << modal->windowTitle().toStdString();
        } else {
            std::get<std::function<void(QWidget*)>>(answer)(modal);
        }
        // An answer that left the box open must not leave the test waiting.
        if (!alive.isNull() && modal->isVisible()) {
            ADD_FAILURE() << "the box " << modal->windowTitle().toStdString() << " stayed open";
            dismiss(modal);
        }
    }

    static void dismiss(QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        if (box != nullptr && box->escapeButton() != nullptr) {
            box->escapeButton()->click();
        } else if (auto* dialog = qobject_cast<QDialog*>(modal); dialog != nullptr) {
            dialog->reject();
        } else {
            modal->close();
        }
    }

    std::vector<Answer> answers_;
    BoxAnswers* outer_;
    std::size_t next_ = 0;
    QPointer<QWidget> last_;
    QTimer timer_;
};

// A key press (and its release) delivered to `to` as the toolkit delivers it,
// through the application's filters and on to the parents while unhandled.
// The modifier keys are pressed first, as a keyboard does.
inline void type(QWidget* to, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
                 const QString& text = {}) {
    QTest::sendKeyEvent(QTest::Click, to, key, text, modifiers);
}

// One press only, possibly an auto-repeat, without the modifier keys.
inline void press(QWidget* to, Qt::Key key, Qt::KeyboardModifiers modifiers, const QString& text,
                  bool repeat = false) {
    QTest::simulateEvent(to, true, key, modifiers, text, repeat);
}

// Records the key presses that reach it and accepts them, so that a test can
// tell a key passed on from one consumed by the window's filter.
class KeyProbe : public QWidget {
public:
    explicit KeyProbe(QWidget* parent) : QWidget(parent) {
        setFocusPolicy(Qt::StrongFocus);
        show();
    }
    std::vector<std::pair<int, QString>> keys;

protected:
    // Before QWidget's own handling, which takes Tab for focus moves.
    bool event(QEvent* event) override {
        if (event->type() == QEvent::KeyPress) {
            const auto* key = static_cast<QKeyEvent*>(event);
            keys.emplace_back(key->key(), key->text());
            return true;
        }
        return QWidget::event(event);
    }
};

// Records the key presses that reach one widget of the window, after the
// application's filters; passes them on to it.
class KeyWitness : public QObject {
public:
    explicit KeyWitness(QObject* watched) { watched->installEventFilter(this); }
    std::vector<int> keys;

protected:
    bool eventFilter(QObject* /*watched*/, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) {
            keys.push_back(static_cast<QKeyEvent*>(event)->key());
        }
        return false;
    }
};

// A window that is shown and active, so that focus and key delivery are real.
// A box that a test did not expect is answered with its escape button and
// fails the test, so that no test ever waits on a box.
class NotesWindow : public WindowTest {
protected:
    ~NotesWindow() override {
        for (const SeenBox& box : unexpected_.seen) {
            ADD_FAILURE() << "unexpected box: " << box.title.toStdString() << " — "
                          << box.text.toStdString();
        }
        EXPECT_TRUE(unexpected_.other_windows.empty());
    }

    NotesWindow() {
        window->show();
        window->activateWindow();
        if (!QTest::qWaitForWindowActive(window.get())) {
            ADD_FAILURE() << "the window did not become active";
        }
    }

    std::filesystem::path media_path() const { return folder / "clip.mxf"; }
    std::filesystem::path journal_path() const { return folder / "clip-CORRECTION-A-FAIRE.txt"; }
    // The journal as another instance of the program would see it.
    Journal other() const { return Journal(media_path()); }

    // The journal file's bytes, or "(none)" while it does not exist.
    std::string journal_bytes_on_disk() const {
        return std::filesystem::exists(journal_path()) ? read_file(journal_path()) : "(none)";
    }

    QStringList list_lines() const {
        QStringList lines;
        for (int row = 0; row < ui.notes().count(); ++row) {
            lines << ui.notes().line(row);
        }
        return lines;
    }

private:
    BoxAnswers unexpected_;
};

} // namespace ormel::test
