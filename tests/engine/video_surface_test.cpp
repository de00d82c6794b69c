// The video area: the sizing rule, the image it renders into, the placeholder.
#include "engine/player.h"
#include "engine/video_surface.h"
#include "tests/engine/fake_mpv/fake_mpv_control.h"
#include "tests/support/test_support.h"

#include <QColor>
#include <QCoreApplication>
#include <QEvent>
#include <QImage>
#include <QPixmap>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>

namespace ormel {
namespace {

using test::TempDir;

struct SizingCase {
    QSize widget;
    qreal ratio;
    QSize device;
    QSize render;
    int image_width;
    int bytes_per_line;
};

void PrintTo(const SizingCase& c, std::ostream* out) {
    *out << c.widget.width() << "x" << c.widget.height() << " @" << c.ratio;
}

class SizingRule : public ::testing::TestWithParam<SizingCase> {};

TEST_P(SizingRule, GivesDeviceSizeRenderSizeAndImageLines) {
    const SizingCase& c = GetParam();
    EXPECT_EQ(device_size(c.widget, c.ratio), c.device);
    const QSize render = render_size(c.widget, c.ratio);
    EXPECT_EQ(render, c.render);
    EXPECT_LE(render.width(), MAX_RENDER_WIDTH);
    EXPECT_LE(render.height(), MAX_RENDER_HEIGHT);
    EXPECT_EQ(image_width(render.width()), c.image_width);
    const QImage image(image_width(render.width()), render.height(), QImage::Format_RGB32);
    EXPECT_EQ(image.bytesPerLine(), c.bytes_per_line);
    EXPECT_EQ(image.bytesPerLine() % 64, 0);
}

INSTANTIATE_TEST_SUITE_P(
    WorkedExamples, SizingRule,
    ::testing::Values(SizingCase{{1000, 600}, 1.0, {1000, 600}, {1000, 600}, 1008, 4032},
                      // 1054.5 goes to the even 1054, not to 1055.
                      SizingCase{{703, 450}, 1.5, {1054, 675}, {1054, 675}, 1056, 4224},
                      // 1581.25 and 878.75.
                      SizingCase{{1265, 703}, 1.25, {1581, 879}, {1581, 879}, 1584, 6336},
                      SizingCase{{1500, 900}, 1.5, {2250, 1350}, {1800, 1080}, 1808, 7232},
                      // Capped by the width: 781.395… lines.
                      SizingCase{{3440, 1400}, 1.0, {3440, 1400}, {1920, 781}, 1920, 7680},
                      // Capped by the height.
                      SizingCase{{1000, 2000}, 1.0, {1000, 2000}, {540, 1080}, 544, 2176},
                      SizingCase{{1920, 1080}, 2.0, {3840, 2160}, {1920, 1080}, 1920, 7680},
                      // A widget without area still renders one pixel, into an image 16 wide.
                      SizingCase{{0, 0}, 1.0, {1, 1}, {1, 1}, 16, 64},
                      SizingCase{{0, 500}, 2.0, {1, 1000}, {1, 1000}, 16, 64},
                      // 2.5 and 3.5 lines: ties go to the even neighbour both ways.
                      SizingCase{{5, 7}, 0.5, {2, 4}, {2, 4}, 16, 64}));

TEST(VideoSurfaceSizing, ImageWidthRoundsUpToSixteen) {
    for (const auto& [width, expected] :
         {std::pair{1, 16}, {15, 16}, {16, 16}, {17, 32}, {1919, 1920}, {1920, 1920}}) {
        EXPECT_EQ(image_width(width), expected) << width;
    }
}

QRgb pixel(const QImage& image, int x, int y) {
    return image.pixel(x, y) & 0xffffff;
}

QImage grab(VideoSurface& surface) {
    return surface.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// One allocation of image memory: its address, and the serial number that Qt gives
// each new image (the upper half of its cache key), since a new image may well
// land at the address that the previous one has just freed.
std::pair<const uchar*, qint64> allocation(const QImage& image) {
    return {image.constBits(), image.cacheKey() >> 32};
}

constexpr QRgb BACKGROUND = 0x080d13;
constexpr QRgb BADGE_FILL = 0x192e2a;
constexpr QRgb BADGE_OUTLINE = 0x426558;

// Colours of a rendered picture come through YUV, so they are compared loosely.
bool near(QRgb actual, QRgb expected, int tolerance = 12) {
    return std::abs(qRed(actual) - qRed(expected)) <= tolerance &&
           std::abs(qGreen(actual) - qGreen(expected)) <= tolerance &&
           std::abs(qBlue(actual) - qBlue(expected)) <= tolerance;
}

bool any_pixel_near(const QImage& image, const QRect& area, QRgb colour, int tolerance) {
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (near(pixel(image, x, y), colour, tolerance)) {
                return true;
            }
        }
    }
    return false;
}

TEST(VideoSurfacePlaceholder, StartsWithTheInvitationAndNoFrame) {
    VideoSurface surface;
    EXPECT_FALSE(surface.has_frame());
    EXPECT_TRUE(surface.image().isNull());
    EXPECT_EQ(surface.target_size(), QSize(0, 0));
    EXPECT_EQ(surface.placeholder(), QStringLiteral("Ouvrez une vidéo pour commencer"));
    EXPECT_EQ(surface.details(), QStringLiteral("MKV · MP4 · MXF · MOV et autres formats"));
    EXPECT_EQ(surface.minimumSize(), QSize(280, 280));
    EXPECT_TRUE(surface.testAttribute(Qt::WA_OpaquePaintEvent));
}

TEST(VideoSurfacePlaceholder, PaintsTheBadgeAtItsPlace) {
    VideoSurface surface;
    surface.resize(1000, 600);
    const QImage shot = grab(surface);
    ASSERT_EQ(shot.size(), QSize(1000, 600));

    // Background everywhere outside the badge and the texts.
    for (const QPoint p : {QPoint(0, 0), QPoint(999, 599), QPoint(10, 250), QPoint(500, 226),
                           QPoint(470, 250), QPoint(500, 200)}) {
        EXPECT_EQ(pixel(shot, p.x(), p.y()), BACKGROUND) << p.x() << "," << p.y();
    }
    // Badge (472, 228, 56, 46): outline on its top and left edges, fill inside,
    // clear of the rounded corners and of the triangle in its middle.
    // A one-pixel pen lines the right and bottom sides at left + 56 and top + 46.
    for (const QPoint p : {QPoint(500, 228), QPoint(472, 251), QPoint(490, 228), QPoint(528, 251),
                           QPoint(500, 274)}) {
        EXPECT_EQ(pixel(shot, p.x(), p.y()), BADGE_OUTLINE) << p.x() << "," << p.y();
    }
    EXPECT_EQ(pixel(shot, 529, 251), BACKGROUND);
    EXPECT_EQ(pixel(shot, 500, 275), BACKGROUND);
    for (const QPoint p : {QPoint(476, 240), QPoint(476, 262), QPoint(523, 240), QPoint(523, 262),
                           QPoint(500, 231), QPoint(500, 270)}) {
        EXPECT_EQ(pixel(shot, p.x(), p.y()), BADGE_FILL) << p.x() << "," << p.y();
    }
    // The triangle, the title and the details are drawn in their own colours.
    EXPECT_TRUE(any_pixel_near(shot, QRect(488, 236, 24, 30), 0x7de6be, 24));
    EXPECT_TRUE(any_pixel_near(shot, QRect(0, 287, 1000, 35), 0xdce7f2, 24));
    EXPECT_TRUE(any_pixel_near(shot, QRect(0, 325, 1000, 30), 0x9caec1, 24));
    EXPECT_FALSE(any_pixel_near(shot, QRect(0, 360, 1000, 240), 0x9caec1, 24));
}

TEST(VideoSurfacePlaceholder, ClearShowsTheNewTexts) {
    VideoSurface surface;
    surface.resize(1000, 600);
    const QImage before = grab(surface);
    surface.clear(QStringLiteral("Lecture impossible"), QStringLiteral("format non reconnu"));
    EXPECT_FALSE(surface.has_frame());
    EXPECT_EQ(surface.placeholder(), QStringLiteral("Lecture impossible"));
    EXPECT_EQ(surface.details(), QStringLiteral("format non reconnu"));
    const QImage after = grab(surface);
    EXPECT_NE(before.copy(0, 287, 1000, 35), after.copy(0, 287, 1000, 35));
    EXPECT_NE(before.copy(0, 325, 1000, 30), after.copy(0, 325, 1000, 30));
    EXPECT_EQ(before.copy(472, 228, 56, 46), after.copy(472, 228, 56, 46));
}

// ---------------------------------------------------------------------------
// With the real libmpv playing a generated clip.

// A clip of one solid colour, 4:3, so that a 1000 × 600 area gets black bars of
// 100 pixels left and right.
std::filesystem::path make_red_clip(const TempDir& dir) {
    const auto path = dir / "red.mkv";
    const auto result = test::run_ffmpeg({"-f", "lavfi", "-i", "color=c=red:s=320x240:r=25:d=2",
                                          "-c:v", "libx264", "-pix_fmt", "yuv420p", path.string()});
    if (result.status != 0) {
        throw std::runtime_error("ffmpeg: " + result.output);
    }
    return path;
}

class VideoSurfacePlaying : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new TempDir;
        clip_ = new std::filesystem::path(make_red_clip(*dir_));
    }
    static void TearDownTestSuite() {
        delete clip_;
        delete dir_;
    }

    void SetUp() override {
        // The installed libmpv, found by the player itself (the fake may have been selected).
        unsetenv("ORMEL_MPV_DLL");
        player_ = std::make_unique<Player>();
        surface_.resize(1000, 600);
    }

    // Opens the clip paused and waits until its first frame can be rendered.
    void open_clip() {
        player_->set("pause", "yes");
        player_->command({"loadfile", QString::fromStdString(clip_->string()), "replace"});
        bool loaded = false;
        bool ready = false;
        bool failed = false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!ready && !failed && std::chrono::steady_clock::now() < deadline) {
            player_->events([&](const PlayerEvent& e) {
                loaded = loaded || e.id == FILE_LOADED;
                ready = ready || (loaded && e.id == PLAYBACK_RESTART);
                failed = failed || (e.id == END_FILE && e.details && e.details->first == END_ERROR);
            });
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_FALSE(failed);
        ASSERT_TRUE(ready);
        while (!player_->frame_available() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    static TempDir* dir_;
    static std::filesystem::path* clip_;
    std::unique_ptr<Player> player_;
    VideoSurface surface_;
};

TempDir* VideoSurfacePlaying::dir_ = nullptr;
std::filesystem::path* VideoSurfacePlaying::clip_ = nullptr;

TEST_F(VideoSurfacePlaying, RendersTheFrameIntoTheImageAndPaintsIt) {
    ASSERT_NO_FATAL_FAILURE(open_clip());
    surface_.draw_frame(*player_);
    EXPECT_TRUE(surface_.has_frame());
    EXPECT_EQ(surface_.target_size(), QSize(1000, 600));
    EXPECT_EQ(surface_.image().size(), QSize(1008, 600));
    EXPECT_EQ(surface_.image().bytesPerLine(), 4032);
    EXPECT_EQ(surface_.image().format(), QImage::Format_RGB32);

    // bgr0 in memory is RGB32: the picture is red, the bars black.
    const QImage& image = surface_.image();
    EXPECT_TRUE(near(pixel(image, 500, 300), 0xff0000, 40)) << std::hex << pixel(image, 500, 300);
    EXPECT_EQ(pixel(image, 50, 300), 0x000000u);
    EXPECT_EQ(pixel(image, 950, 300), 0x000000u);

    // Only the rendered part is painted, one to one: the unpainted columns past
    // 1000 do not reach the widget's right edge.
    const QImage shot = grab(surface_);
    EXPECT_TRUE(near(pixel(shot, 500, 300), 0xff0000, 40));
    EXPECT_EQ(pixel(shot, 999, 300), 0x000000u);
    EXPECT_EQ(pixel(shot, 0, 0), 0x000000u);
}

TEST_F(VideoSurfacePlaying, ReusesTheImageUntilTheSizeChanges) {
    ASSERT_NO_FATAL_FAILURE(open_clip());
    surface_.draw_frame(*player_);
    const auto first = allocation(surface_.image());
    surface_.draw_frame(*player_);
    EXPECT_EQ(allocation(surface_.image()), first);

    // After a resize the old image is stretched until the next draw.
    surface_.resize(2000, 1200);
    EXPECT_EQ(allocation(surface_.image()), first);
    const QImage stretched = grab(surface_);
    EXPECT_TRUE(near(pixel(stretched, 1000, 600), 0xff0000, 40));
    EXPECT_EQ(pixel(stretched, 150, 600), 0x000000u);

    surface_.draw_frame(*player_);
    EXPECT_NE(allocation(surface_.image()), first);
    EXPECT_EQ(surface_.target_size(), QSize(1800, 1080));
    EXPECT_EQ(surface_.image().size(), QSize(1808, 1080));
    const auto second = allocation(surface_.image());
    surface_.draw_frame(*player_);
    EXPECT_EQ(allocation(surface_.image()), second);

    // Enlarged in the paint: the capped 1800 × 1080 frame fills 2000 × 1200.
    const QImage enlarged = grab(surface_);
    EXPECT_TRUE(near(pixel(enlarged, 1000, 600), 0xff0000, 40));
    EXPECT_EQ(pixel(enlarged, 150, 600), 0x000000u);
    EXPECT_EQ(pixel(enlarged, 1999, 1199), 0x000000u);
}

TEST_F(VideoSurfacePlaying, ClearKeepsTheImageForTheNextFrame) {
    ASSERT_NO_FATAL_FAILURE(open_clip());
    surface_.draw_frame(*player_);
    const auto bits = allocation(surface_.image());

    surface_.clear(QStringLiteral("Ouverture de la vidéo…"), QStringLiteral("red.mkv"));
    EXPECT_FALSE(surface_.has_frame());
    EXPECT_EQ(allocation(surface_.image()), bits);
    EXPECT_EQ(surface_.target_size(), QSize(1000, 600));
    const QImage placeholder = grab(surface_);
    EXPECT_EQ(pixel(placeholder, 10, 300), BACKGROUND);
    EXPECT_EQ(pixel(placeholder, 476, 240), BADGE_FILL);

    surface_.draw_frame(*player_);
    EXPECT_TRUE(surface_.has_frame());
    EXPECT_EQ(allocation(surface_.image()), bits);
    EXPECT_TRUE(near(pixel(grab(surface_), 500, 300), 0xff0000, 40));
}

// ---------------------------------------------------------------------------
// With the fake libmpv, which logs the render call and paints one colour.

constexpr QRgb FAKE_COLOUR = 0x336699;

// Counts the paint events that a widget receives.
class PaintCounter : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject* /*watched*/, QEvent* event) override {
        paints += event->type() == QEvent::Paint ? 1 : 0;
        return false;
    }
};

class VideoSurfaceFake : public ::testing::Test {
protected:
    void SetUp() override {
        fake_.reset();
        fake_.select();
        player_ = std::make_unique<Player>();
        fake_.clear_log();
        surface_.resize(1000, 600);
    }

    std::vector<std::string> render_call() {
        const auto lines = fake_.log("mpv_render_context_render\t");
        return lines.empty() ? std::vector<std::string>{} : test::FakeMpv::fields(lines.back());
    }

    test::FakeMpv fake_;
    std::unique_ptr<Player> player_;
    VideoSurface surface_;
};

struct RenderCase {
    QSize widget;
    int width; // rendered
    int height;
    int stride;
};

TEST_F(VideoSurfaceFake, RendersTheWholeRenderAreaAndPaintsItOverTheWidget) {
    for (const RenderCase& c :
         {RenderCase{{1000, 600}, 1000, 600, 4032}, RenderCase{{3440, 1400}, 1920, 781, 7680},
          RenderCase{{1000, 2000}, 540, 1080, 2176}, RenderCase{{280, 280}, 280, 280, 1152}}) {
        SCOPED_TRACE(std::to_string(c.widget.width()) + "x" + std::to_string(c.widget.height()));
        surface_.resize(c.widget);
        surface_.draw_frame(*player_);
        // Kinds SW_SIZE, SW_FORMAT, SW_STRIDE, SW_POINTER, BLOCK_FOR_TARGET_TIME (0).
        EXPECT_EQ(render_call(),
                  (std::vector<std::string>{"mpv_render_context_render", "17,18,19,20,12",
                                            std::to_string(c.width), std::to_string(c.height),
                                            std::to_string(c.stride), "bgr0", "0"}));
        EXPECT_EQ(surface_.target_size(), QSize(c.width, c.height));
        EXPECT_EQ(surface_.image().size(), QSize(image_width(c.width), c.height));
        const QImage& image = surface_.image();
        EXPECT_EQ(pixel(image, 0, 0), FAKE_COLOUR);
        EXPECT_EQ(pixel(image, c.width - 1, c.height - 1), FAKE_COLOUR);
        if (image.width() > c.width) {
            EXPECT_NE(pixel(image, c.width, 0), FAKE_COLOUR); // padding: not rendered
        }
        const QImage shot = grab(surface_);
        ASSERT_EQ(shot.size(), c.widget);
        for (const QPoint p : {QPoint(0, 0), QPoint(c.widget.width() - 1, c.widget.height() - 1),
                               QPoint(c.widget.width() / 2, c.widget.height() / 2)}) {
            EXPECT_EQ(pixel(shot, p.x(), p.y()), FAKE_COLOUR) << p.x() << "," << p.y();
        }
    }
}

// Run by CTest a second time with QT_SCALE_FACTOR=1.5: the picture is rendered in
// device pixels and still covers the widget.
TEST_F(VideoSurfaceFake, ScaledScreenRendersInDevicePixels) {
    if (surface_.devicePixelRatioF() == 1.0) {
        GTEST_SKIP() << "the screen is not scaled (QT_SCALE_FACTOR unset)";
    }
    ASSERT_EQ(surface_.devicePixelRatioF(), 1.5);
    for (const auto& [widget, rendered] : {std::pair{QSize(1000, 600), QSize(1500, 900)},
                                           std::pair{QSize(1400, 900), QSize(1680, 1080)}}) {
        SCOPED_TRACE(std::to_string(widget.width()) + "x" + std::to_string(widget.height()));
        surface_.resize(widget);
        surface_.draw_frame(*player_);
        EXPECT_EQ(surface_.target_size(), rendered);
        const std::vector<std::string> call = render_call();
        ASSERT_EQ(call.size(), 7u);
        EXPECT_EQ(call[2], std::to_string(rendered.width()));
        EXPECT_EQ(call[3], std::to_string(rendered.height()));
        const QImage shot = grab(surface_);
        for (const QPoint p : {QPoint(0, 0), QPoint(shot.width() - 1, shot.height() - 1)}) {
            EXPECT_EQ(pixel(shot, p.x(), p.y()), FAKE_COLOUR) << p.x() << "," << p.y();
        }
    }
}

TEST_F(VideoSurfaceFake, RenderAllocatesOnlyWhenTheSizeChanges) {
    surface_.draw_frame(*player_);
    const auto first = allocation(surface_.image());
    for (int i = 0; i < 3; ++i) {
        surface_.draw_frame(*player_);
        EXPECT_EQ(allocation(surface_.image()), first);
    }
    surface_.resize(1001, 600);
    surface_.draw_frame(*player_);
    EXPECT_NE(allocation(surface_.image()), first);
    EXPECT_EQ(surface_.target_size(), QSize(1001, 600));
    EXPECT_EQ(surface_.image().bytesPerLine(), 4032);
}

TEST_F(VideoSurfaceFake, FailedRenderWithoutFrameKeepsThePlaceholder) {
    fake_.script("error-text -20 rendu refusé\nrefuse render -20");
    try {
        surface_.draw_frame(*player_);
        FAIL() << "the refused render went unreported";
    } catch (const PlayerError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Image · rendu refusé"));
    }
    EXPECT_FALSE(surface_.has_frame());
    // The image was made for the new size before the render was tried.
    EXPECT_EQ(surface_.target_size(), QSize(1000, 600));
    EXPECT_EQ(surface_.image().size(), QSize(1008, 600));
    EXPECT_EQ(pixel(grab(surface_), 476, 240), BADGE_FILL);
}

TEST_F(VideoSurfaceFake, FailedRenderKeepsTheFrameAndAsksNoRepaint) {
    surface_.show();
    QCoreApplication::processEvents();
    PaintCounter counter;
    surface_.installEventFilter(&counter);

    surface_.draw_frame(*player_);
    QCoreApplication::processEvents();
    EXPECT_GE(counter.paints, 1);
    const auto bits = allocation(surface_.image());

    fake_.script("refuse render -20");
    counter.paints = 0;
    EXPECT_THROW(surface_.draw_frame(*player_), PlayerError);
    QCoreApplication::processEvents();
    EXPECT_EQ(counter.paints, 0);
    EXPECT_TRUE(surface_.has_frame());
    EXPECT_EQ(allocation(surface_.image()), bits);

    // The next render at the same size goes into the same image.
    fake_.script("allow render\ncolour 0x00ff00");
    surface_.draw_frame(*player_);
    EXPECT_TRUE(surface_.has_frame());
    EXPECT_EQ(allocation(surface_.image()), bits);
    EXPECT_EQ(pixel(grab(surface_), 500, 300), 0x00ff00u);
    surface_.removeEventFilter(&counter);
}

TEST_F(VideoSurfaceFake, ClearThenDrawAtTheSameSizeReusesTheImage) {
    surface_.draw_frame(*player_);
    const auto bits = allocation(surface_.image());
    surface_.clear(QStringLiteral("Ouverture de la vidéo…"), QStringLiteral("a.mxf"));
    EXPECT_FALSE(surface_.has_frame());
    EXPECT_EQ(allocation(surface_.image()), bits);
    EXPECT_EQ(pixel(grab(surface_), 476, 240), BADGE_FILL);
    surface_.draw_frame(*player_);
    EXPECT_TRUE(surface_.has_frame());
    EXPECT_EQ(allocation(surface_.image()), bits);
    EXPECT_EQ(fake_.count("mpv_render_context_render"), 2);
}

} // namespace
} // namespace ormel
