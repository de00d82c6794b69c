#include "view/audio_meter.h"

#include "view/pixmap_cache.h"

#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>

namespace ormel {

namespace {

constexpr double FLOOR_DB = -60.0;
constexpr double HOLD_SECONDS = 0.8;
constexpr int TOP_ROW = 33;
constexpr int BAR_WIDTH = 15;
constexpr std::array<int, 2> BAR_XS{46, 78};
// Widest value text that keeps the two channels' values apart: their boxes
// are 33 pixels wide and side by side.
constexpr int VALUE_ROOM = 30;

struct Band {
    double upper_db;
    double lower_db;
    QColor colour;
};

} // namespace

double steady_seconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

double meter_clamp(double db) {
    if (std::isnan(db)) {
        return FLOOR_DB;
    }
    return std::clamp(db, FLOOR_DB, 0.0);
}

int meter_row(double db) {
    // nearbyint rounds halves to even in the default rounding mode.
    return static_cast<int>(std::nearbyint(TOP_ROW + 141.0 * (-db) / 60.0));
}

QString meter_value_text(std::optional<double> level) {
    if (!level.has_value()) {
        return QStringLiteral("—");
    }
    if (!std::isfinite(*level)) {
        return QStringLiteral("−∞");
    }
    // to_chars rounds the exact binary value, ties to even, and ignores the locale.
    char text[32];
    auto result = std::to_chars(text, text + sizeof text, *level, std::chars_format::fixed, 1);
    return QString::fromLatin1(text, static_cast<int>(result.ptr - text));
}

AudioMeter::AudioMeter(QWidget* parent) : AudioMeter(parent, steady_seconds) {}

AudioMeter::AudioMeter(QWidget* parent, Clock clock) : QWidget(parent), clock_(std::move(clock)) {
    setFixedSize(112, 221);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setToolTip(QStringLiteral("Crêtes stéréo dBFS avant le volume de sortie"));
}

void AudioMeter::set_clock(Clock clock) {
    clock_ = std::move(clock);
}

void AudioMeter::sample(Levels values) {
    const Face before = face();
    const double now = clock_();
    const std::array<std::optional<double>, 2> channels{values.first, values.second};
    for (std::size_t i = 0; i < channels.size(); ++i) {
        if (!channels[i].has_value()) {
            holds[i] = FLOOR_DB;
            expires[i] = 0.0;
            continue;
        }
        const double value = meter_clamp(*channels[i]);
        if (value >= holds[i] || now >= expires[i]) {
            holds[i] = value;
            expires[i] = now + HOLD_SECONDS;
        }
    }
    levels = values;
    // A sample that changes nothing on screen costs no repaint.
    if (face() != before) {
        update();
    }
}

AudioMeter::Face AudioMeter::face() const {
    Face face;
    const std::array<std::optional<double>, 2> channels{levels.first, levels.second};
    for (std::size_t i = 0; i < channels.size(); ++i) {
        face.values[i] = meter_value_text(channels[i]);
        if (!channels[i].has_value()) {
            continue;
        }
        face.level_rows[i] = meter_row(meter_clamp(*channels[i]));
        if (holds[i] > FLOOR_DB) {
            face.hold_rows[i] = meter_row(holds[i]);
        }
    }
    return face;
}

void AudioMeter::paintEvent(QPaintEvent*) {
    const qreal ratio = devicePixelRatioF();
    if (renew_pixmap(frame_, size(), ratio)) {
        QPainter frame_painter(&frame_);
        paint_frame(frame_painter);
        picture_face_.reset();
    }
    const Face now = face();
    if (picture_face_ != now) {
        picture_ = frame_.copy();
        picture_.setDevicePixelRatio(ratio);
        QPainter picture_painter(&picture_);
        paint_face(picture_painter, now);
        picture_face_ = now;
    }
    QPainter painter(this);
    painter.drawPixmap(0, 0, picture_);
}

// Everything that does not move: the rounded frame, the title, the scale, the
// empty tracks and the channel letters.
void AudioMeter::paint_frame(QPainter& painter) const {
    painter.setRenderHint(QPainter::Antialiasing);

    painter.setPen(QColor(0x42, 0x53, 0x64));
    painter.setBrush(QColor(9, 15, 22, 224));
    painter.drawRoundedRect(QRect(0, 0, width() - 1, height() - 1), 9, 9);

    QFont title_font(QStringLiteral("Segoe UI"));
    title_font.setPointSize(8);
    title_font.setWeight(QFont::DemiBold);
    painter.setFont(title_font);
    painter.setPen(QColor(0xd8, 0xe5, 0xef));
    painter.drawText(QRect(8, 6, 96, 18), Qt::AlignCenter, QStringLiteral("AUDIO  dBFS"));

    QFont figures_font(QStringLiteral("Consolas"));
    figures_font.setPointSize(8);
    painter.setFont(figures_font);
    for (int db : {0, -12, -24, -36, -48, -60}) {
        const int y = meter_row(db);
        painter.setPen(QColor(0xa1, 0xb2, 0xc1));
        painter.drawText(QRect(5, y - 7, 27, 14), Qt::AlignRight, QString::number(db));
        painter.setPen(QColor(0x3e, 0x4a, 0x57));
        painter.drawLine(35, y, 40, y);
    }

    const std::array<QString, 2> letters{QStringLiteral("L"), QStringLiteral("R")};
    for (std::size_t i = 0; i < BAR_XS.size(); ++i) {
        const int x = BAR_XS[i];
        painter.fillRect(QRect(x, TOP_ROW, BAR_WIDTH, 141), QColor(0x22, 0x30, 0x3b));
        painter.setPen(QColor(0xd8, 0xe5, 0xef));
        painter.drawText(QRect(x - 7, 179, 29, 14), Qt::AlignCenter, letters[i]);
    }
}

// The bars, the hold lines and the figures of one sample.
void AudioMeter::paint_face(QPainter& painter, const Face& face) const {
    painter.setRenderHint(QPainter::Antialiasing);
    QFont figures_font(QStringLiteral("Consolas"));
    figures_font.setPointSize(8);
    painter.setFont(figures_font);

    const Band bands[] = {{-18.0, -60.0, QColor(0x60, 0xd8, 0xa6)},
                          {-6.0, -18.0, QColor(0xf1, 0xc5, 0x68)},
                          {0.0, -6.0, QColor(0xfb, 0x79, 0x76)}};
    for (std::size_t i = 0; i < BAR_XS.size(); ++i) {
        const int x = BAR_XS[i];
        if (face.level_rows[i].has_value()) {
            for (const Band& band : bands) {
                const int start = std::max(meter_row(band.upper_db), *face.level_rows[i]);
                const int end = meter_row(band.lower_db);
                if (end > start) {
                    painter.fillRect(QRect(x, start, BAR_WIDTH, end - start), band.colour);
                }
            }
            if (face.hold_rows[i].has_value()) {
                painter.setPen(QColor(0xf3, 0xf7, 0xfa));
                painter.drawLine(x - 1, *face.hold_rows[i], x + BAR_WIDTH, *face.hold_rows[i]);
            }
        }
        painter.setPen(QColor(0xd8, 0xe5, 0xef));
        // A wider fallback for Consolas, or a long value, is set smaller
        // rather than run into the other channel's.
        QFont value_font = figures_font;
        const int width = QFontMetrics(figures_font).horizontalAdvance(face.values[i]);
        if (width > VALUE_ROOM) {
            value_font.setPointSizeF(figures_font.pointSizeF() * VALUE_ROOM / width);
        }
        painter.setFont(value_font);
        painter.drawText(QRect(x - 9, 196, 33, 15), Qt::AlignCenter, face.values[i]);
    }
}

} // namespace ormel
