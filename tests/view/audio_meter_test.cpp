#include "tests/view/backdrop.h"
#include "view/audio_meter.h"

#include <QApplication>
#include <QColor>
#include <QEvent>
#include <QImage>
#include <QPalette>
#include <QTest>
#include <QWidget>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <optional>
#include <vector>

namespace ormel {
namespace {

constexpr double INF = std::numeric_limits<double>::infinity();

const QColor TRACK(0x22, 0x30, 0x3b);
const QColor GREEN(0x60, 0xd8, 0xa6);
const QColor YELLOW(0xf1, 0xc5, 0x68);
const QColor RED(0xfb, 0x79, 0x76);
const QColor PICTURE(0xff, 0x00, 0xff); // what shows through the meter
const int LEFT_X = 46;
const int RIGHT_X = 78;

TEST(MeterRow, RoundsHalvesToEven) {
    const std::vector<std::pair<double, int>> rows = {
        {0, 33},    {-6, 47},   {-10, 56},  {-12, 61}, {-18, 75},   {-24, 89},   {-30, 104},
        {-36, 118}, {-48, 146}, {-60, 174}, {-3, 40},  {-20.5, 81}, {-0.04, 33},
    };
    for (const auto& [db, row] : rows) {
        EXPECT_EQ(meter_row(db), row) << db;
    }
}

TEST(MeterValueText, OneDecimalWithPointAndHyphen) {
    const std::vector<std::pair<std::optional<double>, QString>> texts = {
        {0.0, QStringLiteral("0.0")},
        {1.5, QStringLiteral("1.5")},
        {-3.0, QStringLiteral("-3.0")},
        {-10.0, QStringLiteral("-10.0")},
        {-20.5, QStringLiteral("-20.5")},
        {-60.0, QStringLiteral("-60.0")},
        {-72.4, QStringLiteral("-72.4")},
        {-0.04, QStringLiteral("-0.0")},
        // Rounded from the exact binary value; only exact ties go to the even digit.
        {0.25, QStringLiteral("0.2")},
        {0.75, QStringLiteral("0.8")},
        {-0.05, QStringLiteral("-0.1")}, // just below -0.05
        {0.35, QStringLiteral("0.3")},   // just below 0.35
        {-120.96, QStringLiteral("-121.0")},
        {std::nullopt, QString(QChar(0x2014))},
        {-INF, QString(QChar(0x2212)) + QChar(0x221E)},
    };
    for (const auto& [level, text] : texts) {
        EXPECT_EQ(meter_value_text(level), text) << level.value_or(999);
    }
}

TEST(AudioMeter, Construction) {
    QWidget picture;
    AudioMeter meter(&picture);
    EXPECT_EQ(meter.parentWidget(), &picture);
    EXPECT_EQ(meter.size(), QSize(112, 221));
    EXPECT_EQ(meter.minimumSize(), QSize(112, 221));
    EXPECT_EQ(meter.maximumSize(), QSize(112, 221));
    EXPECT_TRUE(meter.testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_FALSE(meter.autoFillBackground());
    EXPECT_EQ(meter.toolTip(), QStringLiteral("Crêtes stéréo dBFS avant le volume de sortie"));
    EXPECT_FALSE(meter.levels.first.has_value());
    EXPECT_FALSE(meter.levels.second.has_value());
    EXPECT_EQ(meter.holds[0], -60.0);
    EXPECT_EQ(meter.holds[1], -60.0);
    EXPECT_EQ(meter.expires[0], 0.0);
    EXPECT_EQ(meter.expires[1], 0.0);
}

TEST(AudioMeter, DefaultClockIsMonotonicSeconds) {
    const double first = steady_seconds();
    const double second = steady_seconds();
    EXPECT_GE(second, first);
    QWidget picture;
    AudioMeter meter(&picture);
    meter.sample({-10.0, std::nullopt});
    // The expiry is 0.8 s after a reading of the same clock.
    EXPECT_GE(meter.expires[0], first + 0.8);
    EXPECT_LE(meter.expires[0], steady_seconds() + 0.8);
}

// A meter on a picture of a known colour, with a clock the test moves by hand.
class MeterTest : public testing::Test {
protected:
    MeterTest()
        : meter(&picture, [this] {
              ++clock_reads;
              return now;
          }) {
        picture.resize(112, 221);
        fill_backdrop(picture, PICTURE);
    }

    void sample_at(double time, std::optional<double> left, std::optional<double> right) {
        now = time;
        meter.sample({left, right});
    }

    QImage image() { return picture.grab().toImage().convertToFormat(QImage::Format_RGB32); }

    double now = 100.0;
    int clock_reads = 0;
    QWidget picture;
    AudioMeter meter;
};

// The colour a bar should have at `row`, given the row its level reaches.
QColor expected_bar(int row, std::optional<int> level_row) {
    if (!level_row || row < *level_row) {
        return TRACK;
    }
    return row >= 75 ? GREEN : row >= 47 ? YELLOW : RED;
}

// No pixel of the bar (all 15 columns) differs from the expected colour, rows 34 to 173.
void expect_bar(const QImage& image, int x, std::optional<int> level_row,
                std::optional<int> skip_row = std::nullopt) {
    for (int row = 34; row < 174; ++row) {
        if (skip_row && (row == *skip_row - 1 || row == *skip_row)) {
            continue;
        }
        for (int column = x; column < x + 15; ++column) {
            ASSERT_EQ(QColor(image.pixel(column, row)), expected_bar(row, level_row))
                << "column " << column << " row " << row;
        }
    }
}

// A hold line is one pixel straddling its row: rows row - 1 and row are lit
// (each half covered), across the bar and one column to its left.
bool hold_line_at(const QImage& image, int x, int row) {
    const auto lightness = [&](int column, int y) {
        return QColor(image.pixel(column, y)).lightness();
    };
    for (int column : {x - 1, x + 7, x + 14}) {
        if (lightness(column, row - 1) < lightness(column, row - 2) + 20 ||
            lightness(column, row) < lightness(column, row + 1) + 20) {
            return false;
        }
    }
    return true;
}

// A spot of the frame's fill with nothing drawn on it.
QRgb frame_fill(const QImage& image) {
    return image.pixel(24, 100);
}

// Pixels that differ from the frame's fill inside `rect`.
int ink(const QImage& image, const QRect& rect) {
    const QRgb fill = frame_fill(image);
    int count = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        for (int x = rect.left(); x <= rect.right(); ++x) {
            count += image.pixel(x, y) != fill ? 1 : 0;
        }
    }
    return count;
}

QImage crop(const QImage& image, const QRect& rect) {
    return image.copy(rect);
}

const QRect LEFT_VALUE(37, 196, 33, 15);
const QRect RIGHT_VALUE(69, 196, 33, 15);

TEST_F(MeterTest, FreshMeterShowsEmptyTracksAndDashes) {
    const QImage shot = image();
    expect_bar(shot, LEFT_X, std::nullopt);
    expect_bar(shot, RIGHT_X, std::nullopt);
    EXPECT_EQ(QColor(shot.pixel(LEFT_X + 7, 33)), TRACK);
    // Letters and value texts are drawn in their boxes.
    EXPECT_GT(ink(shot, QRect(39, 179, 29, 14)), 0);
    EXPECT_GT(ink(shot, QRect(71, 179, 29, 14)), 0);
    EXPECT_GT(ink(shot, LEFT_VALUE), 0);
    EXPECT_GT(ink(shot, RIGHT_VALUE), 0);
    EXPECT_EQ(crop(shot, LEFT_VALUE), crop(shot, RIGHT_VALUE)); // both "—"
}

TEST_F(MeterTest, PictureShowsAroundAndThroughTheFrame) {
    const QImage shot = image();
    // Outside the rounded corners, the picture itself.
    EXPECT_EQ(QColor(shot.pixel(0, 0)), PICTURE);
    EXPECT_EQ(QColor(shot.pixel(111, 220)), PICTURE);
    // The frame's fill is (9, 15, 22) at alpha 224 over the picture.
    const QColor fill(frame_fill(shot));
    const auto blend = [](int over, int under) {
        return (over * 224 + under * 31) / 255;
    };
    EXPECT_NEAR(fill.red(), blend(9, 255), 2);
    EXPECT_NEAR(fill.green(), blend(15, 0), 2);
    EXPECT_NEAR(fill.blue(), blend(22, 255), 2);
}

TEST_F(MeterTest, BarsFillFromTheLevelDown) {
    struct Case {
        std::optional<double> level;
        std::optional<int> first_row; // first coloured row; absent for an empty track
    };
    const std::vector<Case> cases = {
        {0.0, 33},
        {1.5, 33},
        {-3.0, 40},
        {-0.04, 33},
        {-10.0, 56},
        {-20.5, 81},
        {-30.0, 104},
        {-18.0, 75},
        {-6.0, 47},
        {-59.0, 172},
        {-60.0, std::nullopt},
        {-72.4, std::nullopt},
        {-INF, std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(meter_value_text(c.level).toStdString());
        // A 0 dB hold keeps the hold line above row 34, clear of the rows checked.
        sample_at(100.0, 0.0, 0.0);
        sample_at(100.1, c.level, c.level);
        const QImage shot = image();
        expect_bar(shot, LEFT_X, c.first_row);
        expect_bar(shot, RIGHT_X, c.first_row);
    }
}

TEST_F(MeterTest, SampleShowsBandsHoldsAndTexts) {
    sample_at(100.0, -3.0, -20.5);
    const QImage shot = image();
    expect_bar(shot, LEFT_X, 40, 40);
    expect_bar(shot, RIGHT_X, 81, 81);
    EXPECT_TRUE(hold_line_at(shot, LEFT_X, 40));
    EXPECT_TRUE(hold_line_at(shot, RIGHT_X, 81));
    EXPECT_EQ(QColor(shot.pixel(LEFT_X + 7, 41)), RED);
    EXPECT_EQ(QColor(shot.pixel(LEFT_X + 7, 38)), TRACK);
    EXPECT_EQ(QColor(shot.pixel(RIGHT_X + 7, 82)), GREEN);
    EXPECT_EQ(QColor(shot.pixel(RIGHT_X + 7, 79)), TRACK);

    // Different texts in the two value boxes.
    EXPECT_NE(crop(shot, LEFT_VALUE), crop(shot, RIGHT_VALUE));
    EXPECT_GT(ink(shot, LEFT_VALUE), 0);
    EXPECT_GT(ink(shot, RIGHT_VALUE), 0);
}

// Columns of the value row that hold ink, left to right.
std::vector<int> inked_columns(const QImage& image) {
    const QRgb fill = frame_fill(image);
    std::vector<int> columns;
    for (int x = LEFT_VALUE.left(); x <= RIGHT_VALUE.right(); ++x) {
        for (int y = LEFT_VALUE.top(); y <= LEFT_VALUE.bottom(); ++y) {
            if (image.pixel(x, y) != fill) {
                columns.push_back(x);
                break;
            }
        }
    }
    return columns;
}

TEST_F(MeterTest, TheTwoValuesNeverRunTogether) {
    // The widest texts of one decimal, whatever font stands in for Consolas.
    for (const auto& [left, right] : std::vector<std::pair<double, double>>{
             {-21.0, -21.0}, {-58.8, -60.0}, {-100.5, -120.5}, {-0.4, -0.4}}) {
        SCOPED_TRACE(testing::Message() << left << " " << right);
        sample_at(100.0, left, right);
        const std::vector<int> columns = inked_columns(image());
        ASSERT_FALSE(columns.empty());
        // The widest run of blank columns between the first and the last inked one
        // parts the two values: at least two columns wide, near the middle.
        int gap = 0;
        int gap_end = 0;
        for (std::size_t i = 1; i < columns.size(); ++i) {
            if (columns[i] - columns[i - 1] - 1 > gap) {
                gap = columns[i] - columns[i - 1] - 1;
                gap_end = columns[i];
            }
        }
        EXPECT_GE(gap, 2);
        EXPECT_NEAR(gap_end, RIGHT_VALUE.left(), 6);
    }
}

TEST_F(MeterTest, SilenceAndFloorDrawNoHoldLine) {
    for (std::optional<double> level : {std::optional<double>(-INF), std::optional<double>(-60.0),
                                        std::optional<double>(-72.4), std::optional<double>()}) {
        QWidget other;
        other.resize(112, 221);
        AudioMeter silent(&other, [] { return 5.0; });
        silent.sample({level, level});
        EXPECT_EQ(silent.holds[0], -60.0);
        QImage shot = other.grab().toImage().convertToFormat(QImage::Format_RGB32);
        expect_bar(shot, LEFT_X, std::nullopt);
        EXPECT_EQ(QColor(shot.pixel(LEFT_X + 7, 33)), TRACK);
    }
}

TEST_F(MeterTest, HoldLineFollowsTheHoldNotTheLevel) {
    sample_at(100.0, -3.0, -3.0);
    sample_at(100.5, -30.0, -30.0);
    const QImage shot = image();
    expect_bar(shot, LEFT_X, 104, 40);
    EXPECT_TRUE(hold_line_at(shot, LEFT_X, 40));
    EXPECT_TRUE(hold_line_at(shot, RIGHT_X, 40));
}

TEST_F(MeterTest, HoldStaysUntilItExpiresThenDropsInOneStep) {
    sample_at(100.0, -10.0, -10.0);
    EXPECT_EQ(meter.holds[0], -10.0);
    EXPECT_DOUBLE_EQ(meter.expires[0], 100.8);
    for (double t : {100.1, 100.4, 100.79}) {
        sample_at(t, -20.0, -59.0);
        EXPECT_EQ(meter.holds[0], -10.0) << t;
        EXPECT_EQ(meter.holds[1], -10.0) << t;
        EXPECT_DOUBLE_EQ(meter.expires[0], 100.8);
    }
    // The first sample at or after the expiry sets the hold, however low.
    sample_at(100.8, -20.0, -59.0);
    EXPECT_EQ(meter.holds[0], -20.0);
    EXPECT_EQ(meter.holds[1], -59.0);
    EXPECT_DOUBLE_EQ(meter.expires[0], 101.6);
    sample_at(101.0, -30.0, -60.0);
    EXPECT_EQ(meter.holds[0], -20.0);
    // A louder peak takes over at once and renews the hold.
    sample_at(101.1, -8.0, -8.0);
    EXPECT_EQ(meter.holds[0], -8.0);
    EXPECT_DOUBLE_EQ(meter.expires[0], 101.9);
}

TEST_F(MeterTest, EqualSampleRenewsTheHold) {
    sample_at(100.0, -10.0, -10.0);
    sample_at(100.6, -10.0, -12.0);
    EXPECT_DOUBLE_EQ(meter.expires[0], 101.4);
    EXPECT_DOUBLE_EQ(meter.expires[1], 100.8);
    sample_at(101.0, -25.0, -25.0);
    EXPECT_EQ(meter.holds[0], -10.0); // renewed at 100.6, still held
    EXPECT_EQ(meter.holds[1], -25.0); // expired at 100.8
}

TEST_F(MeterTest, AbsentValueResetsItsChannelAlone) {
    sample_at(100.0, -5.0, -5.0);
    sample_at(100.1, std::nullopt, -40.0);
    EXPECT_EQ(meter.holds[0], -60.0);
    EXPECT_EQ(meter.expires[0], 0.0);
    EXPECT_EQ(meter.holds[1], -5.0);
    EXPECT_DOUBLE_EQ(meter.expires[1], 100.8);
    // After a reset the next present value is the hold, even a quiet one.
    sample_at(100.2, -45.0, -45.0);
    EXPECT_EQ(meter.holds[0], -45.0);
    EXPECT_EQ(meter.holds[1], -5.0);
}

TEST_F(MeterTest, ClampsHoldsButKeepsLevelsUnclamped) {
    sample_at(100.0, 1.5, -72.4);
    EXPECT_EQ(meter.holds[0], 0.0);
    EXPECT_EQ(meter.holds[1], -60.0);
    EXPECT_EQ(meter.levels.first, 1.5);
    EXPECT_EQ(meter.levels.second, -72.4);
    sample_at(101.0, -INF, std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(meter.holds[0], -60.0);
    EXPECT_EQ(meter.holds[1], -60.0); // not a number counts as silence
    EXPECT_EQ(meter.levels.first, -INF);
    const QImage shot = image();
    expect_bar(shot, RIGHT_X, std::nullopt);
}

TEST_F(MeterTest, ReadsTheClockOncePerSample) {
    sample_at(100.0, -1.0, -2.0);
    sample_at(100.1, std::nullopt, std::nullopt);
    EXPECT_EQ(clock_reads, 2);
}

TEST_F(MeterTest, ScaleAndTitleAreDrawn) {
    const QImage shot = image();
    EXPECT_GT(ink(shot, QRect(8, 6, 96, 18)), 0);
    for (int y : {33, 61, 89, 118, 146, 174}) {
        EXPECT_GT(ink(shot, QRect(5, y - 7, 27, 14)), 0) << y;
        // Tick from x 35 to 40 in #3e4a57 (antialiased across two rows).
        EXPECT_NE(shot.pixel(37, y), frame_fill(shot)) << y;
        EXPECT_NE(shot.pixel(37, y - 1), frame_fill(shot)) << y;
        EXPECT_EQ(shot.pixel(37, y + 3), frame_fill(shot)) << y;
    }
}

// The meter lies over the playing picture and is sampled about 28 times a
// second: a sample that changes nothing on screen must not repaint it, and
// every one that does must, a hold that only drops included.
TEST_F(MeterTest, RepaintsExactlyWhenThePictureChanges) {
    struct PaintCounter : QObject {
        int paints = 0;
        bool eventFilter(QObject*, QEvent* event) override {
            paints += event->type() == QEvent::Paint ? 1 : 0;
            return false;
        }
    } counter;
    picture.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&picture));
    meter.installEventFilter(&counter);

    struct Step {
        double time;
        std::optional<double> left, right;
        bool repaint;
        const char* what;
    };
    const Step steps[] = {
        {100.0, -3.0, -3.0, true, "first levels"},
        {100.1, -3.0, -3.0, false, "the same again"},
        {100.2, -20.0, -20.0, true, "levels fall, holds stay"},
        {100.5, -20.0, -20.0, false, "holds not yet expired"},
        {101.0, -20.0, -20.0, true, "holds drop to the levels"},
        {101.1, -19.99, -20.0, false, "same row, same figure"},
        {101.2, std::nullopt, -20.0, true, "left absent"},
        {101.3, std::nullopt, -20.0, false, "still absent"},
    };
    for (const Step& step : steps) {
        QApplication::processEvents();
        counter.paints = 0;
        sample_at(step.time, step.left, step.right);
        QApplication::processEvents();
        EXPECT_EQ(counter.paints > 0, step.repaint) << step.what;
    }
}

} // namespace
} // namespace ormel
