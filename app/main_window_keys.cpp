// The key branch of the window's event filter: every key press aimed at a
// widget of this window passes here first. The first rule that matches decides.

#include "app/main_window.h"
#include "app/notes_panel.h"
#include "app/widgets.h"
#include "view/compliance_bar.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QWidget>

namespace ormel {

namespace {

// Letters, digits, punctuation and symbols, and the plain space; not controls,
// format characters, lone surrogates, private or unassigned code points, nor
// other separators (the no-break space among them).
bool printable(char32_t point) {
    if (point == U' ') {
        return true;
    }
    switch (QChar::category(point)) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Other_Surrogate:
    case QChar::Other_PrivateUse:
    case QChar::Other_NotAssigned:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
    case QChar::Separator_Space:
        return false;
    default:
        return true;
    }
}

// A key's text that starts a note: not empty, printable throughout, and more
// than plain spaces. Code points are taken whole; a lone surrogate counts as one.
bool starts_note(const QString& text) {
    bool visible = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t point = text[i].unicode();
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            point = QChar::surrogateToUcs4(text[i], text[i + 1]);
            ++i;
        }
        if (!printable(point)) {
            return false;
        }
        visible = visible || point != U' ';
    }
    return visible;
}

bool arrow(int key) {
    return key == Qt::Key_Left || key == Qt::Key_Right;
}

int sign(int key) {
    return key == Qt::Key_Left ? -1 : 1;
}

} // namespace

bool MainWindow::filter_keys(QObject* target, QEvent* event) {
    if (event->type() != QEvent::KeyPress || !target->isWidgetType()) {
        return false;
    }
    auto* receiver = static_cast<QWidget*>(target);
    // Keys typed in a box or a dialog are theirs.
    if (receiver->window() != this) {
        return false;
    }
    const auto* press = static_cast<QKeyEvent*>(event);
    const int key = press->key();
    const Qt::KeyboardModifiers modifiers = press->modifiers();
    const bool none = modifiers == Qt::NoModifier;
    const bool ctrl = modifiers == Qt::ControlModifier;
    const bool shift = modifiers == Qt::ShiftModifier;
    const bool alt = modifiers == Qt::AltModifier;

    if (key == Qt::Key_F11) {
        toggle_fullscreen();
        return true;
    }
    if (key == Qt::Key_O && ctrl) {
        choose_video();
        return true;
    }
    // Anywhere in the window, the note editor and the go-to field included.
    if (key == Qt::Key_S && modifiers == (Qt::ControlModifier | Qt::ShiftModifier)) {
        toggle_safe_areas(!safe_areas_shown);
        return true;
    }
    // The keypad's Enter always carries the keypad flag.
    const bool keypad = modifiers == Qt::KeypadModifier;
    if (receiver == transport->go_to_field()) {
        if ((key == Qt::Key_Return && none) || (key == Qt::Key_Enter && (none || keypad))) {
            go_to_typed();
            return true;
        }
        if (key == Qt::Key_Escape) {
            transport->close_go_to();
            return true;
        }
        // Digits and separators are the field's, never a note's.
        return false;
    }
    if (editor->editing()) {
        const bool ctrl_enter = (key == Qt::Key_Return && ctrl) ||
                                (key == Qt::Key_Enter &&
                                 (ctrl || modifiers == (Qt::ControlModifier | Qt::KeypadModifier)));
        if (ctrl_enter) {
            play_pause();
            return true;
        }
        if (key == Qt::Key_Escape) {
            editor->cancel();
            return true;
        }
        if (key == Qt::Key_D && ctrl) {
            editor->set_dock_choice(!editor->dock_choice());
            return true;
        }
        // Everything else is the editor's: new lines, spaces, arrows, pasting.
        return false;
    }
    if (key == Qt::Key_Escape && isFullScreen()) {
        toggle_fullscreen();
        return true;
    }
    if (key == Qt::Key_N && ctrl) {
        start_note();
        return true;
    }
    if (key == Qt::Key_E && ctrl) {
        export_notes();
        return true;
    }
    if (key == Qt::Key_B && ctrl) {
        compliance->set_folded(!compliance->folded());
        return true;
    }
    if (!session->ready()) {
        return false;
    }
    if (key == Qt::Key_Space && none) {
        // Holding Space toggles once.
        if (!press->isAutoRepeat()) {
            play_pause();
        }
        return true;
    }
    if (arrow(key) && ctrl) {
        step(sign(key));
        return true;
    }
    // The list, the preview and the slider take plain and Shift arrows themselves.
    const bool own_arrows = receiver == notes->list() || receiver == notes->preview() ||
                            receiver == transport->slider();
    if (arrow(key) && none && !own_arrows) {
        seek_relative(5 * sign(key));
        return true;
    }
    if (arrow(key) && shift && !own_arrows) {
        seek_relative(sign(key));
        return true;
    }
    if (key == Qt::Key_V && ctrl) {
        if (const QString text = QGuiApplication::clipboard()->text(); !text.isEmpty()) {
            start_note(text);
        }
        return true;
    }
    if ((key == Qt::Key_Down || key == Qt::Key_Up) && ctrl) {
        transport->step_speed(key == Qt::Key_Down ? -1 : 1);
        return true;
    }
    if ((key == Qt::Key_Down || key == Qt::Key_Up) && shift) {
        go_to_note(key == Qt::Key_Down ? 1 : -1);
        return true;
    }
    if ((key == Qt::Key_Down || key == Qt::Key_Up) &&
        modifiers == (Qt::ControlModifier | Qt::ShiftModifier)) {
        go_to_finding(key == Qt::Key_Down ? 1 : -1);
        return true;
    }
    // The list and the preview keep Home and End for their own first and last lines.
    if ((key == Qt::Key_Home || key == Qt::Key_End) && none && receiver != notes->list() &&
        receiver != notes->preview()) {
        if (key == Qt::Key_Home) {
            go_to_start();
        } else {
            go_to_end();
        }
        return true;
    }
    if (key == Qt::Key_Z && ctrl) {
        notes->undo();
        return true;
    }
    if (key == Qt::Key_G && ctrl) {
        open_go_to();
        return true;
    }
    if ((key == Qt::Key_I || key == Qt::Key_O) && alt) {
        mark_loop(key == Qt::Key_O);
        return true;
    }
    if (key == Qt::Key_L && alt) {
        clear_loop();
        return true;
    }
    if (!ctrl && !alt && !(modifiers & Qt::MetaModifier) && starts_note(press->text())) {
        start_note(press->text());
        return true;
    }
    return false;
}

} // namespace ormel
