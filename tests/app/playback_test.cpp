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

#include <QDropEvent>
#include <QFileInfo>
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
        return QTest::qWaitFor([&] { return ui.ready(); }, LOAD_WAIT_MS);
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
        EXPECT_TRUE(ui.slider()->isEnabled());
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
    EXPECT_GT(ui.slider()->value(), 0);
}

TEST_F(Playback, ADamagedFileEndsInTheFailedState) {
    ui.open_video(clip_file(Clip::Damaged, 2));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return ui.video()->placeholder() == CANNOT_PLAY; }, LOAD_WAIT_MS));
    EXPECT_FALSE(ui.loading());
    EXPECT_FALSE(ui.ready());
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
    EXPECT_FALSE(ui.loading());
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
    ASSERT_TRUE(QTest::qWaitFor([&] { return ui.ready(); }, LOAD_WAIT_MS));
    EXPECT_EQ(ui.filename()->text(), QFileInfo(file).fileName());
    // 25 fps is no NTSC rate, whatever the file declares.
    EXPECT_EQ(ui.compliance()->drop_frame->text(), QStringLiteral("Drop-frame · Non conforme"));
}

} // namespace
} // namespace ormel::test
