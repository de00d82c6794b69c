#pragma once

// The time of a video's last picture, as libmpv counts "time-pos", learned in the
// background by a headless player of its own: the video track alone (no sound,
// no subtitles), decoded to no output, paused, then sought exactly to the end of
// the file. There libmpv stops on the last picture and reports that picture's
// own time. The window's player cannot tell it: where the sound runs on past the
// picture, it reports the end of the sound, and the file's duration counts
// frames that are not there.

#include "engine/player.h"

#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace ormel {

// One file's measurement, started at construction. poll() moves it on from the
// GUI thread; it is cheap: one look at the event queue, and once each the seek
// and the reading of the time, sent while the player stands paused and idle.
// Destroying it cancels a measurement under way.
class LastFrameMeasurement {
public:
    enum class State {
        Measuring,
        Done,    // last_frame_time() holds the time
        NoVideo, // sound alone, or a still picture: no last frame to find
        Failed,  // failure() says why
    };

    // Throws PlayerError when the measuring player cannot be made.
    explicit LastFrameMeasurement(const QString& path);
    ~LastFrameMeasurement();
    LastFrameMeasurement(const LastFrameMeasurement&) = delete;
    LastFrameMeasurement& operator=(const LastFrameMeasurement&) = delete;

    State poll();
    State state() const { return state_; }
    // The start of the last picture in seconds, once Done.
    const std::optional<double>& last_frame_time() const { return time_; }
    const QString& failure() const { return failure_; }

private:
    void handle_event(const PlayerEvent& event);
    void finish(State state, const QString& failure = {});

    std::unique_ptr<Player> player_;
    bool seeking_ = false; // the seek to the end is sent
    State state_ = State::Measuring;
    std::optional<double> time_;
    QString failure_;
};

// Starts learning the time of a file's last picture (a headless player of its
// own); may throw PlayerError.
using LastFrameStart = std::function<std::unique_ptr<LastFrameMeasurement>(const QString& path)>;

// The real measurement.
std::unique_ptr<LastFrameMeasurement> measure_last_frame(const QString& path);

} // namespace ormel
