// The road of one note over the real libmpv, on a clip made with ffmpeg: a
// letter typed while the video plays pauses it and opens the editor, two lines
// are written, Ctrl+Entrée saves them into the journal file beside the video
// and playback resumes.

#include "tests/app/notes_support.h"
#include "tests/app/real_window.h"
#include "tests/support/clips.h"

#include <QLabel>
#include <QListView>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace ormel::test {
namespace {

// The journal's time mark of a position: HH:MM:SS and the microseconds, with
// the trailing zeros beyond the third decimal left out.
std::string time_mark(double seconds) {
    const auto micro = static_cast<long long>(std::nearbyint(seconds * 1e6));
    char text[64];
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld.%06lld", micro / 3600000000LL,
                  micro / 60000000LL % 60, micro / 1000000LL % 60, micro % 1000000LL);
    std::string mark = text;
    while (mark.size() > 12 && mark.back() == '0') {
        mark.pop_back();
    }
    return "[" + mark + "]";
}

class NoteRoad : public RealWindowTest {
protected:
    NoteRoad() {
        window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }

    double position() { return player->number(QStringLiteral("time-pos"), 0.0).value_or(0.0); }

    TempDir folder;
};

TEST(TimeMark, IsTheJournalsForm) {
    EXPECT_EQ(time_mark(0), "[00:00:00.000]");
    EXPECT_EQ(time_mark(12.5), "[00:00:12.500]");
    EXPECT_EQ(time_mark(3725.123456), "[01:02:05.123456]");
    EXPECT_EQ(time_mark(1.04), "[00:00:01.040]");
}

TEST_F(NoteRoad, FromTheKeyToTheDisk) {
    // The journal is written beside the video: a copy of the clip, in a folder of its own.
    const std::filesystem::path video = folder / "quai_nord.mkv";
    std::filesystem::copy_file(clip_path(Clip::Mkv25Tc, 12), video);
    const std::filesystem::path journal = folder / "quai_nord-CORRECTION-A-FAIRE.txt";

    ui.open_video(QString::fromStdString(video.string()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return ui.session().ready(); }, LOAD_WAIT_MS));
    ui.play_pause();
    ASSERT_TRUE(QTest::qWaitFor([&] { return position() > 0.5; }, LOAD_WAIT_MS));
    ASSERT_EQ(player->get(QStringLiteral("pause")), QStringLiteral("no"));

    // 1-2. A letter typed while playing pauses the video and opens the editor with it.
    ui.play()->setFocus();
    type(ui.play(), Qt::Key_L, Qt::ShiftModifier, QStringLiteral("L"));
    ASSERT_TRUE(ui.draft().has_value());
    EXPECT_EQ(player->get(QStringLiteral("pause")), QStringLiteral("yes"));
    const double paused_at = ui.draft()->position;
    EXPECT_GT(paused_at, 0.5);
    EXPECT_EQ(ui.editor_title()->text(), QStringLiteral("Nouvelle note"));
    EXPECT_EQ(ui.editor_time()->text(), ui.session().position_timecode(paused_at));
    // Paused, the player stays there while the note is written.
    QTest::qWait(200);
    EXPECT_NEAR(position(), paused_at, 1e-3);

    // 3. Two lines, then Ctrl+Entrée.
    for (const char* c : {"e", " ", "l", "o", "g", "o"}) {
        type(ui.editor()->input(), Qt::Key_A, Qt::NoModifier, QString::fromUtf8(c));
    }
    type(ui.editor()->input(), Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    for (const char* c :
         {"d", "é", "b", "o", "r", "d", "e", " ", "à", " ", "d", "r", "o", "i", "t", "e"}) {
        type(ui.editor()->input(), Qt::Key_A, Qt::NoModifier, QString::fromUtf8(c));
    }
    EXPECT_FALSE(std::filesystem::exists(journal));
    type(ui.editor()->input(), Qt::Key_Return, Qt::ControlModifier, QStringLiteral("\r"));
    ASSERT_FALSE(ui.draft().has_value());

    // The journal file in its current form, byte for byte.
    const std::string expected = "\xEF\xBB\xBF"
                                 "ORMEL Vidéo Notes — quai_nord.mkv\r\n"
                                 "\r\n" +
                                 time_mark(paused_at) +
                                 "\r\n"
                                 "    Le logo\r\n"
                                 "    déborde à droite\r\n"
                                 "\r\n";
    EXPECT_EQ(read_file(journal), expected);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()),
                            std::filesystem::directory_iterator()),
              2)
        << "no lock or temporary file left";

    // 4. The list shows the note, and the status line names the journal.
    ASSERT_EQ(ui.notes().count(), 1);
    EXPECT_EQ(ui.notes().line(0), ui.session().position_timecode(paused_at) +
                                      QStringLiteral("   Le logo déborde à droite"));
    EXPECT_EQ(ui.note_count()->text(), QStringLiteral("1 note"));
    EXPECT_EQ(ui.status()->text(),
              QStringLiteral("Note enregistrée · quai_nord-CORRECTION-A-FAIRE.txt"));

    // 5. Playback resumes from there.
    EXPECT_EQ(player->get(QStringLiteral("pause")), QStringLiteral("no"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return position() > paused_at + 0.2; }, LOAD_WAIT_MS));
    EXPECT_EQ(window->focusWidget(), ui.play());
}

} // namespace
} // namespace ormel::test
