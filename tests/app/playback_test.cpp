// The window over the real libmpv, playing clips made with ffmpeg.

#include "app/main_window.h"
#include "app/widgets.h"
#include "engine/player.h"
#include "engine/video_surface.h"
#include "tests/app/app_test_support.h"
#include "tests/app/real_window.h"
#include "tests/support/clips.h"
#include "tests/support/test_support.h"
#include "view/compliance_bar.h"

#include <QApplication>
#include <QButtonGroup>
#include <QDropEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QUrl>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>

namespace ormel::test {
namespace {

class Playback : public RealWindowTest {
protected:
    bool open_and_wait(const QString& file) {
        ui.open_video(file);
        return QTest::qWaitFor([&] { return ui.session().ready(); }, LOAD_WAIT_MS);
    }
};

TEST_F(Playback, ClipsBecomeReadyWithTheirVerdicts) {
    struct Case {
        Clip clip;
        double seconds;
        const char* total;
        const char* duration;
        const char* drop_frame;
        const char* status;
    };
    const Case cases[] = {
        {Clip::Mxf2997Tc, 17, "00:00:17", "Durée 00:00:17 · Conforme", "Drop-frame · Conforme",
         "29,97 i/s · DF   ·   "},
        {Clip::Mkv25Tc, 30, "00:00:30", "Durée 00:00:30 · Non conforme",
         "Drop-frame · Non conforme", "25 i/s · NDF   ·   "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.duration);
        ASSERT_TRUE(open_and_wait(clip_file(c.clip, c.seconds)));
        EXPECT_EQ(ui.total()->text(), QString::fromUtf8(c.total));
        EXPECT_FALSE(ui.compliance()->isHidden());
        EXPECT_EQ(ui.compliance()->duration->text(), QString::fromUtf8(c.duration));
        EXPECT_EQ(ui.compliance()->drop_frame->text(), QString::fromUtf8(c.drop_frame));
        EXPECT_TRUE(ui.status()->text().startsWith(QString::fromUtf8(c.status)))
            << ui.status()->text().toStdString();
        EXPECT_TRUE(ui.picture_aspect().has_value());
        EXPECT_TRUE(QTest::qWaitFor([&] { return ui.video()->has_frame(); }, LOAD_WAIT_MS));
        EXPECT_TRUE(ui.transport().slider()->isEnabled());
    }
}

TEST_F(Playback, TheClockCountsDropFrameWhilePlaying) {
    ASSERT_TRUE(open_and_wait(clip_file(Clip::Mxf2997Tc, 17)));
    EXPECT_EQ(ui.clock()->text(), QStringLiteral("00:00:00;00"));
    ui.play_pause();
    const QRegularExpression running(QStringLiteral("^00:00:0[1-9];[0-2][0-9]$"));
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return running.match(ui.clock()->text()).hasMatch(); }, LOAD_WAIT_MS))
        << ui.clock()->text().toStdString();
    EXPECT_EQ(ui.play()->text(), QStringLiteral("Ⅱ  Pause"));
    EXPECT_GT(ui.transport().slider()->value(), 0);
}

TEST_F(Playback, TheSpeedKeysAndButtonsSetLibmpvsSpeed) {
    ASSERT_TRUE(open_and_wait(clip_file(Clip::Mkv25Tc, 2)));
    const QList<QAbstractButton*> speeds = ui.speed_group()->buttons();
    ASSERT_EQ(speeds.size(), 6);
    // A key (Ctrl+↓, Ctrl+↑) or a button (its index), then the speed libmpv plays at.
    const struct {
        int key; // 0: a click on `button`
        int button;
        double speed;
    } steps[] = {
        {Qt::Key_Down, 1, 0.5},
        {Qt::Key_Down, 0, 0.25},
        {Qt::Key_Down, 0, 0.25},
        {Qt::Key_Up, 1, 0.5},
        {0, 5, 5.0},
        {Qt::Key_Down, 4, 2.0},
        {0, 2, 1.0},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(speeds[step.button]->text().toStdString());
        if (step.key != 0) {
            QKeyEvent press(QEvent::KeyPress, step.key, Qt::ControlModifier);
            QApplication::sendEvent(ui.play(), &press);
        } else {
            speeds[step.button]->click();
        }
        EXPECT_EQ(ui.speed_group()->checkedButton(), speeds[step.button]);
        EXPECT_EQ(player->number(QStringLiteral("speed")), step.speed);
    }
}

TEST_F(Playback, ADamagedFileEndsInTheFailedState) {
    ui.open_video(clip_file(Clip::Damaged, 2));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return ui.video()->placeholder() == CANNOT_PLAY; }, LOAD_WAIT_MS));
    EXPECT_FALSE(ui.session().loading());
    EXPECT_FALSE(ui.session().ready());
    EXPECT_FALSE(ui.video()->details().isEmpty()) << "libmpv's text for the error";
    EXPECT_EQ(ui.status()->text(), CHECK_FILE);
    EXPECT_TRUE(ui.open_button()->isEnabled());
    EXPECT_FALSE(ui.play()->isEnabled());
}

TEST_F(Playback, AFolderIsNotAVideo) {
    TempDir folder;
    BoxWatcher watcher;
    ui.open_video(QString::fromStdString(folder.path().string()));
    ASSERT_EQ(watcher.boxes.size(), 1u);
    EXPECT_EQ(watcher.boxes[0].title, QStringLiteral("Impossible d’ouvrir ce fichier"));
    EXPECT_EQ(watcher.boxes[0].text, QStringLiteral("Choisissez un fichier vidéo."));
    EXPECT_FALSE(ui.session().loading());
}

TEST_F(Playback, ADroppedFileIsOpened) {
    const QString file = clip_file(Clip::Mp4, 2);
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(file)});
    QDragEnterEvent enter({20, 20}, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    ui.dragEnterEvent(&enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop({20, 20}, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    ui.dropEvent(&drop);
    EXPECT_TRUE(drop.isAccepted());
    ASSERT_TRUE(QTest::qWaitFor([&] { return ui.session().ready(); }, LOAD_WAIT_MS));
    EXPECT_EQ(ui.filename()->text(), QFileInfo(file).fileName());
    // 25 fps is no NTSC rate, whatever the file declares.
    EXPECT_EQ(ui.compliance()->drop_frame->text(), QStringLiteral("Drop-frame · Non conforme"));
}

// The start timecode as ffprobe reads it: the container's tag, or the streams'.
std::string ffprobe_timecode(const QString& file) {
    const CommandResult result = run_command(
        {"ffprobe", "-v", "error", "-show_entries", "format_tags=timecode:stream_tags=timecode",
         "-of", "default=noprint_wrappers=1:nokey=1", file.toStdString()});
    EXPECT_EQ(result.status, 0) << result.output;
    return result.output.substr(0, result.output.find('\n'));
}

// A QuickTime or MP4 clip with a timecode track, which libmpv does not report.
QString tmcd_clip(const TempDir& folder, const std::string& name, const std::string& rate,
                  const std::string& timecode) {
    const std::string path = (folder / name).string();
    const CommandResult result =
        run_command({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                     "testsrc=size=320x240:rate=" + rate, "-t", "1", "-c:v", "mpeg4", "-q:v", "5",
                     "-timecode", timecode, path});
    EXPECT_EQ(result.status, 0) << result.output;
    return QString::fromStdString(path);
}

TEST_F(Playback, TheClockShowsTheFilesOwnTimecodeAsFfprobeReadsIt) {
    TempDir folder;
    struct Case {
        QString file;
        const char* status;     // the rate and the counting the declaration decides
        const char* drop_frame; // the badge's verdict on the declaration
    };
    const Case cases[] = {
        {clip_file(Clip::Mxf2997Tc, 17), "29,97 i/s · DF", "Drop-frame · Conforme"},
        {clip_file(Clip::Mkv25Tc, 2), "25 i/s · NDF", "Drop-frame · Non conforme"},
        {tmcd_clip(folder, "df.mov", "30000/1001", "01:00:05;12"), "29,97 i/s · DF",
         "Drop-frame · Conforme"},
        // The separator of a MOV declaration counts as any other container's.
        {tmcd_clip(folder, "ndf.mov", "30000/1001", "01:00:00:00"), "29,97 i/s · NDF",
         "Drop-frame · Non conforme"},
        {tmcd_clip(folder, "tagged.mp4", "25", "10:00:05:07"), "25 i/s · NDF",
         "Drop-frame · Non conforme"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        const std::string expected = ffprobe_timecode(c.file);
        ASSERT_FALSE(expected.empty());
        ASSERT_TRUE(open_and_wait(c.file));
        EXPECT_TRUE(ui.status()->text().startsWith(QString::fromUtf8(c.status)))
            << ui.status()->text().toStdString();
        EXPECT_EQ(ui.compliance()->drop_frame->text(), QString::fromUtf8(c.drop_frame));
        ASSERT_TRUE(ui.session().source_start().has_value());
        EXPECT_EQ(ui.session().source_label().toStdString(), expected);
        ASSERT_TRUE(ui.clock_mode()->isVisible());

        if (!ui.session().shows_source()) {
            QTest::mouseClick(ui.clock(), Qt::LeftButton);
        }
        ASSERT_TRUE(ui.session().shows_source());
        EXPECT_EQ(ui.clock()->text().toStdString(), expected);
        // One frame on, one frame more.
        player->command({QStringLiteral("frame-step")});
        ASSERT_TRUE(QTest::qWaitFor([&] { return ui.clock()->text().toStdString() != expected; },
                                    LOAD_WAIT_MS));
        EXPECT_EQ(ui.clock()->text(), ui.session().position_timecode(
                                          player->number(QStringLiteral("time-pos")).value_or(0)));
        QTest::mouseClick(ui.clock(), Qt::LeftButton);
        EXPECT_TRUE(ui.clock()->text().startsWith(QStringLiteral("00:00:00")))
            << ui.clock()->text().toStdString();
        QTest::mouseClick(ui.clock(), Qt::LeftButton); // the next clip shows its own at once
    }
    // A clip without one: no choice to make.
    ASSERT_TRUE(open_and_wait(clip_file(Clip::Mp4, 2)));
    EXPECT_FALSE(ui.session().source_start().has_value());
    EXPECT_TRUE(ui.clock_mode()->isHidden());
    EXPECT_EQ(ui.clock()->text(), QStringLiteral("00:00:00:00"));
}

} // namespace
} // namespace ormel::test
