#include "tests/support/contrast.h"
#include "tests/view/backdrop.h"
#include "view/compliance_bar.h"
#include "view/style.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSlider>
#include <QStringList>
#include <QTest>
#include <QToolTip>
#include <QTreeView>
#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <vector>

namespace ormel {
namespace {

struct Rule {
    QString selector;
    QStringList declarations;
};

std::vector<Rule> parse_rules(const QString& sheet) {
    std::vector<Rule> rules;
    for (const QString& chunk : sheet.split(QLatin1Char('}'), Qt::SkipEmptyParts)) {
        if (chunk.trimmed().isEmpty()) {
            continue;
        }
        const qsizetype brace = chunk.indexOf(QLatin1Char('{'));
        EXPECT_GE(brace, 0) << chunk.toStdString();
        Rule rule{chunk.left(brace).trimmed(), {}};
        for (const QString& declaration :
             chunk.mid(brace + 1).split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            if (!declaration.trimmed().isEmpty()) {
                rule.declarations << declaration.simplified();
            }
        }
        rules.push_back(rule);
    }
    return rules;
}

TEST(StyleSheet, HasTheRulesInOrder) {
    const std::vector<const char*> selectors = {
        "QWidget",
        "QMainWindow, QDialog",
        "QLabel#brand",
        "QLabel#title, QLabel#panelTitle",
        "QLabel#hint",
        "QLabel#clock",
        "QLabel#total",
        "QFrame#header, QFrame#controls",
        "QFrame#sidebar",
        "QFrame#editor",
        "QFrame#compliance",
        "QFrame#compliance QLabel",
        "QPushButton",
        "QPushButton:hover",
        "QPushButton:checked",
        "QPushButton:disabled",
        "QPushButton#play, QPushButton#save",
        "QPushButton#play:hover, QPushButton#save:hover",
        "QPushButton#play:disabled, QPushButton#save:disabled",
        "QPushButton:focus, QListView:focus",
        "QPushButton#deleteNote:enabled",
        "QPlainTextEdit, QListView",
        "QListView::item",
        "QListView::item:selected",
        "QSlider::groove:horizontal",
        "QSlider::sub-page:horizontal",
        "QSlider::handle:horizontal",
        "QSlider::handle:horizontal:disabled",
        "QToolTip",
        "QLineEdit, QComboBox",
        "QAbstractItemView",
        "QHeaderView::section",
        "QScrollBar:vertical",
        "QScrollBar:horizontal",
        "QScrollBar::handle:vertical",
        "QScrollBar::handle:horizontal",
        "QScrollBar::handle:hover",
        "QScrollBar::add-line, QScrollBar::sub-line",
        "QScrollBar::add-page, QScrollBar::sub-page",
        "QLabel#clockMode",
        "QLineEdit#goTo",
        "QPushButton#fold",
        "QPushButton#fold:hover",
        "QPushButton#dock",
        "QLineEdit#goTo[refused=\"true\"]",
        "QMenu",
        "QMenu::item",
        "QMenu::item:selected",
        "QMenu::item:disabled",
        "QMenu::separator",
    };
    const auto rules = parse_rules(STYLE);
    ASSERT_EQ(rules.size(), 50u);
    for (std::size_t i = 0; i < rules.size(); ++i) {
        EXPECT_EQ(rules[i].selector, QString::fromLatin1(selectors[i])) << "rule " << i + 1;
    }
}

TEST(StyleSheet, KeepsTheExactValues) {
    const auto rules = parse_rules(STYLE);
    ASSERT_EQ(rules.size(), 50u);
    const std::vector<std::pair<std::size_t, QStringList>> expected = {
        {1, {"color: #e9eef5", "font-family: \"Segoe UI\"", "font-size: 13px"}},
        {4, {"font-size: 16px", "font-weight: 650"}},
        {7, {"color: #a3b1c2", "font-family: Consolas"}},
        {9, {"background: #16202b", "border-left: 1px solid #293747"}},
        {10,
         {"background: rgba(16, 24, 34, 244)", "border: 1px solid #506477", "border-radius: 12px"}},
        {11,
         {"background: rgba(9, 15, 22, 232)", "border: 1px solid #425364", "border-radius: 8px"}},
        {13,
         {"background: #202d3a", "border: 1px solid #354656", "padding: 7px 11px",
          "border-radius: 6px", "min-height: 18px"}},
        {14, {"background: #304354"}},
        {16, {"color: #7c8b99", "background: #17212a", "border-color: #273441"}},
        {18, {"background: #a9f3d6"}},
        {20, {"border: 1px solid #7de6be"}},
        {23, {"padding: 8px 5px"}},
        {24, {"background: #29483f", "color: #c1fae3"}},
        {27, {"background: #8becbf", "width: 12px", "margin: -5px 0", "border-radius: 6px"}},
        {29, {"color: #e9eef5", "background: #1c2a38", "border: 1px solid #4c6377"}},
        {30,
         {"background: #101923", "selection-background-color: #29483f",
          "selection-color: #c1fae3"}},
        {31,
         {"background: #101923", "alternate-background-color: #16202b",
          "selection-background-color: #29483f", "selection-color: #c1fae3"}},
        {32,
         {"color: #a3b1c2", "background: #16202b", "border: none",
          "border-right: 1px solid #293747", "padding: 3px 6px"}},
        {33, {"background: #101923", "width: 10px", "margin: 0"}},
        {34, {"background: #101923", "height: 10px", "margin: 0"}},
        {35, {"background: #354656", "min-height: 24px", "border-radius: 4px"}},
        {36, {"background: #354656", "min-width: 24px", "border-radius: 4px"}},
        {37, {"background: #4c6377"}},
        {38, {"width: 0", "height: 0"}},
        {39, {"background: none"}},
        {40,
         {"color: #9af4d1", "font-size: 11px", "font-weight: 600", "border: 1px solid #65ba9b",
          "border-radius: 4px", "padding: 1px 5px"}},
        {41,
         {"color: #7de6be", "font-family: Consolas", "font-size: 15px", "border: 1px solid #7de6be",
          "border-radius: 5px", "padding: 2px 6px", "min-width: 130px"}},
        {45, {"border-color: #f1c568"}},
        {46,
         {"color: #e9eef5", "background: #16202b", "border: 1px solid #4c6377", "padding: 4px 0"}},
        {47, {"padding: 5px 24px 5px 20px", "background: transparent"}},
        {48, {"background: #29483f", "color: #c1fae3"}},
        {49, {"color: #7c8b99", "background: transparent"}},
        {50, {"height: 1px", "background: #293747", "margin: 4px 8px"}},
    };
    for (const auto& [number, declarations] : expected) {
        EXPECT_EQ(rules[number - 1].declarations, declarations) << "rule " << number;
    }
}

// Warnings from Qt's style sheet parser, collected while a case runs.
QStringList parse_warnings;

void collect(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtWarningMsg && message.contains(QLatin1String("style"), Qt::CaseInsensitive)) {
        parse_warnings << message;
    }
}

// The application styled as at start-up: "Fusion", then the sheet.
class Themed : public testing::Test {
protected:
    static void SetUpTestSuite() {
        QApplication::setStyle(QStringLiteral("Fusion"));
        qApp->setStyleSheet(STYLE);
    }

    void SetUp() override {
        parse_warnings.clear();
        previous_handler = qInstallMessageHandler(collect);
    }
    void TearDown() override {
        qInstallMessageHandler(previous_handler);
        EXPECT_TRUE(parse_warnings.isEmpty())
            << parse_warnings.join(QLatin1Char('\n')).toStdString();
    }

    QtMessageHandler previous_handler = nullptr;
};

QColor pixel(QWidget& widget, QPoint point) {
    return QColor(widget.grab().toImage().pixel(point));
}
QColor centre(QWidget& widget) {
    return pixel(widget, widget.rect().center());
}

TEST_F(Themed, ParserWarningsAreCaught) {
    // The detector itself: a broken sheet on a widget is reported.
    QWidget widget;
    widget.setStyleSheet(QStringLiteral("QWidget { color: #e9eef5; "));
    widget.ensurePolished();
    EXPECT_FALSE(parse_warnings.isEmpty());
    parse_warnings.clear();
}

TEST_F(Themed, WindowsAndDialogsAreDark) {
    QMainWindow window;
    window.resize(200, 100);
    QDialog dialog;
    dialog.resize(200, 100);
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Titre"), QStringLiteral("Message"));
    for (QWidget* widget : std::vector<QWidget*>{&window, &dialog, &box}) {
        SCOPED_TRACE(widget->metaObject()->className());
        widget->ensurePolished();
        EXPECT_EQ(pixel(*widget, QPoint(2, 2)), QColor(0x11, 0x18, 0x20));
        EXPECT_EQ(widget->palette().color(QPalette::WindowText), QColor(0xe9, 0xee, 0xf5));
    }
}

TEST_F(Themed, FramesByName) {
    const std::vector<std::pair<const char*, QColor>> frames = {
        {"header", QColor(0x11, 0x18, 0x20)},
        {"controls", QColor(0x11, 0x18, 0x20)},
        {"sidebar", QColor(0x16, 0x20, 0x2b)},
    };
    for (const auto& [name, background] : frames) {
        SCOPED_TRACE(name);
        QWidget window;
        auto* frame = new QFrame(&window);
        frame->setObjectName(QString::fromLatin1(name));
        frame->resize(80, 40);
        window.resize(80, 40);
        window.ensurePolished();
        EXPECT_EQ(centre(*frame), background);
    }
}

TEST_F(Themed, LabelsByName) {
    struct Case {
        const char* name;
        QColor colour;
        int pixel_size;
        int weight;
        const char* family;
    };
    const std::vector<Case> cases = {
        {"", QColor(0xe9, 0xee, 0xf5), 13, QFont::Normal, "Segoe UI"},
        {"brand", QColor(0x7d, 0xe6, 0xbe), 20, 700, "Segoe UI"},
        {"title", QColor(0xe9, 0xee, 0xf5), 16, 650, "Segoe UI"},
        {"panelTitle", QColor(0xe9, 0xee, 0xf5), 16, 650, "Segoe UI"},
        {"hint", QColor(0xa3, 0xb1, 0xc2), 13, QFont::Normal, "Segoe UI"},
        {"clock", QColor(0x7d, 0xe6, 0xbe), 17, QFont::Normal, "Consolas"},
        {"total", QColor(0xa3, 0xb1, 0xc2), 13, QFont::Normal, "Consolas"},
    };
    QWidget window;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto* label = new QLabel(QStringLiteral("00:00:00:--"), &window);
        label->setObjectName(QString::fromLatin1(c.name));
        label->ensurePolished();
        EXPECT_EQ(label->palette().color(QPalette::WindowText), c.colour);
        EXPECT_EQ(label->font().pixelSize(), c.pixel_size);
        EXPECT_EQ(label->font().weight(), c.weight);
        EXPECT_EQ(label->font().family(), QString::fromLatin1(c.family));
    }
}

TEST_F(Themed, ButtonColoursByNameAndState) {
    struct Case {
        const char* name;
        bool checked;
        bool enabled;
        QColor background;
        QColor text;
    };
    const std::vector<Case> cases = {
        {"", false, true, QColor(0x20, 0x2d, 0x3a), QColor(0xe9, 0xee, 0xf5)},
        {"", false, false, QColor(0x17, 0x21, 0x2a), QColor(0x7c, 0x8b, 0x99)},
        {"", true, true, QColor(0x23, 0x3e, 0x3c), QColor(0x9a, 0xf4, 0xd1)},
        // Checked and disabled: the disabled rule comes later and wins.
        {"", true, false, QColor(0x17, 0x21, 0x2a), QColor(0x7c, 0x8b, 0x99)},
        {"play", false, true, QColor(0x7d, 0xe6, 0xbe), QColor(0x09, 0x25, 0x1f)},
        {"play", false, false, QColor(0x1c, 0x33, 0x33), QColor(0x77, 0x8b, 0x89)},
        {"save", false, true, QColor(0x7d, 0xe6, 0xbe), QColor(0x09, 0x25, 0x1f)},
        {"save", false, false, QColor(0x1c, 0x33, 0x33), QColor(0x77, 0x8b, 0x89)},
        {"deleteNote", false, true, QColor(0x20, 0x2d, 0x3a), QColor(0xff, 0xb1, 0xad)},
        {"deleteNote", false, false, QColor(0x17, 0x21, 0x2a), QColor(0x7c, 0x8b, 0x99)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << (c.checked ? " checked" : "")
                                        << (c.enabled ? " enabled" : " disabled"));
        QWidget window;
        auto* button = new QPushButton(&window);
        button->setObjectName(QString::fromLatin1(c.name));
        button->setCheckable(c.checked);
        button->setChecked(c.checked);
        button->setEnabled(c.enabled);
        button->resize(100, 40);
        window.resize(100, 40);
        window.ensurePolished();
        EXPECT_EQ(centre(*button), c.background);
        // The text colour follows the state; a checked button's only shows on screen.
        if (!c.checked || !c.enabled) {
            const auto group = c.enabled ? QPalette::Active : QPalette::Disabled;
            EXPECT_EQ(button->palette().color(group, QPalette::ButtonText), c.text);
        }
    }
}

TEST_F(Themed, TimelineHandleGreysOutWhenDisabled) {
    QSlider slider(Qt::Horizontal);
    slider.resize(200, 30);
    slider.setRange(0, 100);
    slider.setValue(50);
    slider.ensurePolished();
    const QPoint handle(slider.width() / 2, slider.height() / 2);
    EXPECT_EQ(pixel(slider, handle), QColor(0x8b, 0xec, 0xbf));
    EXPECT_EQ(pixel(slider, QPoint(40, slider.height() / 2)), QColor(0x66, 0xcd, 0xa5));
    EXPECT_EQ(pixel(slider, QPoint(160, slider.height() / 2)), QColor(0x35, 0x46, 0x56));
    slider.setEnabled(false);
    EXPECT_EQ(pixel(slider, handle), QColor(0x67, 0x78, 0x8a));
}

TEST_F(Themed, TextAreasAreInset) {
    QPlainTextEdit edit;
    edit.resize(200, 100);
    edit.ensurePolished();
    EXPECT_EQ(edit.palette().color(QPalette::Base), QColor(0x10, 0x19, 0x23));
}

TEST_F(Themed, ScrollBarsAreDark) {
    for (const Qt::Orientation orientation : {Qt::Vertical, Qt::Horizontal}) {
        SCOPED_TRACE(orientation == Qt::Vertical ? "vertical" : "horizontal");
        QScrollBar bar(orientation);
        bar.setRange(0, 100);
        bar.setPageStep(20);
        bar.setValue(0);
        bar.resize(orientation == Qt::Vertical ? QSize(10, 200) : QSize(200, 10));
        bar.ensurePolished();
        EXPECT_EQ(orientation == Qt::Vertical ? bar.sizeHint().width() : bar.sizeHint().height(),
                  10);
        const QImage shot = bar.grab().toImage();
        const auto along = [&](int offset) {
            return orientation == Qt::Vertical ? QPoint(5, offset) : QPoint(offset, 5);
        };
        // The handle at the start, the groove at the far end; no arrow buttons.
        EXPECT_EQ(QColor(shot.pixel(along(12))), QColor(0x35, 0x46, 0x56));
        EXPECT_EQ(QColor(shot.pixel(along(195))), QColor(0x10, 0x19, 0x23));
        EXPECT_EQ(QColor(shot.pixel(along(1))), QColor(0x35, 0x46, 0x56)) << "no arrow before";
    }
}

using test::contrast;

TEST_F(Themed, FieldsAndListsOfDialogsAreDark) {
    QLineEdit line;
    QComboBox combo;
    combo.addItem(QStringLiteral("Tous les fichiers (*)"));
    QTreeView tree;
    for (QWidget* widget : std::vector<QWidget*>{&line, &combo, &tree}) {
        SCOPED_TRACE(widget->metaObject()->className());
        widget->resize(200, 60);
        widget->ensurePolished();
        const QPalette palette = widget->palette();
        const QColor text = palette.color(widget == &combo ? QPalette::ButtonText : QPalette::Text);
        EXPECT_EQ(text, QColor(0xe9, 0xee, 0xf5));
        const QColor background(widget->grab().toImage().pixel(widget->width() - 40, 20));
        EXPECT_LT(background.lightness(), 60) << background.name().toStdString();
        EXPECT_GE(contrast(text, background), 7.0) << background.name().toStdString();
    }
}

TEST_F(Themed, TooltipsAreDark) {
    QWidget window;
    window.resize(100, 100);
    window.show();
    QToolTip::showText(window.mapToGlobal(QPoint(10, 10)), QStringLiteral("Ctrl+O"), &window);
    QWidget* tip = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->inherits("QTipLabel") && widget->isVisible()) {
            tip = widget;
        }
    }
    ASSERT_NE(tip, nullptr);
    EXPECT_EQ(pixel(*tip, QPoint(0, 0)), QColor(0x4c, 0x63, 0x77));
    EXPECT_EQ(pixel(*tip, QPoint(2, tip->height() / 2)), QColor(0x1c, 0x2a, 0x38));
    EXPECT_EQ(tip->palette().color(QPalette::WindowText), QColor(0xe9, 0xee, 0xf5));
    QToolTip::hideText();
}

TEST_F(Themed, ComplianceBadgeFrameAndLabels) {
    // Translucent fill (9, 15, 22, 232) inside the 1 px border: over black and
    // over white, each channel is what that colour and alpha give, to a step.
    for (const QColor& under : {QColor(Qt::black), QColor(Qt::white)}) {
        QWidget video;
        video.resize(600, 100);
        fill_backdrop(video, under);
        ComplianceBar bar(&video);
        bar.show_results(QStringLiteral("Durée 00:00:32"), true, false);
        video.show();
        const QColor fill(video.grab(bar.geometry()).toImage().pixel(3, bar.height() / 2));
        const auto blend = [&](int colour, int below) {
            return (colour * 232 + below * (255 - 232)) / 255.0;
        };
        EXPECT_NEAR(fill.red(), blend(9, under.red()), 1.0) << under.name().toStdString();
        EXPECT_NEAR(fill.green(), blend(15, under.green()), 1.0) << under.name().toStdString();
        EXPECT_NEAR(fill.blue(), blend(22, under.blue()), 1.0) << under.name().toStdString();
    }
    QWidget video;
    ComplianceBar bar(&video);
    bar.show_results(QStringLiteral("Durée 00:00:32"), true, false);
    video.show();
    for (QLabel* label : bar.findChildren<QLabel*>()) {
        SCOPED_TRACE(label->text().toStdString());
        EXPECT_EQ(label->font().weight(), 600);
    }
    // The verdict colours of the labels' own sheets survive the application's.
    EXPECT_EQ(bar.duration->palette().color(QPalette::WindowText), QColor(0x83, 0xea, 0xc1));
    EXPECT_EQ(bar.drop_frame->palette().color(QPalette::WindowText), QColor(0xff, 0x9d, 0x9a));
    const auto labels = bar.findChildren<QLabel*>();
    ASSERT_FALSE(labels.isEmpty());
    EXPECT_EQ(labels.front()->palette().color(QPalette::WindowText), QColor(0xe9, 0xee, 0xf5));
}

} // namespace
} // namespace ormel
