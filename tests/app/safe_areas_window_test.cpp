// The safe areas over the picture in the real window, over the system's libmpv:
// their lines where the picture itself lies at every size, their key and
// button, the choice kept, and clicks and keys left to what they did before.

#include "app/settings.h"
#include "engine/video_surface.h"
#include "tests/app/real_window.h"
#include "tests/support/clips.h"
#include "tests/support/test_support.h"
#include "view/audio_meter.h"
#include "view/compliance_bar.h"
#include "view/safe_areas.h"

#include <QApplication>
#include <QImage>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <vector>

namespace ormel::test {
namespace {

// A bound for a frame that does not come, not a speed target.
constexpr int FRAME_WAIT_MS = 10000;

// A flat grey 16:9 picture, so that its edges and the lines over it are plain.
QString grey_wide_clip() {
    const auto target = binary_dir() / "clips" / "grey-wide-640x360.mp4";
    if (!std::filesystem::exists(target)) {
        std::filesystem::create_directories(target.parent_path());
        make_clip(target, {"-f", "lavfi", "-i", "color=c=0x808080:size=640x360:rate=25:duration=2",
                           "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"});
    }
    return QString::fromStdString(target.string());
}

// Settings of the test's own, set before the window reads them.
struct OwnSettings {
    OwnSettings() {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                           QString::fromStdString(folder.path().string()));
    }
    TempDir folder;
};

// The widget each press is first delivered to.
class PressWatcher : public QObject {
public:
    PressWatcher() { QCoreApplication::instance()->installEventFilter(this); }
    ~PressWatcher() override { QCoreApplication::instance()->removeEventFilter(this); }
    QObject* first = nullptr;

protected:
    bool eventFilter(QObject* target, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonPress && target->isWidgetType() &&
            first == nullptr) {
            first = target;
        }
        return false;
    }
};

// What one row or column of a grab crosses: the lines' pixels, and the first
// and last pixel of the picture (lit, unlike the bars).
struct Trace {
    std::vector<int> lines;
    int first_lit = -1;
    int last_lit = -1;
};

Trace trace(const QImage& image, int at, bool across) {
    Trace found;
    const int length = across ? image.width() : image.height();
    for (int i = 0; i < length; ++i) {
        const QColor seen = across ? image.pixelColor(i, at) : image.pixelColor(at, i);
        if (seen == SafeAreaOverlay::action_colour() ||
            seen == SafeAreaOverlay::graphics_colour()) {
            found.lines.push_back(i);
        }
        if (seen.value() > 40) {
            found.first_lit = found.first_lit < 0 ? i : found.first_lit;
            found.last_lit = i;
        }
    }
    return found;
}

class SafeAreas : public OwnSettings, public RealWindowTest {
protected:
    void open_grey() {
        ASSERT_EQ(open_and_settle(grey_wide_clip()), Outcome::Ready);
        ASSERT_TRUE(shows_picture());
    }

    // The frame drawn again at the area's size, after a resize.
    void wait_for_frame_at_size() {
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return ui.video()->target_size() == ui.video()->size() && !ui.resize_pending(); },
            FRAME_WAIT_MS));
        QApplication::processEvents();
    }

    bool shown() const { return ui.safe_areas()->isVisible(); }

    // Where the lines and the picture lie in a grab of the video area.
    void expect_lines_on_picture() {
        wait_for_frame_at_size();
        ASSERT_TRUE(shown());
        const QImage image = ui.video()->grab().toImage();
        const QRect overlay = ui.safe_areas()->geometry();
        const QRect action = safe_area(overlay, ACTION_SAFE_PERCENT);
        const QRect graphics = safe_area(overlay, GRAPHICS_SAFE_PERCENT);
        // A row below the badge and the meter, a column clear of them and of the labels.
        const int row = overlay.top() + overlay.height() * 3 / 4;
        const int column = std::max(overlay.center().x(), ui.compliance()->geometry().right() + 10);
        ASSERT_LT(column, graphics.right() - 100);

        const Trace across = trace(image, row, true);
        const Trace down = trace(image, column, false);
        const std::vector<int>& xs = across.lines;
        const std::vector<int>& ys = down.lines;
        const int picture_left = across.first_lit;
        const int picture_right = across.last_lit;
        const int picture_top = down.first_lit;
        const int picture_bottom = down.last_lit;
        EXPECT_EQ(xs, (std::vector<int>{action.left(), graphics.left(), graphics.right(),
                                        action.right()}));
        EXPECT_EQ(ys, (std::vector<int>{action.top(), graphics.top(), graphics.bottom(),
                                        action.bottom()}));
        // The overlay is the picture that libmpv drew, its bars left out.
        EXPECT_NEAR(picture_left, overlay.left(), 1);
        EXPECT_NEAR(picture_right, overlay.right(), 1);
        EXPECT_NEAR(picture_top, overlay.top(), 1);
        EXPECT_NEAR(picture_bottom, overlay.bottom(), 1);
    }

    void press_safe_area_key(QWidget* receiver) {
        QTest::keyClick(receiver, Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
    }
};

TEST_F(SafeAreas, LinesLieOnThePictureAtEverySize) {
    ASSERT_NO_FATAL_FAILURE(open_grey());
    ui.safe_areas_button()->click();
    ui.meter_button()->click(); // the meter would hide the right-hand lines
    struct Size {
        const char* name;
        QSize window;
    };
    // Tall: bars above and below; wide: bars at the sides.
    for (const Size& size : {Size{"letterbox", {900, 900}}, Size{"pillarbox", {1500, 650}},
                             Size{"wide 16:9", {1366, 768}}}) {
        SCOPED_TRACE(size.name);
        window->resize(size.window);
        ASSERT_NO_FATAL_FAILURE(expect_lines_on_picture());
        const QSize area = ui.video()->size();
        const QRect overlay = ui.safe_areas()->geometry();
        if (std::string(size.name) == "letterbox") {
            EXPECT_EQ(overlay.width(), area.width());
            EXPECT_GT(overlay.top(), 0);
        } else if (std::string(size.name) == "pillarbox") {
            EXPECT_EQ(overlay.height(), area.height());
            EXPECT_GT(overlay.left(), 0);
        }
    }
    const QSize windowed = ui.video()->size();
    ui.toggle_fullscreen();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return window->isFullScreen() && ui.video()->size() != windowed; }, FRAME_WAIT_MS));
    SCOPED_TRACE("full screen");
    ASSERT_NO_FATAL_FAILURE(expect_lines_on_picture());
}

TEST_F(SafeAreas, KeyAndButtonToggleThemAndTheNextWindowKeepsTheChoice) {
    EXPECT_FALSE(stored_safe_areas()) << "hidden unless the reviewer shows them";
    EXPECT_FALSE(ui.safe_areas_button()->isChecked());
    EXPECT_EQ(ui.safe_areas_button()->toolTip(),
              QString::fromUtf8("Zones de sécurité (Ctrl+Maj+S)"));
    ASSERT_NO_FATAL_FAILURE(open_grey());
    EXPECT_FALSE(shown());

    // While playing: shown, and the video plays on, with no note.
    ui.play_pause();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !ui.session().paused(); }, FRAME_WAIT_MS));
    press_safe_area_key(ui.play());
    EXPECT_TRUE(shown());
    EXPECT_TRUE(ui.safe_areas_button()->isChecked());
    EXPECT_TRUE(stored_safe_areas());
    EXPECT_FALSE(ui.editor()->editing());
    EXPECT_FALSE(ui.session().paused());

    // The button hides them.
    ui.safe_areas_button()->click();
    EXPECT_FALSE(shown());
    EXPECT_FALSE(stored_safe_areas());

    // In the note editor the key types nothing into the note.
    ui.start_note(QStringLiteral("Titre trop bas"));
    ASSERT_TRUE(ui.editor()->editing());
    press_safe_area_key(ui.editor()->input());
    EXPECT_TRUE(shown());
    EXPECT_EQ(ui.editor()->input()->toPlainText(), QStringLiteral("Titre trop bas"));
    EXPECT_TRUE(ui.editor()->editing());
    // Ctrl+S alone is not the key; Shift+S is a capital letter for the note.
    QTest::keyClick(ui.editor()->input(), Qt::Key_S, Qt::ControlModifier);
    EXPECT_TRUE(shown());
    EXPECT_EQ(ui.editor()->input()->toPlainText(), QStringLiteral("Titre trop bas"));

    // The next window opens with them chosen, drawn once its video is ready.
    window.reset();
    window = std::make_unique<MainWindow>(*player, LoudnessStart{}, measure_last_frame);
    ui = WindowAccess(*window);
    window->show();
    EXPECT_TRUE(ui.safe_areas_button()->isChecked());
    EXPECT_FALSE(shown()) << "no video yet";
    EXPECT_EQ(open_and_settle(clip_file(Clip::Damaged)), Outcome::Failed);
    EXPECT_FALSE(shown()) << "a video that cannot be played";
    ASSERT_NO_FATAL_FAILURE(open_grey());
    EXPECT_TRUE(shown());
}

// Under the badge, the meter and the editor; a click on the picture goes where
// it went before, shown or not.
TEST_F(SafeAreas, UnderTheOtherOverlaysAndClicksPassThrough) {
    ASSERT_NO_FATAL_FAILURE(open_grey());
    ui.safe_areas_button()->click();
    ASSERT_TRUE(shown());
    const QObjectList& children = ui.video()->children();
    const auto order = [&](const QObject* child) {
        return std::find(children.begin(), children.end(), child) - children.begin();
    };
    EXPECT_LT(order(ui.safe_areas()), order(ui.meter()));
    EXPECT_LT(order(ui.safe_areas()), order(ui.compliance()));
    EXPECT_LT(order(ui.safe_areas()), order(ui.editor()));

    const QRect picture = ui.safe_areas()->geometry();
    // On a line and inside the areas, away from the badge and the meter.
    const QRect action = safe_area(picture, ACTION_SAFE_PERCENT);
    for (const QPoint& at : {QPoint(action.left(), picture.center().y()),
                             QPoint(picture.center().x(), picture.bottom() - 60)}) {
        for (const bool with_areas : {true, false}) {
            if (shown() != with_areas) {
                ui.safe_areas_button()->click();
            }
            const PressWatcher watcher;
            const QPoint in_window = ui.video()->mapTo(window.get(), at);
            QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, in_window);
            EXPECT_EQ(watcher.first, ui.video()) << at.x() << "," << at.y() << " " << with_areas;
        }
    }
}

} // namespace
} // namespace ormel::test
