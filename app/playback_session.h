#pragma once

// One opened video as the player plays it: the load states, the video's facts,
// the journal beside it, its loudness measurement and the 12 ms poll that keeps
// all of them in step with libmpv (no callback, one thread). It offers the
// transport's commands and tells what changed through signals; it knows no
// widget but the video area it draws frames into.

#include "delivery/delivery_report.h"
#include "delivery/destinations.h"
#include "delivery/loudness_verdict.h"
#include "engine/checks.h"
#include "engine/last_frame.h"
#include "engine/loudness.h"
#include "engine/player.h"
#include "journal/journal.h"

#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QTimer;

namespace ormel {

class VideoSurface;

namespace test {
class WindowAccess;
}

// The session's load states, the only four combinations of "loading", "file
// loaded" and "ready".
enum class LoadState {
    Empty,      // no video yet, or the last load failed
    Opening,    // handed to libmpv, not loaded yet
    FileLoaded, // loaded; playback has not restarted yet
    Ready,      // loaded and restarted: playing, seeking, stepping and notes are allowed
};

// Starts the delivery checks of a file with these thresholds; throws PlayerError.
using CheckStart = std::function<std::unique_ptr<CheckMeasurement>(const QString& path,
                                                                   const CheckSettings& settings)>;
std::unique_ptr<CheckMeasurement> measure_checks(const QString& path,
                                                 const CheckSettings& settings);

class PlaybackSession : public QObject {
    Q_OBJECT

public:
    // Draws the frames into `video`; with `start_loudness` each opened file's
    // loudness is measured, with `start_last_frame` its last picture's time is
    // learnt (without it the last frame is the one that the duration counts),
    // with `start_checks` its delivery checks are measured for the destination.
    // The poll timer starts at once.
    PlaybackSession(Player& player, VideoSurface& video, LoudnessStart start_loudness,
                    LastFrameStart start_last_frame, CheckStart start_checks = {},
                    QObject* parent = nullptr);

    Player& player() const { return player_; }

    // The load states as the operations read them.
    LoadState load() const { return load_; }
    bool loading() const { return load_ == LoadState::Opening || load_ == LoadState::FileLoaded; }
    bool file_loaded() const { return load_ == LoadState::FileLoaded || load_ == LoadState::Ready; }
    bool ready() const { return load_ == LoadState::Ready; }

    // The facts of the current video, read when it became ready.
    double duration() const { return duration_; }
    std::optional<double> fps() const { return fps_; }
    bool drop_frame() const { return drop_frame_; }
    std::optional<double> picture_aspect() const { return picture_aspect_; }
    const std::optional<QString>& source_timecode() const { return source_timecode_; }
    // The same facts as the delivery verdict and the exports take them.
    MediaFacts facts() const;
    // The first frame's number on the file's own timecode, and its label.
    const std::optional<std::int64_t>& source_start() const { return source_start_; }
    const QString& source_label() const { return source_label_; }
    // The journal of the video last handed to libmpv.
    Journal* journal() { return journal_.has_value() ? &*journal_ : nullptr; }
    const std::optional<Journal>& journal_binding() const { return journal_; }

    // Hands a file (an absolute path) to libmpv and binds its journal; throws
    // PlayerError when libmpv refuses it, and nothing changes then.
    void open(const QString& path);
    // Stops the poll for good (the window closes).
    void stop();
    // The video area changed size: the poll draws the frame again.
    void area_resized();
    // Asked before the levels are read on a refresh: whether the meter shows them.
    void set_levels_wanted(std::function<bool()> wanted) { levels_wanted_ = std::move(wanted); }

    // Transport. Each runs through apply_player, which reports a failure under
    // "Commande de lecture impossible" and returns false.
    bool apply_player(const std::function<void()>& operation);
    // Sets "pause" to "yes" or "no"; throws PlayerError.
    void set_pause(bool on);
    bool pause();
    // Play or pause; `resume` plays whatever the state (after a saved note).
    void play_pause(bool resume);
    void seek_to(double seconds);
    void seek_relative(int seconds);
    void step(int direction);
    void set_speed(double speed);
    bool paused();

    // Positions. The start of the frame shown when libmpv reports this
    // "time-pos", no later than the last frame.
    double shown_position(double time_pos) const;
    // shown_position of the "time-pos" read now (0 when unavailable).
    double current_position();
    // The shown frame's start now; absent when libmpv has no position.
    std::optional<double> note_position();
    // Where to seek to show the frame that a position's label names.
    double frame_position(double seconds) const;
    // Whether playback stands at the end, where play starts again from the start.
    bool at_end();
    // The start of the video's last frame: the last picture's time once learnt,
    // until then as the duration counts it; absent without either.
    std::optional<double> last_frame_start() const;
    // A position as the clock shows it: elapsed or on the file's own timecode.
    QString position_timecode(double position) const;
    // The position the clock shows for what the reviewer typed; throws
    // ContentError with a French reason.
    double typed_position(const QString& text) const;

    // The clock on the file's own timecode; the choice holds from one video to the next.
    bool shows_source() const { return source_clock_ && source_start_.has_value(); }
    // False when the video declares no usable timecode, and nothing changes.
    bool toggle_source_clock();

    // The loop: the first and the last frame it shows (their starts), played over
    // and over while both are marked. Marking one that would put the out before
    // the in changes nothing and returns false; a new file clears it.
    const std::optional<double>& loop_in() const { return loop_in_; }
    const std::optional<double>& loop_out() const { return loop_out_; }
    bool looping() const { return loop_in_.has_value() && loop_out_.has_value(); }
    bool mark_loop_in(double position);
    bool mark_loop_out(double position);
    void clear_loop();

    // Loudness: absent when nothing is measured; measured once it has ended.
    bool measures_loudness() const { return static_cast<bool>(start_loudness_); }
    bool loudness_measured() const;
    LoudnessReport loudness_report(const DeliveryStandard& standard) const;

    // The destination the checks are measured and judged for: a change measures
    // the current file again with its thresholds.
    const Destination& destination() const { return *destination_; }
    void set_destination(const Destination& destination);
    // Delivery checks: whether they are measured at all, and everything known
    // of the current file for its verdict.
    bool measures_checks() const { return static_cast<bool>(start_checks_); }
    DeliveryInputs delivery_inputs() const;
    DeliveryReport delivery_report() const {
        return judge_delivery(*destination_, delivery_inputs());
    }

    // One pass of the poll.
    void tick();

signals:
    // The file is loaded and playback has started, at this shown position.
    void ready_at(double position);
    // The file cannot be played; the details go under "Lecture impossible".
    void failed(const QString& details);
    // Every third pass while ready: the clock's position, the levels (when
    // wanted) and whether it plays.
    void position_changed(double position);
    void levels_changed(const Levels& levels);
    void playing_changed(bool playing);
    // A frame was drawn into the video area.
    void frame_shown();
    // The loudness measurement ended.
    void loudness_changed();
    // The delivery checks started, ended or were cancelled.
    void checks_changed();
    // The loop was marked, changed or cleared.
    void loop_changed();
    // A failed user command: a box titled `title`.
    void warning(const QString& title, const QString& message);
    // A failure inside the poll, for the status line alone.
    void status_message(const QString& text);

private:
    friend class test::WindowAccess;

    void update_player();
    void handle_event(const PlayerEvent& event);
    void become_ready();
    void fail_playback(const QString& details);
    void start_loudness_measurement(const QString& path);
    void poll_loudness();
    // Measures the current file's checks for the destination, in place of any under way.
    void start_checks_measurement();
    void poll_checks();

    // End of the file: the last picture's time, learnt in the background.
    void learn_last_frame(const QString& path);
    double within_video(double seconds) const;
    // Hands the loop's ends to libmpv, or none.
    void apply_loop();

    Player& player_;
    VideoSurface& video_;
    std::optional<Journal> journal_;
    LoadState load_ = LoadState::Empty; // changed by the opening and the poll alone
    double duration_ = 0;
    std::optional<double> fps_;
    bool drop_frame_ = false;
    std::optional<double> picture_aspect_;
    std::optional<QString> source_timecode_; // the start timecode the file declares
    MediaFacts read_facts_;                  // everything read at ready
    std::optional<std::int64_t> source_start_;
    QString source_label_;
    bool source_clock_ = false;
    std::optional<double> loop_in_;
    std::optional<double> loop_out_;
    long long refresh_ticks_ = 0;
    bool render_error_ = false;
    bool resize_pending_ = false;
    std::function<bool()> levels_wanted_;
    LoudnessStart start_loudness_;
    std::unique_ptr<LoudnessMeasurement> loudness_measurement_; // of the current file
    QString loudness_start_failure_; // why the measurement could not start
    CheckStart start_checks_;
    const Destination* destination_ = &destinations().front();
    QString path_;                                        // the file last handed to libmpv
    std::unique_ptr<CheckMeasurement> check_measurement_; // of the current file
    QString checks_start_failure_;                        // why the checks could not start
    LastFrameStart start_last_frame_;
    std::unique_ptr<LastFrameMeasurement> last_frame_measurement_; // of the current file
    QTimer* timer_ = nullptr;
};

} // namespace ormel
