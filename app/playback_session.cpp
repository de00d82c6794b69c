// The playback session: opening a file, the 12 ms poll that drains libmpv's
// events and draws its frames, the transport's commands (each sent and
// forgotten: the poll shows its outcome), the video's facts and timecodes, and
// the loudness measured in the background from the opening on.

#include "app/playback_session.h"

#include "delivery/measured_loudness.h"
#include "engine/paths.h"
#include "engine/video_facts.h"
#include "engine/video_surface.h"
#include "journal/errors.h"
#include "journal/timecode.h"

#include <QLocale>
#include <QTimer>
#include <algorithm>
#include <filesystem>

namespace ormel {

namespace {

// The poll's period: frames announced by libmpv are painted promptly.
constexpr int POLL_MS = 12;

const QString PAUSE = QStringLiteral("pause");
const QString SEEK = QStringLiteral("seek");

} // namespace

std::unique_ptr<CheckMeasurement> measure_checks(const QString& path,
                                                 const CheckSettings& settings) {
    return std::make_unique<CheckMeasurement>(path, settings);
}

PlaybackSession::PlaybackSession(Player& player, VideoSurface& video, LoudnessStart start_loudness,
                                 LastFrameStart start_last_frame, CheckStart start_checks,
                                 QObject* parent)
    : QObject(parent), player_(player), video_(video), start_loudness_(std::move(start_loudness)),
      start_checks_(std::move(start_checks)), start_last_frame_(std::move(start_last_frame)) {
    timer_ = new QTimer(this);
    timer_->setTimerType(Qt::PreciseTimer);
    timer_->setInterval(POLL_MS);
    connect(timer_, &QTimer::timeout, this, &PlaybackSession::tick);
    timer_->start();
}

void PlaybackSession::stop() {
    timer_->stop();
    check_measurement_.reset();
}

void PlaybackSession::area_resized() {
    if (file_loaded()) {
        resize_pending_ = true;
    }
}

void PlaybackSession::open(const QString& path) {
    set_pause(true);
    player_.command({QStringLiteral("loadfile"), path, QStringLiteral("replace")});
    load_ = LoadState::Opening;
    source_start_.reset();
    render_error_ = false;
    duration_ = 0;
    fps_.reset();
    drop_frame_ = false;
    picture_aspect_.reset();
    source_timecode_.reset();
    read_facts_ = {};
    clear_loop();
    journal_.emplace(to_path(path));
    path_ = path;
    start_loudness_measurement(path);
    start_checks_measurement();
    learn_last_frame(path);
}

// ---- The poll ----

void PlaybackSession::tick() {
    poll_loudness();
    poll_checks();
    if (last_frame_measurement_) {
        last_frame_measurement_->poll();
    }
    try {
        update_player();
    } catch (const PlayerError& error) {
        // Once per opened video; the poll goes on.
        if (!render_error_) {
            render_error_ = true;
            emit status_message(error.message());
        }
    }
}

void PlaybackSession::update_player() {
    player_.events([this](const PlayerEvent& event) { handle_event(event); });

    if (file_loaded()) {
        // Asked on every pass, so that libmpv's frame flag is consumed.
        const bool new_frame = player_.frame_available();
        if (new_frame || resize_pending_ || (ready() && !video_.has_frame())) {
            resize_pending_ = false;
            video_.draw_frame(player_);
            emit frame_shown();
        }
    }
    if (!ready()) {
        return;
    }
    ++refresh_ticks_;
    if (refresh_ticks_ % 3 != 0) {
        return;
    }
    emit position_changed(current_position());
    const bool playing = !paused();
    if (levels_wanted_ && levels_wanted_()) {
        emit levels_changed(playing ? player_.levels() : Levels{std::nullopt, std::nullopt});
    }
    emit playing_changed(playing);
}

void PlaybackSession::handle_event(const PlayerEvent& event) {
    if (event.id == FILE_LOADED && load_ == LoadState::Opening) {
        load_ = LoadState::FileLoaded;
    } else if (event.id == PLAYBACK_RESTART && load_ == LoadState::FileLoaded) {
        become_ready();
    } else if (event.id == END_FILE && event.details.has_value() &&
               event.details->first == END_ERROR) {
        fail_playback(player_.error_text(event.details->second));
    } else if (event.id == END_FILE && event.details.has_value() &&
               event.details->first == END_REDIRECT && loading()) {
        try {
            refuse_playlist(event);
        } catch (const PlayerError& error) {
            fail_playback(error.message());
            player_.command({QStringLiteral("stop")});
        }
    }
}

void PlaybackSession::become_ready() {
    load_ = LoadState::Ready;
    const MediaFacts facts = read_media_facts(
        player_, journal_.has_value() ? journal_->media() : std::filesystem::path());
    read_facts_ = facts;
    duration_ = facts.duration;
    fps_ = facts.fps;
    picture_aspect_ = facts.picture_aspect;
    drop_frame_ = facts.drop_frame;
    const std::optional<std::string>& declared = facts.source_timecode;
    source_timecode_.reset();
    if (declared.has_value()) {
        source_timecode_ = QString::fromStdString(*declared);
    }
    source_start_.reset();
    source_label_.clear();
    if (declared.has_value() && declared_drop_frame(declared).has_value()) {
        try {
            source_start_ = frame_of_timecode(*declared, fps_, drop_frame_);
            // As the clock counts it.
            source_label_ = QString::fromStdString(
                frame_label(static_cast<std::uint64_t>(*source_start_), nominal_rate(fps_),
                            drop_frame_ && ntsc_nominal_rate(fps_)));
        } catch (const ContentError&) {
            // A start that does not read at this rate: the clock keeps elapsed time.
            source_start_.reset();
        }
    }
    emit ready_at(current_position());
}

void PlaybackSession::fail_playback(const QString& details) {
    load_ = LoadState::Empty;
    loudness_measurement_.reset();
    if (check_measurement_) {
        check_measurement_.reset();
        emit checks_changed();
    }
    emit failed(details);
}

// ---- The end of the file ----
// libmpv stops at the end of its longest stream, which may be sound running on
// past the last picture, and its duration counts the frames up to there: the
// last picture's own time, learnt by a headless player of the video track
// alone, bounds every position once known.

void PlaybackSession::learn_last_frame(const QString& path) {
    // The last file's measurement, if still running, ends here.
    last_frame_measurement_.reset();
    if (!start_last_frame_) {
        return;
    }
    try {
        last_frame_measurement_ = start_last_frame_(path);
    } catch (const PlayerError&) {
        // The duration's count of frames stands in.
    }
}

std::optional<double> PlaybackSession::last_frame_start() const {
    if (last_frame_measurement_ && last_frame_measurement_->last_frame_time().has_value()) {
        return stored_frame_start(*last_frame_measurement_->last_frame_time(), fps_);
    }
    if (const std::optional<std::int64_t> last = last_frame(duration_, fps_)) {
        return frame_start(*last, fps_);
    }
    return std::nullopt;
}

double PlaybackSession::within_video(double seconds) const {
    const std::optional<double> last = last_frame_start();
    return last.has_value() ? std::min(seconds, *last) : seconds;
}

bool PlaybackSession::at_end() {
    return player_.get(QStringLiteral("eof-reached")) == QStringLiteral("yes");
}

// ---- Commands and positions ----

void PlaybackSession::play_pause(bool resume) {
    if (!ready()) {
        return;
    }
    if (at_end()) {
        // At the end, play starts again from the beginning.
        if (!apply_player([this] {
                player_.command({SEEK, QStringLiteral("0"), QStringLiteral("absolute+exact")});
            })) {
            return;
        }
        apply_player([this] { set_pause(false); });
        return;
    }
    const bool pausing = !resume && !paused();
    apply_player([this, pausing] { set_pause(pausing); });
}

void PlaybackSession::seek_to(double seconds) {
    const QString position = QString::number(seconds, 'f', 9);
    apply_player([this, &position] {
        player_.command({SEEK, position, QStringLiteral("absolute+exact")});
    });
}

void PlaybackSession::seek_relative(int seconds) {
    if (!ready()) {
        return;
    }
    apply_player([this, seconds] {
        player_.command({SEEK, QString::number(seconds), QStringLiteral("relative+exact")});
    });
}

void PlaybackSession::step(int direction) {
    if (!ready()) {
        return;
    }
    const QString command =
        direction > 0 ? QStringLiteral("frame-step") : QStringLiteral("frame-back-step");
    apply_player([this, &command] { player_.command({command}); });
}

bool PlaybackSession::apply_player(const std::function<void()>& operation) {
    try {
        operation();
        return true;
    } catch (const PlayerError& error) {
        emit warning(QStringLiteral("Commande de lecture impossible"),
                     QString::fromUtf8(error.what()));
        return false;
    }
}

void PlaybackSession::set_pause(bool on) {
    player_.set(PAUSE, on ? QStringLiteral("yes") : QStringLiteral("no"));
}

bool PlaybackSession::pause() {
    return apply_player([this] { set_pause(true); });
}

void PlaybackSession::set_speed(double speed) {
    // The shortest form with a point: "1", "1.5", "2", "5".
    const QString value = QString::number(speed, 'g', QLocale::FloatingPointShortest);
    apply_player([this, &value] { player_.set(QStringLiteral("speed"), value); });
}

bool PlaybackSession::mark_loop_in(double position) {
    const double in = frame_position(position);
    if (loop_out_.has_value() && in > *loop_out_) {
        return false;
    }
    loop_in_ = in;
    apply_loop();
    return true;
}

bool PlaybackSession::mark_loop_out(double position) {
    const double out = frame_position(position);
    if (loop_in_.has_value() && out < *loop_in_) {
        return false;
    }
    loop_out_ = out;
    apply_loop();
    return true;
}

void PlaybackSession::clear_loop() {
    const bool was_marked = loop_in_.has_value() || loop_out_.has_value();
    loop_in_.reset();
    loop_out_.reset();
    if (was_marked) {
        apply_loop();
    }
}

void PlaybackSession::apply_loop() {
    // libmpv shows the frames from the one at "ab-loop-a" up to, not including,
    // the one that starts at "ab-loop-b": b is the middle of the out frame, which
    // holds when a container keeps its times to the millisecond.
    QString a = QStringLiteral("no");
    QString b = a;
    if (looping()) {
        // Without a usable rate, a millisecond past the out frame's start.
        const double half_frame = nominal_rate(fps_) > 0 ? 0.5 / *fps_ : 0.001;
        a = QString::number(*loop_in_, 'f', 6);
        b = QString::number(*loop_out_ + half_frame, 'f', 6);
    }
    apply_player([this, &a, &b] {
        player_.set(QStringLiteral("ab-loop-a"), a);
        player_.set(QStringLiteral("ab-loop-b"), b);
    });
    emit loop_changed();
}

bool PlaybackSession::paused() {
    const QString yes = QStringLiteral("yes");
    return player_.get(PAUSE) == yes || player_.get(QStringLiteral("eof-reached")) == yes;
}

double PlaybackSession::shown_position(double time_pos) const {
    return within_video(stored_frame_start(time_pos, fps_));
}

double PlaybackSession::current_position() {
    return shown_position(player_.number(QStringLiteral("time-pos"), 0.0).value_or(0.0));
}

std::optional<double> PlaybackSession::note_position() {
    const std::optional<double> position = player_.number(QStringLiteral("time-pos"));
    if (!position.has_value()) {
        return std::nullopt;
    }
    // The shown frame's start; at the end libmpv may report the end of the sound,
    // and the note goes on the last frame.
    return shown_position(*position);
}

double PlaybackSession::frame_position(double seconds) const {
    return frame_seek_position(within_video(seconds), fps_);
}

QString PlaybackSession::position_timecode(double position) const {
    // The frame that a seek to this position shows.
    const double shown = frame_position(position);
    if (shows_source()) {
        // The file's own timecode: its first frame's number plus the frames since.
        const auto frame =
            static_cast<std::uint64_t>(*source_start_) + frame_of_position(shown, fps_);
        return QString::fromStdString(
            frame_label(frame, nominal_rate(fps_), drop_frame_ && ntsc_nominal_rate(fps_)));
    }
    return QString::fromStdString(timecode(shown, fps_, drop_frame_));
}

double PlaybackSession::typed_position(const QString& typed) const {
    const std::string text = typed.trimmed().toStdString();
    const bool frames = !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
    const bool elapsed = text.find_first_of(".,") != std::string::npos;
    double position = 0;
    if (shows_source() && !frames) {
        // As the clock shows it: from the file's own start.
        if (elapsed) {
            position =
                position_of_typed_time(text, fps_, drop_frame_) - frame_start(*source_start_, fps_);
        } else {
            const std::int64_t frame = frame_of_timecode(text, fps_, drop_frame_) - *source_start_;
            if (frame < 0) {
                throw ContentError("Ce timecode précède le début de la vidéo (" +
                                   source_label_.toStdString() + ").");
            }
            position = frame_start(frame, fps_);
        }
    } else {
        // A frame count is always counted from the video's first frame.
        position = position_of_typed_time(text, fps_, drop_frame_);
    }
    if (position < 0) {
        throw ContentError("Ce temps précède le début de la vidéo.");
    }
    if (duration_ > 0 && position >= duration_) {
        throw ContentError("Ce temps dépasse la fin de la vidéo (" +
                           total_duration_label(duration_) + ").");
    }
    return position;
}

bool PlaybackSession::toggle_source_clock() {
    if (!source_start_.has_value()) {
        return false;
    }
    source_clock_ = !source_clock_;
    return true;
}

// ---- Loudness ----

void PlaybackSession::start_loudness_measurement(const QString& path) {
    // The last file's measurement, if still running, ends here.
    loudness_measurement_.reset();
    loudness_start_failure_.clear();
    if (!start_loudness_) {
        return;
    }
    try {
        loudness_measurement_ = start_loudness_(path);
    } catch (const PlayerError& error) {
        loudness_start_failure_ = error.message();
    }
}

void PlaybackSession::poll_loudness() {
    // Once it has ended the measurement is left alone: its row is shown once.
    if (!loudness_measurement_ ||
        loudness_measurement_->state() != LoudnessMeasurement::State::Measuring) {
        return;
    }
    if (loudness_measurement_->poll() != LoudnessMeasurement::State::Measuring) {
        // Its player is closed already; the figures stay.
        emit loudness_changed();
    }
}

bool PlaybackSession::loudness_measured() const {
    if (!start_loudness_) {
        return false;
    }
    return loudness_measurement_
               ? loudness_measurement_->state() != LoudnessMeasurement::State::Measuring
               : !loudness_start_failure_.isEmpty();
}

LoudnessReport PlaybackSession::loudness_report(const DeliveryStandard& standard) const {
    return report_of(loudness_measurement_.get(), loudness_start_failure_, standard);
}

// ---- Delivery checks ----

MediaFacts PlaybackSession::facts() const {
    // The picture's size, its scan and the sound's figures as read; the rest as
    // the session holds them.
    MediaFacts facts = read_facts_;
    facts.duration = duration_;
    facts.fps = fps_;
    facts.picture_aspect = picture_aspect_;
    facts.source_timecode.reset();
    if (source_timecode_.has_value()) {
        facts.source_timecode = source_timecode_->toStdString();
    }
    facts.drop_frame = drop_frame_;
    return facts;
}

void PlaybackSession::set_destination(const Destination& destination) {
    if (destination.key == destination_->key) {
        return;
    }
    destination_ = &destination;
    // The thresholds change with the destination: measured again from the start.
    if (!path_.isEmpty() && load_ != LoadState::Empty) {
        start_checks_measurement();
    }
}

void PlaybackSession::start_checks_measurement() {
    // The last file's checks, if still running, end here.
    check_measurement_.reset();
    checks_start_failure_.clear();
    if (!start_checks_) {
        return;
    }
    try {
        check_measurement_ = start_checks_(path_, measurement_settings(*destination_));
    } catch (const PlayerError& error) {
        checks_start_failure_ = error.message();
    }
    emit checks_changed();
}

void PlaybackSession::poll_checks() {
    // Once ended the measurement is left alone: its findings stay.
    if (!check_measurement_ || check_measurement_->state() != CheckMeasurement::State::Measuring) {
        return;
    }
    if (check_measurement_->poll() != CheckMeasurement::State::Measuring) {
        emit checks_changed();
    }
}

DeliveryInputs PlaybackSession::delivery_inputs() const {
    DeliveryInputs inputs;
    inputs.facts = facts();
    if (last_frame_measurement_ && last_frame_measurement_->last_frame_time().has_value()) {
        if (const std::optional<double> last = last_frame_start(); last.has_value()) {
            inputs.last_frame = static_cast<long long>(frame_of_position(*last, fps_));
        }
    }
    if (check_measurement_) {
        inputs.checks_state = check_measurement_->state();
        inputs.checks = check_measurement_->findings();
        inputs.interrupted_at = check_measurement_->interrupted_at();
        inputs.checks_failure = check_measurement_->failure();
    } else if (!checks_start_failure_.isEmpty()) {
        inputs.checks_state = CheckMeasurement::State::Failed;
        inputs.checks_failure = checks_start_failure_;
    }
    if (loudness_measured()) {
        inputs.loudness = loudness_report(delivery_standard(destination_->loudness_key));
    }
    return inputs;
}

} // namespace ormel
