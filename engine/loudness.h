#pragma once

// The programme loudness of a whole file (ITU-R BS.1770, EBU R128), measured in
// the background by a headless player of its own: no picture, no sound device,
// untimed, with FFmpeg's ebur128 filter in its audio chain, on the file's own
// channels (BS.1770 weights, the LFE left out), never after a downmix.

#include "engine/player.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <functional>
#include <limits>
#include <memory>
#include <optional>

namespace ormel {

inline constexpr double SILENT = -std::numeric_limits<double>::infinity();

struct Loudness {
    double integrated = SILENT; // LUFS; minus infinity when no block passes the gates
    double range = 0;           // LU, over the short-term windows a second apart
    // dBTP, the highest of the channels: the oversampled peak, to 0.000001 dB,
    // or the highest sample where it is higher (given to 0.001 of full scale:
    // ±0.005 dB about −1 dBTP, where the limits lie).
    double true_peak = SILENT;
    double max_short_term = SILENT; // LUFS, the highest 3 s window
    double max_momentary = SILENT;  // LUFS, the highest 400 ms window
    int channels = 0;               // as the file holds them: a mono track is one channel
};

// The figures from the metadata that the filter chain logged for each 100 ms
// frame ("frame:" lines, then "lavfi.r128.<key>=<value>" and
// "lavfi.astats.<channel>.Peak_level=<dB>" lines): integrated loudness and
// sample peaks of every channel from the last frame that ebur128 measured (its
// values run from the start of the file), the highest momentary and short-term
// loudness over all frames, the range over the short-term values of every tenth
// frame, and the highest oversampled peak of the frames, the resampler's final
// flush left out. Absent when no frame holds them.
//
// The frames are read from a log because the measuring player decodes far
// faster than anything can poll it: "af-metadata/<label>" holds only the latest
// frame, and reading any property of a player that is busy decoding waits for
// its core, up to tens of milliseconds a read.
std::optional<Loudness> parse_loudness_log(const QByteArray& log);

// libmpv's text for the measuring filter, labelled "loudness": ebur128 with its
// sample peaks and metadata, the oversampled true peak of each frame (aresample,
// astats), then every frame's metadata printed to `log_path`.
QString loudness_filter(const QString& log_path);

// One file's measurement, started at construction. poll() moves it on from the
// GUI thread; it is cheap: one look at the event queue, which never waits for
// the player's core. Destroying it cancels a measurement under way.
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

    QTemporaryDir folder_;
    QString log_path_;
    std::unique_ptr<Player> player_;
    State state_ = State::Measuring;
    std::optional<Loudness> result_;
    QString failure_;
};

// Starts the loudness measurement of a file (a headless player of its own);
// may throw PlayerError.
using LoudnessStart = std::function<std::unique_ptr<LoudnessMeasurement>(const QString& path)>;

// The real measurement.
std::unique_ptr<LoudnessMeasurement> measure_loudness(const QString& path);

} // namespace ormel
