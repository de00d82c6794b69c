// The label and the picture name one frame, over the real libmpv, on clips whose
// every frame shows its number by its grey level, in four containers at four
// rates: notes between two frame starts, the last frames of the video, and the
// timeline's handle.

#include "app/widgets.h"
#include "export/export_srt.h"
#include "journal/journal.h"
#include "journal/timecode.h"
#include "tests/app/real_window.h"
#include "tests/support/grey_clip.h"
#include "tests/support/test_support.h"

#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <tuple>
#include <vector>

namespace ormel::test {
namespace {

namespace fs = std::filesystem;

constexpr std::int64_t LAST = GREY_CLIP_FRAMES - 1;
// A bound for a frame that does not come, not a speed target.
constexpr int FRAME_WAIT_MS = 10000;
// How long a frame reached must stay shown, with its label: a dozen refreshes.
constexpr int STEADY_MS = 400;

using Param = std::tuple<Container, FrameRate>;

class FrameExact : public RealWindowTest, public ::testing::WithParamInterface<Param> {
protected:
    FrameExact() : rate(std::get<1>(GetParam())) {
        fs::copy_file(grey_clip(std::get<0>(GetParam()), rate), video);
    }

    double fps() const { return rate.fps(); }
    double start_of(std::int64_t frame) const { return frame_start(frame, fps()); }
    // Between the frame's start and the next one's, as a hand would write it: to
    // the millisecond, six tenths of the way.
    double inside(std::int64_t frame) const {
        return std::round((start_of(frame) + 0.6 / fps()) * 1000.0) / 1000.0;
    }
    // The label of a frame as the clock counts it: drop-frame at 29.97 and 59.94.
    QString label(std::int64_t frame) const {
        return QString::fromStdString(
            timecode(start_of(frame), fps(), ntsc_nominal_rate(fps()).has_value()));
    }

    void open() {
        ASSERT_EQ(open_and_settle(QString::fromStdString(video.string())), Outcome::Ready);
        ASSERT_TRUE(shows_picture());
        ASSERT_TRUE(ui.fps().has_value());
        ASSERT_NEAR(*ui.fps(), fps(), 0.001);
        ASSERT_EQ(ui.drop_frame(), ntsc_nominal_rate(fps()).has_value());
        // The last picture is learned in the background, from the opening on.
        // The window counts at the container's rate, given to the microsecond.
        const auto learned = [&] {
            const std::optional<double> last = ui.session().last_frame_start();
            return last.has_value() && std::fabs(*last - start_of(LAST)) < 1e-6;
        };
        ASSERT_TRUE(QTest::qWaitFor(learned, FRAME_WAIT_MS))
            << "last frame " << ui.session().last_frame_start().value_or(-1) << " s";
    }

    // The grey in the upper middle of the picture shown (clear of any subtitle).
    int shown_grey() const {
        const QImage& image = ui.video()->image();
        const QSize size = ui.video()->target_size();
        if (image.isNull() || size.isEmpty()) {
            return -1;
        }
        return qRed(image.pixel(size.width() / 2, size.height() / 4));
    }

    bool showing(std::int64_t frame) const {
        return ui.clock()->text() == label(frame) && grey_frame(shown_grey()) == frame % 16;
    }

    // The clock names the frame and the picture is that frame, and both stay so.
    ::testing::AssertionResult shows(std::int64_t frame) {
        const bool reached = QTest::qWaitFor([&] { return showing(frame); }, FRAME_WAIT_MS);
        if (reached) {
            QTest::qWait(STEADY_MS);
        }
        if (reached && showing(frame)) {
            return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure()
               << (reached ? "left " : "never showed ") << label(frame).toStdString() << " (frame "
               << frame << "): the clock reads " << ui.clock()->text().toStdString()
               << " over the picture of frame ≡ " << grey_frame(shown_grey()) << " (mod 16)";
    }

    // Ctrl+G with a text, then Return.
    void go_to(const QString& typed) {
        ui.open_go_to();
        ui.transport().go_to_field()->setText(typed);
        ui.go_to_typed();
    }

    const FrameRate rate;
    TempDir folder;
    const fs::path video = folder / ("clip." + container_name(std::get<0>(GetParam())));
};

// The sound runs on past the last frame (but in MXF): libmpv then reports the end
// of the sound on a step onto the last frame, and the duration counts frames that
// are not there.
TEST_P(FrameExact, TheLastFiveFramesOneStepAtATimeAndANoteOnTheLast) {
    ASSERT_NO_FATAL_FAILURE(open());
    go_to(QString::number(LAST - 5));
    ASSERT_TRUE(shows(LAST - 5));
    for (std::int64_t frame = LAST - 4; frame <= LAST; ++frame) {
        ui.step(1);
        EXPECT_TRUE(shows(frame)) << "step onto frame " << frame;
    }
    // A step at the end stays on the last frame.
    ui.step(1);
    EXPECT_TRUE(shows(LAST)) << "step past the end";

    // A note started there is on the last frame, which Ctrl+G then reaches.
    ui.start_note(QStringLiteral("Fin"));
    ASSERT_TRUE(ui.draft().has_value());
    EXPECT_EQ(ui.editor_time()->text(), label(LAST));
    ASSERT_TRUE(ui.editor()->save());
    const std::vector<Note> notes = Journal(video).read();
    ASSERT_EQ(notes.size(), 1U);
    EXPECT_EQ(timecode(notes[0].seconds, fps(), ui.drop_frame()), label(LAST).toStdString())
        << elapsed_time(notes[0].seconds);
    EXPECT_LT(notes[0].seconds, ui.duration());
    go_to(QString::fromStdString(elapsed_time(notes[0].seconds)));
    EXPECT_TRUE(ui.transport().go_to_field()->isHidden()) << ui.status()->text().toStdString();
    EXPECT_TRUE(shows(LAST));
}

TEST_P(FrameExact, EndAndPlayingToTheEndShowTheLastFrame) {
    ASSERT_NO_FATAL_FAILURE(open());
    ui.go_to_end();
    EXPECT_TRUE(shows(LAST)) << "End";
    // The far end of the timeline lands on the last frame.
    ui.transport().slider()->setSliderDown(true);
    ui.transport().slider()->setValue(100000);
    ui.transport().slider()->setSliderDown(false);
    EXPECT_TRUE(shows(LAST)) << "timeline";

    go_to(QString::number(LAST - 8));
    ASSERT_TRUE(shows(LAST - 8));
    ui.play_pause();
    ASSERT_TRUE(QTest::qWaitFor([&] { return ui.session().at_end(); }, FRAME_WAIT_MS));
    EXPECT_TRUE(shows(LAST)) << "played to the end";
    ui.start_note(QStringLiteral("F"));
    ASSERT_TRUE(ui.draft().has_value());
    EXPECT_EQ(ui.editor_time()->text(), label(LAST));
    EXPECT_EQ(timecode(ui.draft()->position, fps(), ui.drop_frame()), label(LAST).toStdString());
    ui.editor()->close_draft();
    // Play at the end starts again from the beginning.
    ui.play_pause();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !ui.session().at_end(); }, FRAME_WAIT_MS));
}

TEST_P(FrameExact, ANoteBetweenTwoFrameStartsShowsTheFrameOfItsLabel) {
    // Marks as an earlier form, another tool or a hand would write them.
    const std::int64_t frames[] = {7, 20, 33};
    Journal journal(video);
    for (const std::int64_t frame : frames) {
        journal.save("Image " + std::to_string(frame), inside(frame));
    }
    ASSERT_NO_FATAL_FAILURE(open());
    ui.notes_button()->click();
    ASSERT_EQ(ui.notes().count(), 3);
    for (int row = 0; row < 3; ++row) {
        SCOPED_TRACE("row " + std::to_string(row));
        EXPECT_TRUE(ui.notes().line(row).startsWith(label(frames[row])));
        ui.jump_to_note(row); // a click in the list
        EXPECT_TRUE(shows(frames[row])) << "list";
        ui.notes().jump_to_row(2 - row); // a click on a tick
        EXPECT_TRUE(shows(frames[2 - row])) << "tick";
    }
    // Shift+Down and Shift+Up from the start.
    ui.session().seek_to(0);
    ASSERT_TRUE(shows(0));
    ui.go_to_note(1);
    EXPECT_TRUE(shows(frames[0])) << "Shift+Down";
    ui.go_to_note(1);
    EXPECT_TRUE(shows(frames[1])) << "Shift+Down";
    ui.go_to_note(-1);
    EXPECT_TRUE(shows(frames[0])) << "Shift+Up";
    // Ctrl+G with the note's time, and rewriting the note.
    go_to(QString::fromStdString(elapsed_time(inside(frames[2]))));
    EXPECT_TRUE(shows(frames[2])) << "Ctrl+G";
    ui.notes().set_current_row(1);
    ui.notes().edit_note();
    EXPECT_TRUE(shows(frames[1])) << "Modifier la note";
    ui.editor()->close_draft();
    EXPECT_EQ(Journal(video).read()[1].seconds, inside(frames[1])) << "the mark is kept";
}

TEST_P(FrameExact, ASubRipCueStartsOnTheFrameOfItsLabel) {
    const std::int64_t frames[] = {7, 33};
    Journal journal(video);
    for (const std::int64_t frame : frames) {
        journal.save("Image " + std::to_string(frame), inside(frame));
    }
    ASSERT_NO_FATAL_FAILURE(open());
    const fs::path subtitles = folder / "clip.srt";
    write_file(subtitles, srt_bytes(ui.video_facts(), Journal(video).read()));
    // libmpv reads the cues itself, as any player would.
    player->command({QStringLiteral("sub-add"), QString::fromStdString(subtitles.string())});
    ui.notes_button()->click();
    for (int row = 0; row < 2; ++row) {
        const std::int64_t frame = frames[row];
        SCOPED_TRACE("frame " + std::to_string(frame));
        ui.jump_to_note(row);
        ASSERT_TRUE(shows(frame));
        EXPECT_EQ(player->get(QStringLiteral("sub-text")).value_or(QString()),
                  QString::fromStdString("Image " + std::to_string(frame)));
        // The frame before shows the cue before, which lasts until this one.
        ui.step(-1);
        ASSERT_TRUE(shows(frame - 1));
        EXPECT_EQ(player->get(QStringLiteral("sub-text")).value_or(QString()),
                  row == 0 ? QString() : QStringLiteral("Image 7"));
    }
}

TEST_P(FrameExact, TheHandleLandsOnTheFrameShownWhileItIsHeld) {
    ASSERT_NO_FATAL_FAILURE(open());
    for (const std::int64_t frame : {std::int64_t{10}, std::int64_t{41}, LAST - 1}) {
        SCOPED_TRACE("frame " + std::to_string(frame));
        const int value = static_cast<int>(std::lround(inside(frame) / ui.duration() * 100000));
        ASSERT_EQ(frame_of_position(ui.duration() * value / 100000, fps()),
                  static_cast<std::uint64_t>(frame));
        ui.transport().slider()->setSliderDown(true);
        ui.transport().slider()->setValue(value);
        const QString held = ui.clock()->text();
        EXPECT_EQ(held, label(frame));
        ui.transport().slider()->setSliderDown(false);
        EXPECT_TRUE(shows(frame));
        EXPECT_EQ(ui.clock()->text(), held);
    }
}

std::string param_name(const ::testing::TestParamInfo<Param>& info) {
    std::string rate = std::get<1>(info.param).name;
    for (char& c : rate) {
        if (c == ',') {
            c = '_';
        }
    }
    return container_name(std::get<0>(info.param)) + "_" + rate;
}

INSTANTIATE_TEST_SUITE_P(Clips, FrameExact,
                         ::testing::Combine(::testing::ValuesIn(GREY_CONTAINERS),
                                            ::testing::ValuesIn(GREY_RATES)),
                         param_name);

// A loop plays its frames over and over, the out frame included, at a quarter of
// the speed so that the poll draws every frame, with the sound playing.
class FrameExactLoop : public FrameExact {};

TEST_P(FrameExactLoop, PlaysFromTheInFrameToTheOutFrameUntilCleared) {
    constexpr std::int64_t IN = 20;
    constexpr std::int64_t OUT = 25;
    ASSERT_NO_FATAL_FAILURE(open());
    QWidget* keys = ui.play();
    go_to(QString::number(IN));
    ASSERT_TRUE(shows(IN));
    QTest::keyClick(keys, Qt::Key_I, Qt::AltModifier);
    go_to(QString::number(OUT));
    ASSERT_TRUE(shows(OUT));
    QTest::keyClick(keys, Qt::Key_O, Qt::AltModifier);
    EXPECT_EQ(ui.status()->text(), QStringLiteral("Boucle %1 – %2").arg(label(IN), label(OUT)));
    ASSERT_TRUE(ui.transport().slider()->band().has_value());

    // An out before the in is refused, and the loop stays.
    go_to(QString::number(IN - 1));
    ASSERT_TRUE(shows(IN - 1));
    QTest::keyClick(keys, Qt::Key_O, Qt::AltModifier);
    EXPECT_EQ(ui.status()->text(),
              QStringLiteral("Fin de boucle refusée : elle précède le début (%1).").arg(label(IN)));
    ASSERT_EQ(ui.session().loop_out(), std::optional(start_of(OUT)));

    // The picture's frame and the position's, each time a frame is drawn.
    struct Seen {
        int grey_frame;
        std::int64_t frame;
    };
    std::vector<Seen> seen;
    const auto record = [&] {
        const std::optional<double> position = ui.session().note_position();
        const int picture = grey_frame(shown_grey());
        if (position.has_value() && picture >= 0 &&
            (seen.empty() || seen.back().grey_frame != picture)) {
            seen.push_back({picture, std::llround(*position * fps())});
        }
    };
    const QMetaObject::Connection drawn =
        QObject::connect(&ui.session(), &PlaybackSession::frame_shown, record);
    go_to(QString::number(IN));
    ASSERT_TRUE(shows(IN));
    seen.clear();
    // Slower than the bar's slowest speed: each frame stays 400 ms or more, so
    // that a window drawing late on a loaded machine still draws every frame;
    // a frame it missed all the same (the loop's seek drops a frame not drawn
    // yet) shows as a return from the frame before the out frame, never as a
    // frame outside the loop.
    ui.session().set_speed(0.1);
    ui.play_pause();
    const auto returns = [&] {
        std::vector<int> from;
        for (std::size_t i = 1; i < seen.size(); ++i) {
            if (seen[i].grey_frame == IN % 16) {
                from.push_back(seen[i - 1].grey_frame);
            }
        }
        return from;
    };
    const bool looped = QTest::qWaitFor([&] { return returns().size() >= 3; }, 6 * FRAME_WAIT_MS);
    QObject::disconnect(drawn);
    ASSERT_TRUE(looped) << seen.size() << " frames drawn";
    for (std::size_t i = 0; i < seen.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_GE(seen[i].frame, IN);
        EXPECT_LE(seen[i].frame, OUT);
        EXPECT_GE(seen[i].grey_frame, IN % 16);
        EXPECT_LE(seen[i].grey_frame, OUT % 16);
    }
    // Back to the in frame from the out frame: the out frame is played.
    const std::vector<int> from = returns();
    EXPECT_GE(std::count(from.begin(), from.end(), OUT % 16), 2) << testing::PrintToString(from);
    for (const int frame : from) {
        EXPECT_TRUE(frame == OUT % 16 || frame == (OUT - 1) % 16) << frame;
    }

    // Cleared, playback goes on past the out frame.
    QTest::keyClick(keys, Qt::Key_L, Qt::AltModifier);
    EXPECT_EQ(ui.status()->text(), QStringLiteral("Boucle retirée."));
    EXPECT_FALSE(ui.transport().slider()->band().has_value());
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return ui.session().note_position().value_or(0) > start_of(OUT + 2); },
        4 * FRAME_WAIT_MS));
}

INSTANTIATE_TEST_SUITE_P(Clips, FrameExactLoop,
                         ::testing::Combine(::testing::Values(Container::Mp4, Container::Mkv,
                                                              Container::Mxf),
                                            ::testing::Values(GREY_RATES[1], GREY_RATES[2])),
                         param_name);

} // namespace
} // namespace ormel::test
