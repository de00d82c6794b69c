#include "view/style.h"

namespace ormel {

// Order matters where rules of equal weight meet on one widget: the disabled
// rule follows the checked one, so a disabled speed button looks disabled.
const QString STYLE = QStringLiteral(
    "QWidget { color: #e9eef5; font-family: \"Segoe UI\"; font-size: 13px; }\n"
    "QMainWindow, QDialog { background: #111820; }\n"
    "QLabel#brand { color: #7de6be; font-size: 20px; font-weight: 700; }\n"
    "QLabel#title, QLabel#panelTitle { font-size: 16px; font-weight: 650; }\n"
    "QLabel#hint { color: #a3b1c2; }\n"
    "QLabel#clock { color: #7de6be; font-family: Consolas; font-size: 17px; }\n"
    "QLabel#total { color: #a3b1c2; font-family: Consolas; }\n"
    "QFrame#header, QFrame#controls { background: #111820; }\n"
    "QFrame#sidebar { background: #16202b; border-left: 1px solid #293747; }\n"
    "QFrame#editor { background: rgba(16, 24, 34, 244); border: 1px solid #506477; "
    "border-radius: 12px; }\n"
    "QFrame#compliance { background: rgba(9, 15, 22, 232); border: 1px solid #425364; "
    "border-radius: 8px; }\n"
    "QFrame#compliance QLabel { font-weight: 600; }\n"
    "QPushButton { background: #202d3a; border: 1px solid #354656; padding: 7px 11px; "
    "border-radius: 6px; min-height: 18px; }\n"
    "QPushButton:hover { background: #304354; }\n"
    "QPushButton:checked { color: #9af4d1; border-color: #65ba9b; background: #233e3c; }\n"
    "QPushButton:disabled { color: #7c8b99; background: #17212a; border-color: #273441; }\n"
    "QPushButton#play, QPushButton#save { color: #09251f; background: #7de6be; "
    "border-color: #7de6be; font-weight: 700; }\n"
    "QPushButton#play:hover, QPushButton#save:hover { background: #a9f3d6; }\n"
    "QPushButton#play:disabled, QPushButton#save:disabled { color: #778b89; "
    "background: #1c3333; border-color: #294545; }\n"
    "QPushButton:focus, QListWidget:focus { border: 1px solid #7de6be; }\n"
    "QPushButton#deleteNote:enabled { color: #ffb1ad; }\n"
    "QPlainTextEdit, QListWidget { background: #101923; border: 1px solid #394b5e; "
    "border-radius: 6px; padding: 5px; }\n"
    "QListWidget::item { padding: 8px 5px; }\n"
    "QListWidget::item:selected { background: #29483f; color: #c1fae3; }\n"
    "QSlider::groove:horizontal { background: #354656; height: 4px; border-radius: 2px; }\n"
    "QSlider::sub-page:horizontal { background: #66cda5; border-radius: 2px; }\n"
    "QSlider::handle:horizontal { background: #8becbf; width: 12px; margin: -5px 0; "
    "border-radius: 6px; }\n"
    "QSlider::handle:horizontal:disabled { background: #67788a; }\n"
    "QToolTip { color: #e9eef5; background: #1c2a38; border: 1px solid #4c6377; }\n");

} // namespace ormel
