// What the reviewer reads: Qt's own French texts, the Open dialog legible on
// the dark theme, and every text of the window whole at its minimum size, with
// the theme and the fonts of the program.

#include "app/start_up.h"
#include "tests/app/notes_support.h"
#include "tests/support/contrast.h"
#include "view/audio_meter.h"
#include "view/style.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMap>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>

namespace ormel::test {
namespace {

using test::contrast;

// The colour that covers most of a picture: a widget's background.
QColor commonest(const QImage& image) {
    QMap<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            ++counts[image.pixel(x, y)];
        }
    }
    QRgb best = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            best = it.key();
        }
    }
    return QColor(best);
}

// The application as start-up styles it.
class Themed : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        QApplication::setStyle(QStringLiteral("Fusion"));
        qApp->setStyleSheet(STYLE);
        use_font_stand_ins();
    }
};

TEST_F(Themed, QtsOwnTextsAreFrench) {
    ASSERT_TRUE(install_qt_translations(*qApp)) << "qtbase_fr.qm not found";
    QDialogButtonBox buttons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel |
                             QDialogButtonBox::Open);
    EXPECT_EQ(buttons.button(QDialogButtonBox::Cancel)->text().remove(QLatin1Char('&')),
              QStringLiteral("Annuler"));
    EXPECT_EQ(buttons.button(QDialogButtonBox::Open)->text().remove(QLatin1Char('&')),
              QStringLiteral("Ouvrir"));

    QFileDialog dialog(nullptr, QStringLiteral("Ouvrir une vidéo"), QDir::homePath(), VIDEO_FILTER);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    QStringList labels;
    for (const QLabel* label : dialog.findChildren<QLabel*>()) {
        labels << label->text().remove(QLatin1Char('&'));
    }
    for (const char* english : {"Look in:", "File name:", "Files of type:"}) {
        EXPECT_FALSE(labels.contains(QString::fromLatin1(english)))
            << english << " in " << labels.join(QStringLiteral(" | ")).toStdString();
    }
    EXPECT_TRUE(labels.contains(QStringLiteral("Voir dans :")))
        << labels.join(QStringLiteral(" | ")).toStdString();
}

TEST_F(Themed, TheOpenDialogIsLegible) {
    QFileDialog dialog(nullptr, QStringLiteral("Ouvrir une vidéo"), QDir::homePath(), VIDEO_FILTER);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.resize(800, 500);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    QTest::qWait(50);
    std::vector<QWidget*> parts;
    for (QWidget* widget : dialog.findChildren<QWidget*>()) {
        if (widget->isVisible() && (qobject_cast<QLineEdit*>(widget) != nullptr ||
                                    qobject_cast<QComboBox*>(widget) != nullptr ||
                                    qobject_cast<QAbstractItemView*>(widget) != nullptr)) {
            parts.push_back(widget);
        }
    }
    ASSERT_GE(parts.size(), 5U) << "the two boxes, the name field, the places and the files";
    for (QWidget* widget : parts) {
        SCOPED_TRACE(widget->metaObject()->className() + std::string(" ") +
                     widget->objectName().toStdString());
        const bool combo = qobject_cast<QComboBox*>(widget) != nullptr;
        const QColor text = widget->palette().color(combo ? QPalette::ButtonText : QPalette::Text);
        const QColor background = commonest(widget->grab().toImage());
        EXPECT_GE(contrast(text, background), 4.5)
            << text.name().toStdString() << " on " << background.name().toStdString();
    }
}

// A window at its minimum size with every region shown.
class Fit : public NotesWindow {
protected:
    static void SetUpTestSuite() {
        QApplication::setStyle(QStringLiteral("Fusion"));
        qApp->setStyleSheet(STYLE);
        use_font_stand_ins();
    }
    static void TearDownTestSuite() { qApp->setStyleSheet({}); }

    // Every label and push button of the window that shows less than its text.
    QStringList clipped() {
        QStringList found;
        for (QLabel* label : window->findChildren<QLabel*>()) {
            // The file name gives way by design: its tooltip holds the whole path.
            if (!label->isVisible() || label == ui.filename() || label->text().isEmpty()) {
                continue;
            }
            const QRect room = label->contentsRect();
            const bool fits =
                label->wordWrap()
                    ? label->heightForWidth(label->width()) <= label->height()
                    : label->fontMetrics().horizontalAdvance(label->text()) <= room.width() &&
                          label->fontMetrics().height() <= room.height();
            if (!fits) {
                found << QStringLiteral("label «%1» %2 px").arg(label->text()).arg(room.width());
            }
        }
        for (QPushButton* button : window->findChildren<QPushButton*>()) {
            if (button->isVisible() && button->width() < button->sizeHint().width()) {
                found << QStringLiteral("button «%1» %2 px of %3")
                             .arg(button->text())
                             .arg(button->width())
                             .arg(button->sizeHint().width());
            }
        }
        return found;
    }
};

TEST_F(Fit, EveryTextIsWholeAtTheMinimumSize) {
    open_ready("property duration 17\nproperty container-fps 29.97002997\n"
               "property video-out-params/aspect 0.5625\n"
               "property metadata/by-key/timecode 01:00:00;00\nproperty time-pos 3\n");
    other().save("Logo trop tôt.", 2.5);
    window->resize(window->minimumSize());
    ui.notes_button()->click();
    ui.notes().set_current_row(0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->size() == window->minimumSize(); }));
    ui.meter()->sample({-21.0, -21.0});
    QTest::qWait(20);
    EXPECT_EQ(clipped(), QStringList()) << "with the notes panel";

    ui.start_note(QStringLiteral("Le bandeau du titre arrive une image trop tôt."));
    ASSERT_TRUE(ui.draft().has_value());
    QTest::qWait(20);
    EXPECT_EQ(clipped(), QStringList()) << "with the editor open";
    ui.editor()->input()->clear();
    ui.editor()->close_draft();
}

TEST_F(Fit, TheTextFieldsMenusAreReadableEnabledAndDisabled) {
    open_ready();
    ui.open_go_to();
    QLineEdit* go_to = ui.transport().go_to_field();
    ASSERT_TRUE(go_to->isVisible());
    QWidget* go_to_place = go_to;
    std::unique_ptr<QMenu> go_to_menu(go_to->createStandardContextMenu());
    go_to->setFocus();
    ui.transport().close_go_to();
    ui.start_note(QStringLiteral("Le logo"));
    ASSERT_TRUE(ui.draft().has_value());
    QWidget* editor_place = ui.editor()->input();
    std::unique_ptr<QMenu> editor_menu(ui.editor()->input()->createStandardContextMenu());

    for (QMenu* menu : {go_to_menu.get(), editor_menu.get()}) {
        SCOPED_TRACE(menu == go_to_menu.get() ? "go-to field" : "editor");
        menu->popup((menu == go_to_menu.get() ? go_to_place : editor_place)->mapToGlobal(QPoint()));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
        const QImage picture = menu->grab().toImage();
        const qreal ratio = picture.devicePixelRatio();
        std::optional<QColor> enabled_text;
        std::optional<QColor> disabled_text;
        for (QAction* action : menu->actions()) {
            if (action->isSeparator() || action == menu->activeAction()) {
                continue;
            }
            SCOPED_TRACE(action->text().toStdString());
            const QRect area = menu->actionGeometry(action);
            const QImage item = picture.copy(QRect(area.topLeft() * ratio, area.size() * ratio));
            const QColor background = commonest(item);
            // The text's colour: the pixel that stands out most from the background.
            QColor text = background;
            for (int y = 0; y < item.height(); ++y) {
                for (int x = 0; x < item.width(); ++x) {
                    if (const QColor pixel = item.pixelColor(x, y);
                        contrast(pixel, background) > contrast(text, background)) {
                        text = pixel;
                    }
                }
            }
            EXPECT_GE(contrast(text, background), action->isEnabled() ? 4.5 : 3.0)
                << text.name().toStdString() << " on " << background.name().toStdString();
            (action->isEnabled() ? enabled_text : disabled_text) = text;
        }
        ASSERT_TRUE(enabled_text.has_value());
        ASSERT_TRUE(disabled_text.has_value());
        // A disabled item does not look like an enabled one.
        EXPECT_GE(contrast(*enabled_text, *disabled_text), 1.8)
            << enabled_text->name().toStdString() << " and " << disabled_text->name().toStdString();
        menu->hide();
    }
    ui.editor()->input()->clear();
    ui.editor()->close_draft();
}

TEST_F(Fit, MessageBoxesAreAsWideAsTheirTitles) {
    open_ready();
    ui.start_note();
    int width = 0;
    int title = 0;
    BoxAnswers answers({std::function<void(QWidget*)>([&](QWidget* box) {
        QFont font = box->font();
        font.setBold(true);
        title = QFontMetrics(font).horizontalAdvance(box->windowTitle());
        width = box->width();
        qobject_cast<QMessageBox*>(box)->buttons().front()->click();
    })});
    ui.editor()->save(); // an empty note: "La note est vide.", under a long title
    ASSERT_EQ(answers.seen.size(), 1U);
    EXPECT_EQ(answers.seen[0].title, KEPT);
    // The title, and the window's icon and buttons beside it in the title bar.
    EXPECT_GE(width, title + 100);
    ui.editor()->close_draft();
}

} // namespace
} // namespace ormel::test
