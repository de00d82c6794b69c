#pragma once

// The stereo peak meter: two bars in dBFS with peak hold, fed plain levels.

#include "engine/levels.h"

#include <QPixmap>
#include <QString>
#include <QWidget>
#include <array>
#include <functional>
#include <optional>

class QPainter;

namespace ormel {

class AudioMeter : public QWidget {
    Q_OBJECT

public:
    // Monotonic time in seconds.
    using Clock = std::function<double()>;

    explicit AudioMeter(QWidget* parent = nullptr);
    AudioMeter(QWidget* parent, Clock clock);

    // Updates the holds, keeps the pair as given and asks for a repaint.
    void sample(Levels values);

    // Replaces the clock that times the holds (tests drive it by hand).
    void set_clock(Clock clock);

    Levels levels;                             // last sample, unclamped
    std::array<double, 2> holds{-60.0, -60.0}; // dBFS, within [-60, 0]
    std::array<double, 2> expires{0.0, 0.0};   // clock time from which each hold may drop

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // What the dynamic part of the picture shows; equal faces paint the same pixels.
    struct Face {
        std::array<std::optional<int>, 2> level_rows;
        std::array<std::optional<int>, 2> hold_rows;
        std::array<QString, 2> values;
        bool operator==(const Face&) const = default;
    };
    Face face() const;
    void paint_frame(QPainter& painter) const;
    void paint_face(QPainter& painter, const Face& face) const;

    Clock clock_;
    // The meter is repainted with every new picture beneath it; the frame, the
    // scale and the texts are drawn once into these and then only copied.
    QPixmap frame_;
    QPixmap picture_;
    std::optional<Face> picture_face_;
};

// Seconds on std::chrono::steady_clock.
double steady_seconds();

// Level clamped to [-60, 0]; a level that is not a number counts as silence.
double meter_clamp(double db);

// Row of a level within [-60, 0]: 33 at 0 dB down to 174 at -60 dB, halves to even.
int meter_row(double db);

// "—" when absent, "-3.0" for a finite level, "−∞" otherwise.
QString meter_value_text(std::optional<double> level);

} // namespace ormel
