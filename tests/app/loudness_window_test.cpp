// The badge's loudness row in a shown window over the real libmpv: measured from
// the opening on, judged against the chosen standard (kept in the settings),
// "Pas de son" without sound, and a new file's measurement in place of the last.

#include "app/main_window.h"
#include "app/settings.h"
#include "app/start_up.h"
#include "tests/app/real_window.h"
#include "tests/engine/loudness_signals.h"
#include "tests/support/test_support.h"
#include "view/compliance_bar.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QSettings>
#include <QTest>
#include <gtest/gtest.h>

namespace ormel::test {
namespace {

// The loudness row of a 1 kHz tone at that level.
std::string tone(double dbfs) {
    return sine_sequence({{dbfs, 1}});
}

class LoudnessWindow : public RealWindowTest {
protected:
    LoudnessWindow() {
        // The settings of this test alone.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                           QString::fromStdString((settings_folder / "config").string()));
        rebuild();
    }

    // A window that measures loudness, as start-up makes it.
    void rebuild() {
        window.reset();
        window = std::make_unique<MainWindow>(*player, measure_loudness);
        ui = WindowAccess(*window);
        window->show();
    }

    QString clip(const std::string& name, const std::string& sound, double seconds) {
        const auto path = folder / name;
        write_clip(path, sound, seconds);
        return QString::fromStdString(path.string());
    }

    QLabel* row() { return ui.compliance()->loudness; }

    // Waits until the row has left "Mesure…".
    bool measured() {
        return QTest::qWaitFor(
            [&] {
                return !row()->isHidden() && !row()->text().endsWith(QStringLiteral("Mesure…"));
            },
            LOAD_WAIT_MS);
    }

    QAction* destination_action(const QString& key) {
        for (QAction* action : ui.compliance()->destinations_menu()->actions()) {
            if (action->data().toString() == key) {
                return action;
            }
        }
        return nullptr;
    }

    TempDir settings_folder;
    TempDir folder;
};

TEST_F(LoudnessWindow, MeasuresOnOpeningAndJudges) {
    ASSERT_EQ(open_and_settle(clip("spot.mkv", tone(-23.5), 6)), Outcome::Ready);
    ASSERT_TRUE(measured());
    EXPECT_EQ(row()->text(), QStringLiteral("Loudness −23,5 LUFS · TP −23,5 dBTP · Conforme"));
    EXPECT_EQ(row()->styleSheet(), QStringLiteral("color: #83eac1;"));
    // Fresh settings: the French rule for advertisements.
    EXPECT_TRUE(row()->toolTip().startsWith(
        QStringLiteral("Norme : Publicité TV France (délibération 2011-29) · ")));
    // The badge has grown to its new text and still sits inside the picture.
    EXPECT_EQ(ui.compliance()->size(), ui.compliance()->sizeHint());
    EXPECT_TRUE(ui.video()->rect().contains(ui.compliance()->geometry()));
}

TEST_F(LoudnessWindow, TheChosenStandardJudgesAndIsKept) {
    // −25 LUFS: too quiet for the French floor of −24, within ATSC A/85's −24 ± 2.
    ASSERT_EQ(open_and_settle(clip("quiet.mkv", tone(-25), 6)), Outcome::Ready);
    ASSERT_TRUE(measured());
    EXPECT_EQ(row()->text(), QStringLiteral("Loudness −25,0 LUFS · TP −25,0 dBTP · Non conforme"));
    EXPECT_TRUE(row()
                    ->toolTip()
                    .split(QLatin1Char('\n'))
                    .contains(QStringLiteral("Intégré −25,0 LUFS au-dessous de −24,0")));

    // The destination "États-Unis (ATSC A/85)" judges with its standard.
    QAction* atsc = destination_action(QStringLiteral("us-atsc"));
    ASSERT_NE(atsc, nullptr);
    atsc->trigger();
    EXPECT_EQ(row()->text(), QStringLiteral("Loudness −25,0 LUFS · TP −25,0 dBTP · Conforme"));
    EXPECT_TRUE(atsc->isChecked());
    EXPECT_EQ(stored_destination(), QStringLiteral("us-atsc"));
    // Under the organisation and application names that start-up gives Qt.
    const std::string kept =
        read_file(settings_folder / "config" / "ORMEL" / "ORMEL Vidéo Notes.conf");
    EXPECT_NE(kept.find("destination=us-atsc"), std::string::npos) << kept;

    // The next session starts with it.
    rebuild();
    EXPECT_TRUE(destination_action(QStringLiteral("us-atsc"))->isChecked());
    ASSERT_EQ(open_and_settle(clip("again.mkv", tone(-25), 4)), Outcome::Ready);
    ASSERT_TRUE(measured());
    EXPECT_TRUE(row()->text().endsWith(QStringLiteral(" · Conforme")));
    EXPECT_TRUE(row()->toolTip().startsWith(QStringLiteral("Norme : ATSC A/85 · ")));
}

TEST_F(LoudnessWindow, AStandardKeptBeforeDestinationsPicksTheDestinationJudgedByIt) {
    struct Case {
        const char* kept_standard; // empty: none
        const char* kept_destination;
        const char* chosen;
    };
    const Case cases[] = {
        {"", "", "fr-publicite"},
        {"atsc-a85", "", "us-atsc"},
        {"ebu-r128-s1", "", "uk-advertising"},
        {"atsc-a85", "ebu", "ebu"}, // a kept destination wins
        {"no-such-standard", "", "fr-publicite"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kept_standard + std::string(" / ") + c.kept_destination);
        {
            QSettings settings(ORGANISATION_NAME, APPLICATION_NAME);
            settings.clear();
            if (*c.kept_standard != 0) {
                settings.setValue(QStringLiteral("loudness/standard"), c.kept_standard);
            }
            if (*c.kept_destination != 0) {
                settings.setValue(QStringLiteral("delivery/destination"), c.kept_destination);
            }
        }
        rebuild();
        QAction* action = destination_action(QString::fromUtf8(c.chosen));
        ASSERT_NE(action, nullptr);
        EXPECT_TRUE(action->isChecked());
        EXPECT_EQ(ui.session().destination().key, QString::fromUtf8(c.chosen));
    }
}

TEST_F(LoudnessWindow, AShortTermBurstFailsTheFrenchRule) {
    // A 30 s spot at −23 LUFS integrated (a hair below, −23.04) whose 4 s burst
    // reads −19 LUFS short term: within EBU R128, beyond the French rule's −20.
    const std::string sound = sine_sequence({{-24.2, 13}, {-19, 4}, {-24.2, 13}});
    ASSERT_EQ(open_and_settle(clip("burst.mkv", sound, 30)), Outcome::Ready);
    ASSERT_TRUE(measured());
    EXPECT_TRUE(row()->text().startsWith(QStringLiteral("Loudness −23,0")))
        << row()->text().toStdString();
    EXPECT_TRUE(row()->text().endsWith(QStringLiteral(" · Non conforme")))
        << row()->text().toStdString();
    EXPECT_TRUE(row()
                    ->toolTip()
                    .split(QLatin1Char('\n'))
                    .contains(QStringLiteral("Court terme maximal −19,0 LUFS au-dessus de −20,0")))
        << row()->toolTip().toStdString();
    EXPECT_FALSE(row()->toolTip().contains(QStringLiteral("LUFS au-dessus de −23,0")));

    QAction* r128 = destination_action(QStringLiteral("ebu"));
    ASSERT_NE(r128, nullptr);
    r128->trigger();
    EXPECT_TRUE(row()->text().endsWith(QStringLiteral(" · Conforme")))
        << row()->text().toStdString();
}

TEST_F(LoudnessWindow, WithoutSoundNoVerdict) {
    ASSERT_EQ(open_and_settle(clip("mute.mkv", "", 3)), Outcome::Ready);
    ASSERT_TRUE(measured());
    EXPECT_EQ(row()->text(), QStringLiteral("Loudness · Pas de son"));
    EXPECT_EQ(row()->styleSheet(), QStringLiteral("color: #a3b1c2;"));
    // The other two verdicts are there as ever.
    EXPECT_TRUE(ui.compliance()->duration->text().startsWith(QStringLiteral("Durée ")));
}

TEST_F(LoudnessWindow, ANewFileCancelsTheLastMeasurement) {
    // Two minutes of loud tone: still measuring when the next file opens.
    ASSERT_EQ(open_and_settle(clip("long.mkv", tone(-10), 120)), Outcome::Ready);
    EXPECT_EQ(row()->text(), QStringLiteral("Loudness · Mesure…"));
    EXPECT_EQ(row()->styleSheet(), QStringLiteral("color: #a3b1c2;"));
    ASSERT_EQ(open_and_settle(clip("short.mkv", tone(-20), 4)), Outcome::Ready);
    ASSERT_TRUE(measured());
    const QString second = QStringLiteral("Loudness −20,0 LUFS · TP −20,0 dBTP · Non conforme");
    EXPECT_EQ(row()->text(), second);
    // Nothing of the first file comes later.
    QTest::qWait(300);
    EXPECT_EQ(row()->text(), second);
}

TEST_F(LoudnessWindow, AFileThatCannotBePlayedHidesTheBadge) {
    ASSERT_EQ(open_and_settle(clip_file(Clip::Damaged)), Outcome::Failed);
    EXPECT_TRUE(ui.compliance()->isHidden());
    QTest::qWait(200);
    EXPECT_TRUE(ui.compliance()->isHidden());
}

} // namespace
} // namespace ormel::test
