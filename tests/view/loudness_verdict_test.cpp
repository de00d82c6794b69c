// The loudness verdict: the standards' table, the French figures, the verdict
// at and beyond each limit, and the badge's loudness row with its menu.

#include "view/compliance_bar.h"
#include "view/loudness_verdict.h"
#include "view/style.h"

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QPalette>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <vector>

namespace ormel {
namespace {

constexpr double MINUS_INFINITY = -std::numeric_limits<double>::infinity();

TEST(DeliveryStandards, TheTableOfFigures) {
    struct Row {
        const char* key;
        const char* name;
        double target, tolerance, max_true_peak;
        std::optional<double> max_short_term;
    };
    const std::vector<Row> rows = {
        {"ebu-r128", "EBU R128", -23, 0.5, -1, std::nullopt},
        {"ebu-r128-s1", "EBU R128 s1 (publicité)", -23, 0.5, -1, -18},
        {"atsc-a85", "ATSC A/85", -24, 2, -2, std::nullopt},
        {"cst-rt017", "CST-RT-017 (télévision française)", -23, 1, -3, std::nullopt},
    };
    const auto& standards = delivery_standards();
    ASSERT_EQ(standards.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].key);
        EXPECT_EQ(standards[i].key, QString::fromUtf8(rows[i].key));
        EXPECT_EQ(standards[i].name, QString::fromUtf8(rows[i].name));
        EXPECT_EQ(standards[i].target, rows[i].target);
        EXPECT_EQ(standards[i].tolerance, rows[i].tolerance);
        EXPECT_EQ(standards[i].max_true_peak, rows[i].max_true_peak);
        EXPECT_EQ(standards[i].max_short_term, rows[i].max_short_term);
        EXPECT_EQ(&delivery_standard(standards[i].key), &standards[i]);
    }
    // An unknown or empty key (nothing stored yet) is the default, EBU R128.
    EXPECT_EQ(delivery_standard(QStringLiteral("r128-v9")).key, QStringLiteral("ebu-r128"));
    EXPECT_EQ(delivery_standard(QString()).key, QStringLiteral("ebu-r128"));
}

TEST(FrenchDecimal, CommaMinusSignAndOneDecimal) {
    const std::vector<std::pair<double, const char*>> cases = {
        {-23.07, "−23,1"},      {-1.44, "−1,4"},
        {-23.05, "−23,1"},      {0, "0,0"},
        {-0.04, "0,0"},         {5, "5,0"},
        {12.96, "13,0"},        {-0.05, "−0,1"},
        {MINUS_INFINITY, "−∞"}, {std::numeric_limits<double>::infinity(), "∞"},
    };
    for (const auto& [value, text] : cases) {
        SCOPED_TRACE(value);
        EXPECT_EQ(french_decimal(value), QString::fromUtf8(text));
    }
    // The minus is U+2212, never the hyphen.
    EXPECT_EQ(french_decimal(-1).at(0), QChar(0x2212));
}

struct VerdictCase {
    const char* standard;
    double integrated, true_peak, max_short_term;
    bool ok;
    const char* reason; // a line of the tooltip; empty for a compliant file
};

TEST(JudgeLoudness, AtAndBeyondEveryLimit) {
    const std::vector<VerdictCase> cases = {
        {"ebu-r128", -23.0, -1.0, -10, true, ""},
        {"ebu-r128", -23.5, -3, -10, true, ""},
        {"ebu-r128", -22.5, -3, -10, true, ""},
        // Judged on the tenth shown: −23.54 reads −23,5 and passes.
        {"ebu-r128", -23.54, -3, -10, true, ""},
        {"ebu-r128", -23.56, -3, -10, false,
         "Loudness intégré trop faible : −23,6 LUFS, minimum −23,5 LUFS"},
        {"ebu-r128", -22.4, -3, -10, false,
         "Loudness intégré trop fort : −22,4 LUFS, maximum −22,5 LUFS"},
        {"ebu-r128", -23, -0.96, -10, true, ""},
        {"ebu-r128", -23, -0.9, -10, false, "True peak trop haut : −0,9 dBTP, maximum −1,0 dBTP"},
        {"ebu-r128", MINUS_INFINITY, MINUS_INFINITY, MINUS_INFINITY, false,
         "Loudness intégré trop faible : −∞ LUFS, minimum −23,5 LUFS"},
        // No short-term limit but in s1.
        {"ebu-r128", -23, -3, -17, true, ""},
        {"ebu-r128-s1", -23, -3, -18.0, true, ""},
        {"ebu-r128-s1", -23, -3, -17.9, false,
         "Loudness court terme trop fort : −17,9 LUFS, maximum −18,0 LUFS"},
        {"atsc-a85", -26.0, -2.0, -10, true, ""},
        {"atsc-a85", -22.0, -2.0, -10, true, ""},
        {"atsc-a85", -26.1, -2.0, -10, false,
         "Loudness intégré trop faible : −26,1 LUFS, minimum −26,0 LUFS"},
        {"atsc-a85", -24, -1.9, -10, false, "True peak trop haut : −1,9 dBTP, maximum −2,0 dBTP"},
        {"cst-rt017", -22.0, -3.0, -10, true, ""},
        {"cst-rt017", -23, -2.9, -10, false, "True peak trop haut : −2,9 dBTP, maximum −3,0 dBTP"},
        {"cst-rt017", -21.9, -3.0, -10, false,
         "Loudness intégré trop fort : −21,9 LUFS, maximum −22,0 LUFS"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.standard << " " << c.integrated << " " << c.true_peak
                                        << " " << c.max_short_term);
        const LoudnessReport report =
            judge_loudness({c.integrated, 3, c.true_peak, c.max_short_term, -12},
                           delivery_standard(QString::fromLatin1(c.standard)));
        EXPECT_EQ(report.ok, c.ok);
        const QStringList lines = report.tooltip.split(QLatin1Char('\n'));
        if (c.ok) {
            EXPECT_FALSE(report.tooltip.contains(QStringLiteral("trop")));
        } else {
            EXPECT_TRUE(lines.contains(QString::fromUtf8(c.reason)))
                << report.tooltip.toStdString();
        }
    }
}

TEST(JudgeLoudness, TitleAndTooltip) {
    const LoudnessReport report =
        judge_loudness({-23.07, 4.24, -1.44, -19.96, -16.5}, delivery_standard("ebu-r128"));
    EXPECT_EQ(report.title, QStringLiteral("Loudness −23,1 LUFS · TP −1,4 dBTP"));
    EXPECT_EQ(report.ok, true);
    EXPECT_EQ(report.tooltip,
              QStringLiteral("Norme : EBU R128 · −23,0 LUFS ± 0,5 LU · TP ≤ −1,0 dBTP\n"
                             "Intégré −23,1 LUFS · Plage 4,2 LU · True peak −1,4 dBTP\n"
                             "Maximum court terme −20,0 LUFS · Maximum momentané −16,5 LUFS\n"
                             "Cliquez pour choisir la norme de livraison."));
    const LoudnessReport s1 =
        judge_loudness({-23, 4, -3, -17, -15}, delivery_standard("ebu-r128-s1"));
    EXPECT_TRUE(s1.tooltip.startsWith(QStringLiteral(
        "Norme : EBU R128 s1 (publicité) · −23,0 LUFS ± 0,5 LU · TP ≤ −1,0 dBTP · court terme ≤ "
        "−18,0 LUFS\nLoudness court terme trop fort")));
}

struct RowCase {
    LoudnessReport report;
    const char* text;
    const char* colour;
};

TEST(ComplianceBar, LoudnessRowTextsAndColours) {
    const DeliveryStandard& r128 = delivery_standard("ebu-r128");
    const std::vector<RowCase> cases = {
        {judge_loudness({-23.07, 4, -1.44, -20, -16}, r128),
         "Loudness −23,1 LUFS · TP −1,4 dBTP · Conforme", "#83eac1"},
        {judge_loudness({-16.2, 4, -0.1, -12, -10}, r128),
         "Loudness −16,2 LUFS · TP −0,1 dBTP · Non conforme", "#ff9d9a"},
        {loudness_measuring(r128), "Loudness · Mesure…", "#a3b1c2"},
        {loudness_without_sound(r128), "Loudness · Pas de son", "#a3b1c2"},
        {loudness_failed(r128, QStringLiteral("Le filtre de mesure n’a rien donné.")),
         "Loudness · À vérifier", "#f1c568"},
    };
    QWidget video;
    video.resize(900, 500);
    ComplianceBar bar(&video);
    bar.show_results(QStringLiteral("Durée 00:00:32"), true, true);
    const int without_row = bar.height();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        bar.show_loudness(c.report);
        EXPECT_FALSE(bar.loudness->isHidden());
        EXPECT_EQ(bar.loudness->text(), QString::fromUtf8(c.text));
        EXPECT_EQ(bar.loudness->styleSheet(),
                  QStringLiteral("color: ") + QString::fromLatin1(c.colour) + QStringLiteral(";"));
        bar.loudness->ensurePolished();
        EXPECT_EQ(bar.loudness->palette().color(QPalette::WindowText),
                  QColor(QString::fromLatin1(c.colour)));
        EXPECT_EQ(bar.loudness->toolTip(), c.report.tooltip);
        EXPECT_EQ(bar.size(), bar.sizeHint());
        // A line of its own, beneath the verdicts and aligned with them.
        EXPECT_GT(bar.height(), without_row);
        EXPECT_EQ(bar.loudness->geometry().left(), bar.duration->geometry().left());
        EXPECT_GE(bar.loudness->geometry().top(), bar.duration->geometry().bottom());
    }
    EXPECT_TRUE(loudness_failed(r128, QStringLiteral("Le filtre de mesure n’a rien donné."))
                    .tooltip.contains(
                        QStringLiteral("Mesure impossible : Le filtre de mesure n’a rien donné.")));
    EXPECT_TRUE(loudness_without_sound(r128).tooltip.contains(
        QStringLiteral("Le fichier n’a pas de piste son.")));
}

TEST(ComplianceBar, MenuOfStandards) {
    QWidget video;
    video.resize(900, 500);
    ComplianceBar bar(&video);
    QMenu* menu = bar.standards_menu();
    ASSERT_NE(menu, nullptr);
    std::vector<QAction*> choices;
    for (QAction* action : menu->actions()) {
        if (action->isCheckable()) {
            choices.push_back(action);
        }
    }
    ASSERT_EQ(choices.size(), delivery_standards().size());
    for (std::size_t i = 0; i < choices.size(); ++i) {
        EXPECT_EQ(choices[i]->text(), delivery_standards()[i].name);
        EXPECT_EQ(choices[i]->isChecked(), i == 0);
    }
    bar.set_standard(QStringLiteral("atsc-a85"));
    EXPECT_TRUE(choices[2]->isChecked());
    EXPECT_FALSE(choices[0]->isChecked());

    QSignalSpy chosen(&bar, &ComplianceBar::standard_chosen);
    choices[1]->trigger();
    ASSERT_EQ(chosen.count(), 1);
    EXPECT_EQ(chosen.at(0).at(0).toString(), QStringLiteral("ebu-r128-s1"));

    // A click on the loudness row opens the menu; elsewhere on the badge it does not.
    video.show();
    bar.show_results(QStringLiteral("Durée 00:00:32"), true, true);
    bar.show_loudness(loudness_measuring(delivery_standard("ebu-r128")));
    QTest::mouseClick(&bar, Qt::LeftButton, {}, bar.duration->geometry().center());
    EXPECT_FALSE(menu->isVisible());
    QTest::mouseClick(&bar, Qt::LeftButton, {}, bar.loudness->geometry().center());
    EXPECT_TRUE(menu->isVisible());
    menu->hide();
}

TEST(ComplianceBar, MenuIsDarkUnderTheTheme) {
    // Under the theme's light text, Fusion's own light menu would be unreadable.
    qApp->setStyleSheet(STYLE);
    struct Restore {
        ~Restore() { qApp->setStyleSheet(QString()); }
    } restore;
    QWidget video;
    video.resize(600, 300);
    video.show();
    ComplianceBar bar(&video);
    QMenu* menu = bar.standards_menu();
    menu->popup(QPoint(10, 10));
    const QImage image = menu->grab().toImage();
    menu->hide();
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(QColor(image.pixel(image.width() / 2, 2)), QColor(QStringLiteral("#1c2a38")));
    // Every choice is drawn in the theme's light text: some pixels of its rows are light.
    int light = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            light += QColor(image.pixel(x, y)).lightness() > 180 ? 1 : 0;
        }
    }
    EXPECT_GT(light, 100);
}

} // namespace
} // namespace ormel
