// The delivery checks in a shown window over the real libmpv: measured from the
// opening on for the chosen destination, the badge's row and its tooltip, the
// findings as marks on the timeline that a click and the keys go to, a clean
// clip, a new file, and the destination's menu with its setting.

#include "app/main_window.h"
#include "app/settings.h"
#include "journal/timecode.h"
#include "tests/app/real_window.h"
#include "tests/engine/loudness_signals.h"
#include "tests/support/contrast.h"
#include "tests/support/planted_clip.h"
#include "tests/support/test_support.h"
#include "view/compliance_bar.h"
#include "view/style.h"

#include <QAction>
#include <QApplication>
#include <QHelpEvent>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QSettings>
#include <QTest>
#include <QToolTip>
#include <algorithm>
#include <gtest/gtest.h>
#include <set>

namespace ormel::test {
namespace {

// A bound for a stuck measurement, not a speed target (the sanitizers' build is slow).
constexpr int CHECKS_WAIT_MS = 240000;

// The elapsed clock's label of a frame at 25 fps.
QString label_25(long long frame) {
    return QString::fromStdString(frame_label(static_cast<std::uint64_t>(frame), 25, false));
}

class DeliveryWindow : public RealWindowTest {
protected:
    static void SetUpTestSuite() {
        // The real look: the marks are judged against the theme's groove.
        QApplication::setStyle(QStringLiteral("Fusion"));
        qApp->setStyleSheet(STYLE);
        folder_ = new TempDir;
        make_lavfi_clip(planted_path(), PLANTED_PICTURE, PLANTED_SOUND);
        // The same clip declaring its own start timecode.
        const CommandResult tagged = run_command(
            {"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", planted_path().string(), "-c", "copy",
             "-metadata", "timecode=01:00:00:00", timecoded_path().string()});
        ASSERT_EQ(tagged.status, 0) << tagged.output;
        // A clean picture with a tone at −23,5 LUFS, within every destination's loudness.
        make_lavfi_clip(clean_path(), "testsrc2=size=320x180:rate=25:duration=6",
                        "aevalsrc='" + sine_sequence({{-23.5, 6}}) + "':s=48000:c=stereo:d=6");
    }
    static void TearDownTestSuite() {
        qApp->setStyleSheet({});
        delete folder_;
        folder_ = nullptr;
    }
    static std::filesystem::path planted_path() { return folder_->path() / "planted.mkv"; }
    static std::filesystem::path clean_path() { return folder_->path() / "clean.mkv"; }
    static std::filesystem::path timecoded_path() { return folder_->path() / "planted-tc.mkv"; }
    static QString planted() { return QString::fromStdString(planted_path().string()); }
    static QString clean() { return QString::fromStdString(clean_path().string()); }

    DeliveryWindow() {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                           QString::fromStdString((settings_folder.path() / "config").string()));
        rebuild();
    }

    // A window that measures as start-up makes it.
    void rebuild() {
        window.reset();
        window = std::make_unique<MainWindow>(*player, measure_loudness, measure_last_frame,
                                              measure_checks);
        ui = WindowAccess(*window);
        window->resize(1300, 800);
        window->show();
    }

    QLabel* row() const { return ui.compliance()->checks; }
    Timeline* timeline() const { return ui.transport().slider(); }

    // Waits until the checks' row has a verdict.
    bool checked() {
        return QTest::qWaitFor(
            [&] {
                return ui.session().ready() && !row()->isHidden() &&
                       !row()->text().endsWith(QStringLiteral("Mesure…"));
            },
            CHECKS_WAIT_MS);
    }

    // The findings that lie on the timeline, as the session judges them.
    std::vector<DeliveryFinding> placed_findings() const {
        std::vector<DeliveryFinding> placed;
        for (const DeliveryFinding& finding : ui.session().delivery_report().findings) {
            if (finding.first_frame.has_value()) {
                placed.push_back(finding);
            }
        }
        return placed;
    }

    // The middle of a mark, on the groove's centre line.
    QPoint mark_point(std::size_t index) const {
        const auto [left, right] = timeline()->finding_span_x(timeline()->findings().at(index));
        return {(left + right) / 2, timeline()->groove_rect().center().y()};
    }

    bool clock_reads(const QString& label) {
        return QTest::qWaitFor([&] { return ui.clock()->text() == label; }, LOAD_WAIT_MS);
    }

    void press(int key, Qt::KeyboardModifiers modifiers) {
        QTest::keyClick(ui.video(), static_cast<Qt::Key>(key), modifiers);
    }

    static inline TempDir* folder_ = nullptr;
    TempDir settings_folder;
};

TEST_F(DeliveryWindow, PlantedFaultsAreMarkedWhereTheyLieAndTheBadgeCountsThem) {
    ASSERT_EQ(open_and_settle(planted()), Outcome::Ready);
    ASSERT_TRUE(checked()) << row()->text().toStdString();
    const std::vector<DeliveryFinding> placed = placed_findings();
    const DeliveryReport report = ui.session().delivery_report();

    // The box at Y = 250 over 6 % of the picture, frames 150–199, and the
    // flashes at 5 Hz from frame 300 are among them; the tolerated box and the
    // flashes at 2 Hz are not.
    const auto levels = std::find_if(placed.begin(), placed.end(), [](const DeliveryFinding& f) {
        return f.kind == CheckKind::VideoLevels;
    });
    ASSERT_NE(levels, placed.end()) << row()->toolTip().toStdString();
    EXPECT_EQ(*levels->first_frame, 150);
    EXPECT_EQ(*levels->last_frame, 199);
    EXPECT_EQ(
        std::count_if(placed.begin(), placed.end(),
                      [](const DeliveryFinding& f) { return f.kind == CheckKind::VideoLevels; }),
        1);
    EXPECT_TRUE(std::any_of(placed.begin(), placed.end(), [](const DeliveryFinding& f) {
        return f.kind == CheckKind::Flashes && std::abs(*f.first_frame - 300) <= 1;
    }));
    EXPECT_FALSE(std::any_of(placed.begin(), placed.end(), [](const DeliveryFinding& f) {
        return *f.first_frame >= 370 && *f.first_frame < 430;
    }));

    // One mark a finding, over its frames: the first one's start to the last one's end.
    ASSERT_EQ(timeline()->findings().size(), placed.size());
    for (std::size_t i = 0; i < placed.size(); ++i) {
        const TimelineFinding& mark = timeline()->findings()[i];
        EXPECT_EQ(mark.first, ui.transport().slider_value(*placed[i].first_frame / 25.0));
        EXPECT_EQ(mark.last, ui.transport().slider_value((*placed[i].last_frame + 1) / 25.0));
        const auto [left, right] = timeline()->finding_span_x(mark);
        EXPECT_GE(right - left + 1, 4); // a few pixels wide at least
    }
    const TimelineFinding& levels_mark =
        timeline()->findings()[static_cast<std::size_t>(levels - placed.begin())];
    EXPECT_TRUE(levels_mark.tip.startsWith(
        QStringLiteral("00:00:06:00–00:00:07:24 · Niveaux vidéo · Y 250 sur ")))
        << levels_mark.tip.toStdString();
    EXPECT_TRUE(levels_mark.tip.endsWith(QStringLiteral(" % de l’image")));
    // The pointer resting on the mark shows it.
    const QPoint over = mark_point(static_cast<std::size_t>(levels - placed.begin()));
    QHelpEvent help(QEvent::ToolTip, over, timeline()->mapToGlobal(over));
    QApplication::sendEvent(timeline(), &help);
    EXPECT_EQ(QToolTip::text(), literal_tooltip(levels_mark.tip));
    QToolTip::hideText();

    // The badge counts every finding of the destination, in the failing colour,
    // and its tooltip names each failing check at its first finding.
    EXPECT_EQ(row()->text(), QStringLiteral("Contrôles · %1 constats").arg(report.findings.size()));
    EXPECT_EQ(row()->styleSheet(), QStringLiteral("color: #ff9d9a;"));
    const QStringList tip = row()->toolTip().split(QLatin1Char('\n'));
    EXPECT_TRUE(tip.contains(QStringLiteral("Niveaux vidéo · 00:00:06:00–00:00:07:24")))
        << row()->toolTip().toStdString();
    EXPECT_TRUE(std::any_of(tip.begin(), tip.end(), [](const QString& line) {
        return line.startsWith(QStringLiteral("Flashs · 00:00:1"));
    })) << row()->toolTip().toStdString();
    EXPECT_TRUE(tip.contains(
        QStringLiteral("Destination : Publicité TV France · Cliquez pour en choisir une autre")));
    // The badge has grown to its new line and still sits inside the picture.
    EXPECT_EQ(ui.compliance()->size(), ui.compliance()->sizeHint());
    EXPECT_TRUE(ui.video()->rect().contains(ui.compliance()->geometry()));
    // Findings are never written into the journal.
    EXPECT_FALSE(std::filesystem::exists(ui.journal()->path()));
}

// A file that declares its own timecode: the marks and the badge count as the
// clock counts, and follow it when it changes its counting.
TEST_F(DeliveryWindow, FindingsCountAsTheClockCounts) {
    ASSERT_EQ(open_and_settle(QString::fromStdString(timecoded_path().string())), Outcome::Ready);
    ASSERT_TRUE(checked()) << row()->text().toStdString();
    ASSERT_TRUE(ui.session().source_start().has_value());
    const auto levels_tip = [&] {
        for (const TimelineFinding& mark : timeline()->findings()) {
            if (mark.tip.contains(QStringLiteral("Niveaux vidéo"))) {
                return mark.tip;
            }
        }
        return QString();
    };
    const struct {
        const char* span;
    } countings[] = {
        {"00:00:06:00–00:00:07:24"}, {"01:00:06:00–01:00:07:24"}, {"00:00:06:00–00:00:07:24"}};
    for (std::size_t i = 0; i < std::size(countings); ++i) {
        SCOPED_TRACE(i);
        if (i > 0) {
            ui.toggle_source_clock();
        }
        const QString span = QString::fromUtf8(countings[i].span);
        EXPECT_TRUE(levels_tip().startsWith(span + QStringLiteral(" · Niveaux vidéo")))
            << levels_tip().toStdString();
        EXPECT_TRUE(row()
                        ->toolTip()
                        .split(QLatin1Char('\n'))
                        .contains(QStringLiteral("Niveaux vidéo · ") + span))
            << row()->toolTip().toStdString();
    }
}

TEST_F(DeliveryWindow, AClickOnAMarkAndTheKeysGoToEachFirstFrame) {
    ASSERT_EQ(open_and_settle(planted()), Outcome::Ready);
    ASSERT_TRUE(checked());
    const std::vector<DeliveryFinding> placed = placed_findings();
    ASSERT_GE(placed.size(), 2U);

    // Marks lie over one another (black and silence at the head): the click
    // goes to the narrowest one under the pointer.
    std::set<long long> reached;
    for (std::size_t i = 0; i < placed.size(); ++i) {
        const QPoint at = mark_point(i);
        const std::optional<std::size_t> under = timeline()->finding_at(at.x());
        ASSERT_TRUE(under.has_value());
        const long long first = *placed[*under].first_frame;
        QTest::mouseClick(timeline(), Qt::LeftButton, {}, at);
        EXPECT_TRUE(clock_reads(label_25(first))) << ui.clock()->text().toStdString();
        reached.insert(first);
    }
    EXPECT_GE(reached.size(), 2U);

    // The picture is the box's frame: the box at Y = 250 is white on the screen.
    const auto levels = std::find_if(placed.begin(), placed.end(), [](const DeliveryFinding& f) {
        return f.kind == CheckKind::VideoLevels;
    });
    ASSERT_NE(levels, placed.end());
    QTest::mouseClick(timeline(), Qt::LeftButton, {},
                      mark_point(static_cast<std::size_t>(levels - placed.begin())));
    ASSERT_TRUE(clock_reads(label_25(150)));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const QImage& image = ui.video()->image();
            // The box's centre, (75, 63) of the 320 × 180 picture.
            return !image.isNull() &&
                   QColor(image.pixel(image.width() * 75 / 320, image.height() * 63 / 180))
                           .lightness() > 240;
        },
        LOAD_WAIT_MS));

    // Ctrl+Shift+Down from the start goes through every first frame after the
    // one shown, Ctrl+Shift+Up back through them.
    std::set<long long> starts;
    for (const DeliveryFinding& finding : placed) {
        starts.insert(*finding.first_frame);
    }
    press(Qt::Key_Home, Qt::NoModifier);
    ASSERT_TRUE(clock_reads(label_25(0)));
    const std::vector<long long> ahead(starts.upper_bound(0), starts.end());
    for (const long long first : ahead) {
        press(Qt::Key_Down, Qt::ControlModifier | Qt::ShiftModifier);
        EXPECT_TRUE(clock_reads(label_25(first))) << ui.clock()->text().toStdString();
    }
    press(Qt::Key_Down, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(ui.status()->text(), QStringLiteral("Aucun constat après cette position."));
    for (auto first = ahead.rbegin() + 1; first != ahead.rend(); ++first) {
        press(Qt::Key_Up, Qt::ControlModifier | Qt::ShiftModifier);
        EXPECT_TRUE(clock_reads(label_25(*first))) << ui.clock()->text().toStdString();
    }
    // No key of these starts a note.
    EXPECT_FALSE(ui.editor()->editing());
}

TEST_F(DeliveryWindow, MarksStandOutOnBothPartsOfTheGroove) {
    ASSERT_EQ(open_and_settle(planted()), Outcome::Ready);
    ASSERT_TRUE(checked());
    const std::vector<DeliveryFinding> placed = placed_findings();
    // Played up to 10 s: the levels' mark (6–8 s) lies on the played part, the
    // flashes' (from 12 s) on the unplayed part.
    ui.session().seek_to(10);
    ASSERT_TRUE(clock_reads(label_25(250)));
    const int row_y = timeline()->groove_rect().center().y();
    const QImage image = timeline()->grab().toImage();
    const qreal ratio = image.devicePixelRatio();
    const auto pixel = [&](int x) {
        return image.pixelColor(qRound(x * ratio), qRound(row_y * ratio));
    };
    struct Seen {
        const char* where;
        CheckKind kind;
        long long near_frame;
    };
    const Seen cases[] = {{"played groove", CheckKind::VideoLevels, 150},
                          {"unplayed groove", CheckKind::Flashes, 300}};
    for (const Seen& seen : cases) {
        SCOPED_TRACE(seen.where);
        const auto found =
            std::find_if(placed.begin(), placed.end(), [&](const DeliveryFinding& f) {
                return f.kind == seen.kind && std::abs(*f.first_frame - seen.near_frame) <= 1;
            });
        ASSERT_NE(found, placed.end());
        const auto [left, right] = timeline()->finding_span_x(
            timeline()->findings()[static_cast<std::size_t>(found - placed.begin())]);
        const QColor mark = pixel((left + right) / 2);
        const QColor ground = pixel(right + 6);
        EXPECT_GE(contrast(mark, ground), 3.0)
            << mark.name().toStdString() << " on " << ground.name().toStdString();
        // Unlike the notes' ticks and the loop's band.
        for (const QColor& other : {marker_colour(), marker_on_accent_colour(), loop_band_colour(),
                                    loop_band_on_accent_colour()}) {
            EXPECT_NE(mark.rgb(), other.rgb());
        }
    }
}

TEST_F(DeliveryWindow, ACleanClipConformsWithoutMarksAndANewFileClearsThem) {
    ASSERT_EQ(open_and_settle(planted()), Outcome::Ready);
    ASSERT_TRUE(checked());
    ASSERT_FALSE(timeline()->findings().empty());

    // A destination that asks nothing of the clip's size and timecode, so
    // that only the measured checks judge it.
    ui.session().set_destination(*destination_named(QStringLiteral("ebu")));
    ui.open_video(clean());
    // The last file's marks go at once, before the new one is ready.
    EXPECT_TRUE(timeline()->findings().empty());
    ASSERT_EQ(settle(), Outcome::Ready);
    ASSERT_TRUE(checked()) << row()->text().toStdString();
    EXPECT_EQ(row()->text(), QStringLiteral("Contrôles · conforme"))
        << row()->toolTip().toStdString();
    EXPECT_EQ(row()->styleSheet(), QStringLiteral("color: #83eac1;"));
    EXPECT_TRUE(timeline()->findings().empty());
    press(Qt::Key_Down, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(ui.status()->text(), QStringLiteral("Aucun constat sur la durée de la vidéo."));
}

TEST_F(DeliveryWindow, TheDestinationMeasuresAgainAndIsKept) {
    ASSERT_EQ(open_and_settle(planted()), Outcome::Ready);
    ASSERT_TRUE(checked());
    QAction* ebu = nullptr;
    for (QAction* action : ui.compliance()->destinations_menu()->actions()) {
        if (action->data().toString() == QStringLiteral("ebu")) {
            ebu = action;
        }
    }
    ASSERT_NE(ebu, nullptr);
    ebu->trigger();
    // Measured again with its thresholds: the row says so and the marks wait.
    EXPECT_EQ(row()->text(), QStringLiteral("Contrôles · Mesure…"));
    EXPECT_EQ(row()->styleSheet(), QStringLiteral("color: #a3b1c2;"));
    EXPECT_TRUE(timeline()->findings().empty());
    EXPECT_EQ(ui.session().destination().key, QStringLiteral("ebu"));
    EXPECT_EQ(stored_destination(), QStringLiteral("ebu"));
    ASSERT_TRUE(checked());
    EXPECT_TRUE(row()
                    ->toolTip()
                    .split(QLatin1Char('\n'))
                    .contains(QStringLiteral(
                        "Destination : EBU (R128, R103) · Cliquez pour en choisir une autre")));
    EXPECT_FALSE(timeline()->findings().empty());

    // The next session starts with it.
    rebuild();
    EXPECT_EQ(ui.session().destination().key, QStringLiteral("ebu"));
    for (QAction* action : ui.compliance()->destinations_menu()->actions()) {
        if (action->isCheckable()) {
            EXPECT_EQ(action->isChecked(), action->data().toString() == QStringLiteral("ebu"));
        }
    }
}

} // namespace
} // namespace ormel::test
