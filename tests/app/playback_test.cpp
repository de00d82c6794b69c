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
        window->open_video(file);
        return QTest::qWaitFor([&] { return window->ready; }, LOAD_WAIT_MS);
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
        EXPECT_EQ(window->total->text(), QString::fromUtf8(c.total));
        EXPECT_FALSE(window->compliance->isHidden());
        EXPECT_EQ(window->compliance->duration->text(), QString::fromUtf8(c.duration));
        EXPECT_EQ(window->compliance->drop_frame->text(), QString::fromUtf8(c.drop_frame));
        EXPECT_TRUE(window->status->text().startsWith(QString::fromUtf8(c.status)))
            << window->status->text().toStdString();
        EXPECT_TRUE(window->picture_aspect.has_value());
        EXPECT_TRUE(QTest::qWaitFor([&] { return window->video->has_frame(); }, LOAD_WAIT_MS));
        EXPECT_TRUE(window->slider->isEnabled());
    }
}

TEST_F(Playback, TheClockCountsDropFrameWhilePlaying) {
    ASSERT_TRUE(open_and_wait(clip_file(Clip::Mxf2997Tc, 17)));
    EXPECT_EQ(window->clock->text(), QStringLiteral("00:00:00;00"));
    window->play_pause();
    const QRegularExpression running(QStringLiteral("^00:00:0[1-9];[0-2][0-9]$"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return running.match(window->clock->text()).hasMatch(); },
                                LOAD_WAIT_MS))
        << window->clock->text().toStdString();
    EXPECT_EQ(window->play->text(), QStringLiteral("Ⅱ  Pause"));
    EXPECT_GT(window->slider->value(), 0);
}

TEST_F(Playback, ADamagedFileEndsInTheFailedState) {
    window->open_video(clip_file(Clip::Damaged, 2));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return window->video->placeholder() == CANNOT_PLAY; }, LOAD_WAIT_MS));
    EXPECT_FALSE(window->loading);
    EXPECT_FALSE(window->ready);
    EXPECT_FALSE(window->video->details().isEmpty()) << "libmpv's text for the error";
    EXPECT_EQ(window->status->text(), CHECK_FILE);
    EXPECT_TRUE(window->open_button->isEnabled());
    EXPECT_FALSE(window->play->isEnabled());
}

TEST_F(Playback, AFolderIsNotAVideo) {
    TempDir folder;
    BoxWatcher watcher;
    window->open_video(QString::fromStdString(folder.path().string()));
    ASSERT_EQ(watcher.boxes.size(), 1u);
    EXPECT_EQ(watcher.boxes[0].title, QStringLiteral("Impossible d’ouvrir ce fichier"));
    EXPECT_EQ(watcher.boxes[0].text, QStringLiteral("Choisissez un fichier vidéo."));
    EXPECT_FALSE(window->loading);
}

TEST_F(Playback, ADroppedFileIsOpened) {
    const QString file = clip_file(Clip::Mp4, 2);
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(file)});
    QDragEnterEvent enter({20, 20}, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    window->dragEnterEvent(&enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop({20, 20}, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    window->dropEvent(&drop);
    EXPECT_TRUE(drop.isAccepted());
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->ready; }, LOAD_WAIT_MS));
    EXPECT_EQ(window->filename->text(), QFileInfo(file).fileName());
    // 25 fps is no NTSC rate, whatever the file declares.
    EXPECT_EQ(window->compliance->drop_frame->text(), QStringLiteral("Drop-frame · Non conforme"));
}

} // namespace
} // namespace ormel::test
