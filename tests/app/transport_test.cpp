// The transport commands, over the fake libmpv: exactly what each one sends,
// its guards, and how a refused command is reported.

#include "app/widgets.h"
#include "tests/app/window_fixture.h"

#include <QApplication>
#include <QButtonGroup>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyleOptionSlider>
#include <QTest>
#include <cmath>
#include <stdexcept>

namespace ormel::test {
namespace {

using Sent = std::vector<std::string>;
const QString COMMAND_FAILED = QStringLiteral("Commande de lecture impossible");

class Transport : public WindowTest {
protected:
    // A ready video of 125.4 s at 25 fps, paused.
    Transport() { open_ready(); }
};

TEST_F(Transport, PlayPauseFollowsThePlayer) {
    struct Case {
        const char* state;
        Sent sent;
    };
    const Case cases[] = {
        {"property pause yes\nproperty eof-reached no", {"set pause no"}},
        {"property pause no\nproperty eof-reached no", {"set pause yes"}},
        {"property pause no\nunset eof-reached", {"set pause yes"}},
        {"unset pause\nunset eof-reached", {"set pause yes"}},
        // At the end, play starts again from the beginning.
        {"property pause no\nproperty eof-reached yes",
         {"command seek 0 absolute+exact", "set pause no"}},
        {"property pause yes\nproperty eof-reached yes",
         {"command seek 0 absolute+exact", "set pause no"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        fake.script(c.state);
        fake.clear_log();
        ui.play_pause();
        EXPECT_EQ(sent(), c.sent);
    }
    // The play button and the editor's save-and-play button both call it.
    fake.script("property pause yes\nproperty eof-reached no");
    fake.clear_log();
    ui.play()->click();
    const auto buttons = ui.editor()->findChildren<QPushButton*>();
    const auto save = std::find_if(buttons.begin(), buttons.end(), [](QPushButton* b) {
        return b->objectName() == QStringLiteral("save");
    });
    ASSERT_NE(save, buttons.end());
    (*save)->click();
    // The fake keeps what was set: the second press pauses again.
    EXPECT_EQ(sent(), (Sent{"set pause no", "set pause yes"}));
}

TEST_F(Transport, AFailedRestartLeavesThePauseAlone) {
    fake.script("property eof-reached yes\nrefuse command:seek -4\n"
                "error-text -4 commande refusée");
    fake.clear_log();
    BoxWatcher watcher;
    ui.play_pause();
    EXPECT_EQ(sent(), (Sent{"command seek 0 absolute+exact"}));
    ASSERT_EQ(watcher.boxes.size(), 1u);
    EXPECT_EQ(watcher.boxes[0].title, COMMAND_FAILED);
    EXPECT_EQ(watcher.boxes[0].text, QStringLiteral("seek · commande refusée"));
    EXPECT_EQ(watcher.boxes[0].icon, QMessageBox::Warning);
    EXPECT_EQ(ui.status()->text(), QStringLiteral("seek · commande refusée"));
}

TEST_F(Transport, NothingIsSentWithoutAReadyVideo) {
    // Opening another video: not ready until it loads.
    ui.open_video(media("next.mkv"));
    ASSERT_TRUE(ui.session().loading());
    fake.clear_log();
    ui.play_pause();
    ui.seek_relative(5);
    ui.step(1);
    ui.seek_slider(50000);
    EXPECT_TRUE(sent().empty());
}

TEST_F(Transport, TheTimelineSeeksToDurationTimesValue) {
    struct Case {
        int value;
        const char* position;
    };
    // The start of the frame that the value's position lies in (25 fps): 62.7 s
    // is in frame 1567, from 62.68 s; the end of the video is its last frame's
    // start; 41.799582 s is in frame 1044, from 41.76 s.
    const Case cases[] = {
        {50000, "62.680000000"}, {100000, "125.360000000"}, {0, "0.000000000"},
        {1, "0.000000000"},      {33333, "41.760000000"},
    };
    for (const Case& c : cases) {
        fake.clear_log();
        ui.seek_slider(c.value);
        EXPECT_EQ(sent(), (Sent{std::string("command seek ") + c.position + " absolute+exact"}));
    }
    // A change of the slider's value seeks at once.
    fake.clear_log();
    ui.transport().slider()->setValue(50000);
    ui.transport().slider()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(sent(), (Sent{"command seek 62.680000000 absolute+exact",
                            "command seek 62.680000000 absolute+exact"}));
}

TEST_F(Transport, ADragPreviewsAndSeeksOnRelease) {
    fake.clear_log();
    ui.transport().slider()->setSliderDown(true);
    ui.transport().slider()->setValue(50000);
    EXPECT_TRUE(sent().empty());
    EXPECT_EQ(ui.clock()->text(), ui.session().position_timecode(62.7));
    ui.transport().slider()->setSliderDown(false);
    // The frame that the clock showed: 62.7 s lies in frame 1567, from 62.68 s.
    EXPECT_EQ(sent(), (Sent{"command seek 62.680000000 absolute+exact"}));
}

TEST_F(Transport, AClickOnTheGrooveSeeksThere) {
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    fake.clear_log();
    const QPoint press(ui.transport().slider()->width() * 3 / 4,
                       ui.transport().slider()->height() / 2);
    QTest::mouseClick(ui.transport().slider(), Qt::LeftButton, {}, press);
    ASSERT_GT(ui.transport().slider()->value(), 60000);
    // The start of the frame that the clicked point's position lies in.
    const double clicked = 125.4 * ui.transport().slider()->value() / TIMELINE_STEPS;
    const std::string position =
        QString::number(std::floor(clicked * 25 + 0.000001) / 25, 'f', 9).toStdString();
    EXPECT_EQ(sent(), (Sent{"command seek " + position + " absolute+exact"}));
}

TEST_F(Transport, TimelineSeeksNeedADurationAndNoNote) {
    fake.clear_log();
    ui.draft() = Draft{3.0, {}};
    ui.seek_slider(50000);
    ui.seek_relative(-5);
    ui.step(1);
    ui.step(-1);
    ui.draft().reset();
    ui.duration() = 0;
    ui.seek_slider(50000);
    ui.transport().slider()->setValue(70000);
    EXPECT_TRUE(sent().empty());
}

TEST_F(Transport, SeekToWritesNineDecimals) {
    struct Case {
        double seconds;
        const char* text;
    };
    const Case cases[] = {{0, "0.000000000"},
                          {12.5, "12.500000000"},
                          {1e-10, "0.000000000"},
                          {3725.123456789, "3725.123456789"},
                          {1e12, "1000000000000.000000000"}};
    for (const Case& c : cases) {
        fake.clear_log();
        ui.session().seek_to(c.seconds);
        EXPECT_EQ(sent(), (Sent{std::string("command seek ") + c.text + " absolute+exact"}));
    }
}

TEST_F(Transport, RelativeSeeksAndStepsFromTheButtons) {
    fake.clear_log();
    for (QPushButton* widget : ui.navigation()) {
        widget->click();
    }
    ui.seek_relative(-1);
    ui.seek_relative(1);
    ui.step(0);
    EXPECT_EQ(sent(), (Sent{"command seek -5 relative+exact", "command seek 5 relative+exact",
                            "command frame-back-step", "command frame-step",
                            "command seek -1 relative+exact", "command seek 1 relative+exact",
                            "command frame-back-step"}));
}

TEST_F(Transport, SpeedsAreWrittenWithAPoint) {
    fake.clear_log();
    const QList<QAbstractButton*> speeds = ui.speed_group()->buttons();
    for (QAbstractButton* widget :
         {speeds[3], speeds[4], speeds[5], speeds[0], speeds[1], speeds[2]}) {
        widget->click();
        EXPECT_TRUE(widget->isChecked());
    }
    EXPECT_EQ(sent(), (Sent{"set speed 1.5", "set speed 2", "set speed 5", "set speed 0.25",
                            "set speed 0.5", "set speed 1"}));
}

TEST_F(Transport, CtrlDownAndUpStepTheSpeedWithinItsEnds) {
    fake.clear_log();
    const QList<QAbstractButton*> speeds = ui.speed_group()->buttons();
    // From 1×: each key press moves one button, and stops at either end.
    const struct {
        Qt::Key key;
        int checked; // the button on afterwards
        const char* sent;
    } presses[] = {
        {Qt::Key_Down, 1, "set speed 0.5"}, {Qt::Key_Down, 0, "set speed 0.25"},
        {Qt::Key_Down, 0, nullptr},         {Qt::Key_Up, 1, "set speed 0.5"},
        {Qt::Key_Up, 2, "set speed 1"},     {Qt::Key_Up, 3, "set speed 1.5"},
        {Qt::Key_Up, 4, "set speed 2"},     {Qt::Key_Up, 5, "set speed 5"},
        {Qt::Key_Up, 5, nullptr},
    };
    for (const auto& press : presses) {
        SCOPED_TRACE(speeds[press.checked]->text().toStdString());
        fake.clear_log();
        QKeyEvent event(QEvent::KeyPress, press.key, Qt::ControlModifier);
        QApplication::sendEvent(ui.notes().list(), &event);
        EXPECT_TRUE(speeds[press.checked]->isChecked());
        EXPECT_EQ(sent(), press.sent != nullptr ? Sent{press.sent} : Sent{});
    }
    // While a note is written the keys are the editor's and the speed stays.
    ui.start_note();
    ASSERT_TRUE(ui.draft().has_value());
    fake.clear_log();
    QKeyEvent event(QEvent::KeyPress, Qt::Key_Down, Qt::ControlModifier);
    QApplication::sendEvent(ui.editor()->input(), &event);
    EXPECT_TRUE(speeds[5]->isChecked());
    EXPECT_EQ(sent(), Sent{});
}

TEST_F(Transport, ARefusedSpeedIsReportedButTheButtonStaysOn) {
    fake.script("refuse set:speed -7\nerror-text -7 vitesse refusée\\npar libmpv");
    BoxWatcher watcher;
    QAbstractButton* fast = ui.speed_group()->buttons()[4];
    fast->click();
    ASSERT_EQ(watcher.boxes.size(), 1u);
    EXPECT_EQ(watcher.boxes[0].title, COMMAND_FAILED);
    EXPECT_EQ(watcher.boxes[0].text, QStringLiteral("speed · vitesse refusée\npar libmpv"));
    EXPECT_EQ(ui.status()->text(), QStringLiteral("speed · vitesse refusée"));
    EXPECT_TRUE(fast->isChecked());
    EXPECT_TRUE(ui.session().ready()) << "nothing else changes";
}

TEST_F(Transport, ApplyPlayerReportsOnlyPlayerErrors) {
    BoxWatcher watcher;
    EXPECT_TRUE(ui.session().apply_player([] {}));
    EXPECT_FALSE(ui.session().apply_player([] { throw PlayerError(QStringLiteral("a · b\nc")); }));
    EXPECT_THROW(ui.session().apply_player([] { throw std::runtime_error("other"); }),
                 std::runtime_error);
    ASSERT_EQ(watcher.boxes.size(), 1u);
    EXPECT_EQ(watcher.boxes[0].text, QStringLiteral("a · b\nc"));
    EXPECT_EQ(ui.status()->text(), QStringLiteral("a · b"));
}

} // namespace
} // namespace ormel::test
