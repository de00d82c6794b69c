// The loudness verdict: the standards' table, the French figures, the verdict
// at and beyond each limit, and the badge's loudness row with its menu.

#include "delivery/loudness_verdict.h"
#include "view/compliance_bar.h"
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
        double low, high, max_true_peak; // the integrated window, LUFS; dBTP
        std::optional<double> max_short_term, max_momentary;
    };
    const std::vector<Row> rows = {
        {"fr-publicite", "Publicité TV France (délibération 2011-29)", -24, -23, -3, -20,
         std::nullopt},
        {"ebu-r128", "EBU R128", -24, -22, -1, std::nullopt, std::nullopt},
        {"ebu-r128-s1", "EBU R128 s1 (publicité, court terme)", -23.5, -22.5, -1, -18,
         std::nullopt},
        {"ebu-r128-s1-momentary", "EBU R128 s1 (publicité, momentané)", -23.5, -22.5, -1,
         std::nullopt, -15},
        {"atsc-a85", "ATSC A/85", -26, -22, -2, std::nullopt, std::nullopt},
        {"cst-rt017", "CST-RT-017 (télévision française)", -24, -22, -3, std::nullopt,
         std::nullopt},
    };
    const auto& standards = delivery_standards();
    ASSERT_EQ(standards.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].key);
        EXPECT_EQ(standards[i].key, QString::fromUtf8(rows[i].key));
        EXPECT_EQ(standards[i].name, QString::fromUtf8(rows[i].name));
        EXPECT_EQ(standards[i].min_integrated_limit(), rows[i].low);
        EXPECT_EQ(standards[i].max_integrated_limit(), rows[i].high);
        EXPECT_EQ(standards[i].max_true_peak, rows[i].max_true_peak);
        EXPECT_EQ(standards[i].max_short_term, rows[i].max_short_term);
        EXPECT_EQ(standards[i].max_momentary, rows[i].max_momentary);
        EXPECT_TRUE(standards[i].sources.startsWith(QStringLiteral("Source")));
        EXPECT_EQ(&delivery_standard(standards[i].key), &standards[i]);
    }
    // An unknown or empty key (nothing stored yet) is the default, the French
    // rule for advertisements; a kept choice stays as it was.
    EXPECT_EQ(delivery_standard(QStringLiteral("r128-v9")).key, QStringLiteral("fr-publicite"));
    EXPECT_EQ(delivery_standard(QString()).key, QStringLiteral("fr-publicite"));
    // What could not be confirmed says so.
    EXPECT_TRUE(
        delivery_standard("fr-publicite").sources.contains(QStringLiteral("non confirmés")));
    EXPECT_TRUE(delivery_standard("cst-rt017").sources.contains(QStringLiteral("non confirmés")));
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
    EXPECT_EQ(french_decimal(-0.954, 2), QStringLiteral("−0,95"));
}

TEST(FigureText, OneMoreDecimalWhereTheRoundedFigureWouldSitOnALimit) {
    const struct {
        double value;
        std::vector<double> limits;
        const char* text;
    } cases[] = {
        {-1.44, {-1}, "−1,4"},          {-0.95, {-1}, "−0,95"}, // above the limit, would read as it
        {-1.04, {-1}, "−1,04"},                                 // below it, would read as it too
        {-1.0, {-1}, "−1,0"},                                   // on it
        {-0.996, {-1}, "−0,996"},       {-22.96, {-24, -23}, "−22,96"},
        {-23.96, {-24, -23}, "−23,96"}, {-23.5, {-24, -23}, "−23,5"},
        {-19.96, {}, "−20,0"}, // no limit to sit on
        {MINUS_INFINITY, {-1}, "−∞"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(figure_text(c.value, c.limits), QString::fromUtf8(c.text));
    }
}

struct VerdictCase {
    const char* standard;
    double integrated, true_peak, max_short_term, max_momentary;
    bool ok;
    const char* reason; // a line of the tooltip; empty for a compliant file
};

TEST(JudgeLoudness, EachStandardATenthEitherSideOfEachLimit) {
    const std::vector<VerdictCase> cases = {
        {"fr-publicite", -24.1, -10, -30, -30, false, "Intégré −24,1 LUFS au-dessous de −24,0"},
        {"fr-publicite", -23.9, -10, -30, -30, true, ""},
        {"fr-publicite", -23.1, -10, -30, -30, true, ""},
        {"fr-publicite", -22.9, -10, -30, -30, false, "Intégré −22,9 LUFS au-dessus de −23,0"},
        {"fr-publicite", -23.5, -3.1, -30, -30, true, ""},
        {"fr-publicite", -23.5, -2.9, -30, -30, false, "True peak −2,9 dBTP au-dessus de −3,0"},
        {"fr-publicite", -23.5, -10, -20.1, -10, true, ""},
        {"fr-publicite", -23.5, -10, -19.9, -10, false,
         "Court terme maximal −19,9 LUFS au-dessus de −20,0"},
        {"ebu-r128", -24.1, -10, -30, -30, false, "Intégré −24,1 LUFS au-dessous de −24,0"},
        {"ebu-r128", -23.9, -10, -30, -30, true, ""},
        {"ebu-r128", -22.1, -10, -30, -30, true, ""},
        {"ebu-r128", -21.9, -10, -30, -30, false, "Intégré −21,9 LUFS au-dessus de −22,0"},
        {"ebu-r128", -23, -1.1, -30, -30, true, ""},
        {"ebu-r128", -23, -0.9, -30, -30, false, "True peak −0,9 dBTP au-dessus de −1,0"},
        {"ebu-r128", -23, -10, -10, -5, true, ""}, // neither short-term nor momentary judged
        {"ebu-r128-s1", -23.6, -10, -30, -30, false, "Intégré −23,6 LUFS au-dessous de −23,5"},
        {"ebu-r128-s1", -23.4, -10, -30, -30, true, ""},
        {"ebu-r128-s1", -22.6, -10, -30, -30, true, ""},
        {"ebu-r128-s1", -22.4, -10, -30, -30, false, "Intégré −22,4 LUFS au-dessus de −22,5"},
        {"ebu-r128-s1", -23, -1.1, -30, -30, true, ""},
        {"ebu-r128-s1", -23, -0.9, -30, -30, false, "True peak −0,9 dBTP au-dessus de −1,0"},
        {"ebu-r128-s1", -23, -10, -18.1, -5, true, ""},
        {"ebu-r128-s1", -23, -10, -17.9, -30, false,
         "Court terme maximal −17,9 LUFS au-dessus de −18,0"},
        {"ebu-r128-s1-momentary", -23, -10, -10, -15.1, true, ""},
        {"ebu-r128-s1-momentary", -23, -10, -30, -14.9, false,
         "Momentané maximal −14,9 LUFS au-dessus de −15,0"},
        {"atsc-a85", -26.1, -10, -30, -30, false, "Intégré −26,1 LUFS au-dessous de −26,0"},
        {"atsc-a85", -25.9, -10, -30, -30, true, ""},
        {"atsc-a85", -22.1, -10, -30, -30, true, ""},
        {"atsc-a85", -21.9, -10, -30, -30, false, "Intégré −21,9 LUFS au-dessus de −22,0"},
        {"atsc-a85", -24, -2.1, -30, -30, true, ""},
        {"atsc-a85", -24, -1.9, -30, -30, false, "True peak −1,9 dBTP au-dessus de −2,0"},
        {"cst-rt017", -24.1, -10, -30, -30, false, "Intégré −24,1 LUFS au-dessous de −24,0"},
        {"cst-rt017", -23.9, -10, -30, -30, true, ""},
        {"cst-rt017", -22.1, -10, -30, -30, true, ""},
        {"cst-rt017", -21.9, -10, -30, -30, false, "Intégré −21,9 LUFS au-dessus de −22,0"},
        {"cst-rt017", -23, -3.1, -30, -30, true, ""},
        {"cst-rt017", -23, -2.9, -30, -30, false, "True peak −2,9 dBTP au-dessus de −3,0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.standard << " " << c.integrated << " " << c.true_peak
                                        << " " << c.max_short_term << " " << c.max_momentary);
        const LoudnessReport report =
            judge_loudness({c.integrated, 3, c.true_peak, c.max_short_term, c.max_momentary, 2},
                           delivery_standard(QString::fromLatin1(c.standard)));
        EXPECT_EQ(report.ok, c.ok);
        const QStringList lines = report.tooltip.split(QLatin1Char('\n'));
        if (c.ok) {
            EXPECT_FALSE(report.tooltip.contains(QStringLiteral("au-dessus de ")));
            EXPECT_FALSE(report.tooltip.contains(QStringLiteral("au-dessous de ")));
        } else {
            EXPECT_TRUE(lines.contains(QString::fromUtf8(c.reason)))
                << report.tooltip.toStdString();
        }
    }
}

TEST(JudgeLoudness, TheMeasuredValueIsJudgedAndItsFigureAgrees) {
    const struct {
        const char* standard;
        double integrated, true_peak, max_short_term;
        bool ok;
        const char* title;
        const char* reason;
    } cases[] = {
        // −0,95 dBTP would read "−1,0" and seem to pass "≤ −1,0".
        {"ebu-r128", -23, -0.95, -30, false, "Loudness −23,0 LUFS · TP −0,95 dBTP",
         "True peak −0,95 dBTP au-dessus de −1,0"},
        {"ebu-r128", -23, -1.04, -30, true, "Loudness −23,0 LUFS · TP −1,04 dBTP", ""},
        {"ebu-r128", -23, -1.0, -30, true, "Loudness −23,0 LUFS · TP −1,0 dBTP", ""},
        {"fr-publicite", -22.96, -10, -30, false, "Loudness −22,96 LUFS · TP −10,0 dBTP",
         "Intégré −22,96 LUFS au-dessus de −23,0"},
        {"fr-publicite", -23.04, -10, -30, true, "Loudness −23,04 LUFS · TP −10,0 dBTP", ""},
        {"fr-publicite", -24.04, -10, -30, false, "Loudness −24,04 LUFS · TP −10,0 dBTP",
         "Intégré −24,04 LUFS au-dessous de −24,0"},
        {"fr-publicite", -23.5, -10, -19.96, false, "Loudness −23,5 LUFS · TP −10,0 dBTP",
         "Court terme maximal −19,96 LUFS au-dessus de −20,0"},
        {"fr-publicite", MINUS_INFINITY, MINUS_INFINITY, MINUS_INFINITY, false,
         "Loudness −∞ LUFS · TP −∞ dBTP", "Intégré −∞ LUFS au-dessous de −24,0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        const LoudnessReport report =
            judge_loudness({c.integrated, 3, c.true_peak, c.max_short_term, -30, 2},
                           delivery_standard(QString::fromLatin1(c.standard)));
        EXPECT_EQ(report.ok, c.ok);
        EXPECT_EQ(report.title, QString::fromUtf8(c.title));
        if (!c.ok) {
            EXPECT_TRUE(
                report.tooltip.split(QLatin1Char('\n')).contains(QString::fromUtf8(c.reason)))
                << report.tooltip.toStdString();
        }
    }
}

TEST(JudgeLoudness, TitleAndTooltip) {
    const LoudnessReport report =
        judge_loudness({-23.07, 4.24, -1.44, -19.96, -16.5, 2}, delivery_standard("ebu-r128"));
    EXPECT_EQ(report.title, QStringLiteral("Loudness −23,1 LUFS · TP −1,4 dBTP"));
    EXPECT_EQ(report.ok, true);
    EXPECT_EQ(report.tooltip,
              QStringLiteral("Norme : EBU R128 · −23,0 LUFS ± 1,0 LU · TP ≤ −1,0 dBTP\n") +
                  delivery_standard("ebu-r128").sources +
                  QStringLiteral("\nIntégré −23,1 LUFS · Plage 4,2 LU · True peak −1,4 dBTP\n"
                                 "Maximum court terme −20,0 LUFS · Maximum momentané −16,5 LUFS\n"
                                 "Cliquez pour choisir la norme de livraison."));

    // The French spot: the short-term reason; a mono track is said to be one.
    const LoudnessReport spot =
        judge_loudness({-23.0, 2.1, -6.5, -19.0, -17.2, 1}, delivery_standard(QString()));
    EXPECT_EQ(spot.ok, false);
    EXPECT_EQ(
        spot.tooltip,
        QStringLiteral("Norme : Publicité TV France (délibération 2011-29) · intégré de −24,0 à "
                       "−23,0 LUFS · TP ≤ −3,0 dBTP · court terme ≤ −20,0 LUFS\n") +
            delivery_standard("fr-publicite").sources +
            QStringLiteral("\nCourt terme maximal −19,0 LUFS au-dessus de −20,0\n"
                           "Intégré −23,0 LUFS · Plage 2,1 LU · True peak −6,5 dBTP\n"
                           "Maximum court terme −19,0 LUFS · Maximum momentané −17,2 LUFS\n"
                           "Son mono : mesuré comme un seul canal (convention de BS.1770).\n"
                           "Cliquez pour choisir la norme de livraison."));
    const LoudnessReport momentary =
        judge_loudness({-23, 4, -3, -10, -14, 2}, delivery_standard("ebu-r128-s1-momentary"));
    EXPECT_TRUE(momentary.tooltip.startsWith(
        QStringLiteral("Norme : EBU R128 s1 (publicité, momentané) · −23,0 LUFS ± 0,5 LU · TP ≤ "
                       "−1,0 dBTP · momentané ≤ −15,0 LUFS\n")));
}

struct RowCase {
    LoudnessReport report;
    const char* text;
    const char* colour;
};

TEST(ComplianceBar, LoudnessRowTextsAndColours) {
    const DeliveryStandard& r128 = delivery_standard("ebu-r128");
    const std::vector<RowCase> cases = {
        {judge_loudness({-23.07, 4, -1.44, -20, -16, 2}, r128),
         "Loudness −23,1 LUFS · TP −1,4 dBTP · Conforme", "#83eac1"},
        {judge_loudness({-16.2, 4, -0.1, -12, -10, 2}, r128),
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

TEST(ComplianceBar, MenuOfDestinations) {
    QWidget video;
    video.resize(900, 500);
    ComplianceBar bar(&video);
    QMenu* menu = bar.destinations_menu();
    ASSERT_NE(menu, nullptr);
    std::vector<QAction*> choices;
    for (QAction* action : menu->actions()) {
        if (action->isCheckable()) {
            choices.push_back(action);
        }
    }
    ASSERT_EQ(choices.size(), destinations().size());
    for (std::size_t i = 0; i < choices.size(); ++i) {
        EXPECT_EQ(choices[i]->text(), destinations()[i].name);
        EXPECT_EQ(choices[i]->isChecked(), i == 0);
    }
    bar.set_destination(destinations().back().key);
    EXPECT_TRUE(choices.back()->isChecked());
    EXPECT_FALSE(choices[0]->isChecked());

    QSignalSpy chosen(&bar, &ComplianceBar::destination_chosen);
    choices[1]->trigger();
    ASSERT_EQ(chosen.count(), 1);
    EXPECT_EQ(chosen.at(0).at(0).toString(), destinations()[1].key);

    // A click on the loudness or the checks' row opens the menu; elsewhere on
    // the badge it does not.
    video.show();
    bar.show_results(QStringLiteral("Durée 00:00:32"), true, true);
    bar.show_loudness(loudness_measuring(delivery_standard("ebu-r128")));
    bar.show_checks({QStringLiteral("Contrôles · Mesure…"), std::nullopt, true, {}});
    QTest::mouseClick(&bar, Qt::LeftButton, {}, bar.duration->geometry().center());
    EXPECT_FALSE(menu->isVisible());
    for (QLabel* row : {bar.loudness, bar.checks}) {
        QTest::mouseClick(&bar, Qt::LeftButton, {}, row->geometry().center());
        EXPECT_TRUE(menu->isVisible());
        menu->hide();
    }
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
    QMenu* menu = bar.destinations_menu();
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
