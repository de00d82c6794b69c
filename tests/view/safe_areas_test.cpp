#include "tests/view/backdrop.h"
#include "view/safe_areas.h"

#include <QColor>
#include <QImage>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <vector>

namespace ormel {
namespace {

TEST(SafeArea, CentredShareOfThePictureRoundedToThePixel) {
    struct Case {
        QRect picture;
        int percent;
        QRect area;
    };
    const Case cases[] = {
        // A whole HD frame: 67 and 38 pixels in (93 %), 96 and 54 (90 %).
        {{0, 0, 1920, 1080}, 93, {67, 38, 1786, 1004}},
        {{0, 0, 1920, 1080}, 90, {96, 54, 1728, 972}},
        {{0, 0, 1280, 720}, 93, {45, 25, 1190, 670}},
        {{0, 0, 1280, 720}, 90, {64, 36, 1152, 648}},
        // A pillarboxed picture: the margins are its own, from its own edges.
        {{49, 0, 1102, 620}, 93, {88, 22, 1024, 576}},
        {{49, 0, 1102, 620}, 90, {104, 31, 992, 558}},
        // A letterboxed one.
        {{0, 75, 800, 450}, 93, {28, 91, 744, 418}},
        // Exact halves go to the even pixel: 3.5 → 4, 10.5 → 10.
        {{0, 0, 100, 300}, 93, {4, 10, 92, 280}},
        // Nothing left to draw in.
        {{0, 0, 0, 0}, 93, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(safe_area(c.picture, c.percent), c.area)
            << c.picture.width() << "×" << c.picture.height() << " " << c.percent;
    }
}

// WCAG's relative luminance and contrast ratio.
double luminance(const QColor& colour) {
    const auto linear = [](double c) {
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF()) +
           0.0722 * linear(colour.blueF());
}

double contrast(const QColor& a, const QColor& b) {
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

struct Drawn {
    QImage image;
    QRect action;
    QRect graphics;
};

// The overlay over a picture of one colour, as the window shows it.
Drawn draw_over(const QColor& picture, QSize size) {
    QWidget parent;
    parent.resize(size + QSize(40, 20));
    fill_backdrop(parent, Qt::black);
    QWidget image_area(&parent);
    const QRect placed({20, 10}, size);
    image_area.setGeometry(placed);
    fill_backdrop(image_area, picture);
    SafeAreaOverlay overlay(&parent);
    overlay.set_picture(placed);
    EXPECT_EQ(overlay.geometry(), placed);
    const QRect whole({0, 0}, size);
    return {parent.grab().toImage().copy(placed), safe_area(whole, ACTION_SAFE_PERCENT),
            safe_area(whole, GRAPHICS_SAFE_PERCENT)};
}

// The line's pixels across the middle and down the middle of the picture, with
// the halo that keeps each readable over any picture.
TEST(SafeAreaOverlay, LinesOnTheAreasEdgesReadableOverAnyPicture) {
    const QColor action = SafeAreaOverlay::action_colour();
    const QColor graphics = SafeAreaOverlay::graphics_colour();
    for (const QColor& picture : {QColor(Qt::black), QColor(Qt::white), QColor(0x80, 0x80, 0x80),
                                  graphics, action, QColor(0xff, 0xd0, 0x00)}) {
        SCOPED_TRACE(picture.name().toStdString());
        const Drawn drawn = draw_over(picture, {1102, 620});
        const int row = drawn.image.height() / 2;
        const int column = drawn.image.width() / 2;
        std::vector<int> xs;
        std::vector<int> ys;
        for (int x = 0; x < drawn.image.width(); ++x) {
            const QColor seen = drawn.image.pixelColor(x, row);
            if (seen != picture && (seen == action || seen == graphics)) {
                xs.push_back(x);
            }
        }
        for (int y = 0; y < drawn.image.height(); ++y) {
            const QColor seen = drawn.image.pixelColor(column, y);
            if (seen != picture && (seen == action || seen == graphics)) {
                ys.push_back(y);
            }
        }
        const auto expect_lines = [&](const std::vector<int>& found, int a, int b, int c, int d) {
            std::vector<int> wanted = {a, b, c, d};
            // Over a picture of a line's own colour that line is its halo's.
            if (picture == action) {
                wanted = {b, c};
            } else if (picture == graphics) {
                wanted = {a, d};
            }
            EXPECT_EQ(found, wanted);
        };
        expect_lines(xs, drawn.action.left(), drawn.graphics.left(), drawn.graphics.right(),
                     drawn.action.right());
        expect_lines(ys, drawn.action.top(), drawn.graphics.top(), drawn.graphics.bottom(),
                     drawn.action.bottom());
        // Each line stands out from the halo on both of its sides.
        for (const QRect& area : {drawn.action, drawn.graphics}) {
            const QColor line = drawn.image.pixelColor(area.left(), row);
            for (const int x : {area.left() - 1, area.left() + 1}) {
                EXPECT_GE(contrast(line, drawn.image.pixelColor(x, row)), 4.5) << x;
            }
            for (const int y : {area.bottom() - 1, area.bottom() + 1}) {
                EXPECT_GE(contrast(line, drawn.image.pixelColor(column, y)), 4.5) << y;
            }
        }
        // Away from the lines the picture shows unchanged.
        EXPECT_EQ(drawn.image.pixelColor(column, row), picture);
        EXPECT_EQ(drawn.image.pixelColor(2, 2), picture);
    }
}

// The labels sit on the bottom lines, the action one at the left and the
// graphics one at the right, and only where the picture leaves them room.
TEST(SafeAreaOverlay, LabelsOnTheBottomLinesWhereTheyFit) {
    const QColor grey(0x80, 0x80, 0x80);
    const auto line_broken = [](const Drawn& drawn, const QRect& area, int from, int to) {
        for (int x = from; x < to; ++x) {
            const QColor seen = drawn.image.pixelColor(x, area.bottom());
            if (seen != SafeAreaOverlay::action_colour() &&
                seen != SafeAreaOverlay::graphics_colour()) {
                return true;
            }
        }
        return false;
    };
    const Drawn large = draw_over(grey, {1102, 620});
    EXPECT_TRUE(
        line_broken(large, large.action, large.action.left() + 24, large.action.left() + 48));
    EXPECT_TRUE(line_broken(large, large.graphics, large.graphics.right() - 48,
                            large.graphics.right() - 24));
    EXPECT_FALSE(line_broken(large, large.action, large.action.center().x() - 50,
                             large.action.center().x() + 50));

    const Drawn small = draw_over(grey, {200, 112});
    EXPECT_FALSE(line_broken(small, small.action, small.action.left(), small.action.right()));
    EXPECT_FALSE(line_broken(small, small.graphics, small.graphics.left(), small.graphics.right()));
}

TEST(SafeAreaOverlay, TakesNoMouseNorKeyboard) {
    SafeAreaOverlay overlay;
    EXPECT_TRUE(overlay.testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_EQ(overlay.focusPolicy(), Qt::NoFocus);
}

} // namespace
} // namespace ormel
