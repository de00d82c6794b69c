#pragma once

// The programme loudness of a whole file (ITU-R BS.1770, EBU R128), measured in
// the background by a headless player of its own: no picture, no sound device,
// untimed, with FFmpeg's ebur128 filter in its audio chain, on the file's own
// channels (BS.1770 weights, the LFE left out), never after a downmix.

#include "engine/player.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <limits>
#include <memory>
#include <optional>

namespace ormel {

inline constexpr double SILENT = -std::numeric_limits<double>::infinity();

struct Loudness {
    double integrated = SILENT; // LUFS; minus infinity when no block passes the gates
    double range = 0;           // LU
    // dBTP, the highest of the channels. The filter gives it to 0.001 of full
    // scale: ±0.01 dB about −1 dBTP, where the limits lie, ±0.15 dB about −33.
    double true_peak = SILENT;
    double max_short_term = SILENT; // LUFS, the highest 3 s window
    double max_momentary = SILENT;  // LUFS, the highest 400 ms window
    int channels = 0;
};

// The filter's final figures, from the whole metadata object of its last
// frame (the text of "af-metadata/<label>"): integrated loudness, range and
// the true peaks of every channel. Absent when the text holds none.
std::optional<Loudness> parse_loudness_summary(const QString& json);

// The highest momentary and short-term loudness over every frame that the
// filter chain logged ("lavfi.r128.M=<value>" lines); minus infinity without any.
struct LoudnessMaxima {
    double momentary = SILENT;
    double short_term = SILENT;
    int frames = 0;
};
LoudnessMaxima parse_loudness_log(const QByteArray& log);

// libmpv's text for the measuring filter, labelled "loudness": ebur128 with its
// true peaks and metadata, then every frame's metadata printed to `log_path`.
QString loudness_filter(const QString& log_path);

// One file's measurement, started at construction. poll() moves it on from the
// GUI thread; it is cheap: one look at the event queue, and one property read on
// every third call. Destroying it cancels a measurement under way.
class LoudnessMeasurement {
public:
    enum class State {
        Measuring,
        Done,    // result() holds the figures
        NoAudio, // the file has no sound to measure
        Failed,  // failure() says why
    };

    // Throws PlayerError when the measuring player cannot be made.
    explicit LoudnessMeasurement(const QString& path);
    ~LoudnessMeasurement();
    LoudnessMeasurement(const LoudnessMeasurement&) = delete;
    LoudnessMeasurement& operator=(const LoudnessMeasurement&) = delete;

    State poll();
    State state() const { return state_; }
    const std::optional<Loudness>& result() const { return result_; }
    const QString& failure() const { return failure_; }

private:
    void finish(State state, const QString& failure = {});
    void handle_event(const PlayerEvent& event);
    void read_summary();

    QTemporaryDir folder_;
    QString log_path_;
    std::unique_ptr<Player> player_;
    State state_ = State::Measuring;
    bool stopping_ = false; // the end is reached; waiting for the file to close
    long long polls_ = 0;
    std::optional<Loudness> result_;
    QString failure_;
};

} // namespace ormel
