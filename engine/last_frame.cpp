#include "engine/last_frame.h"

namespace ormel {

namespace {

constexpr int MPV_ERROR_NOTHING_TO_PLAY = -16;
constexpr int END_EOF = 0;

} // namespace

LastFrameMeasurement::LastFrameMeasurement(const QString& path)
    : player_(std::make_unique<Player>(PlayerSetup::frame_times())) {
    player_->command({QStringLiteral("loadfile"), path, QStringLiteral("replace")});
}

LastFrameMeasurement::~LastFrameMeasurement() = default;

void LastFrameMeasurement::finish(State state, const QString& failure) {
    state_ = state;
    failure_ = failure;
}

void LastFrameMeasurement::handle_event(const PlayerEvent& event) {
    if (state_ != State::Measuring) {
        return;
    }
    if (event.id == PLAYBACK_RESTART && !seeking_) {
        // Loaded and paused on the first picture. A still picture (a cover, an
        // image file) has no last frame of its own, nor has a file without pictures.
        if (player_->get(QStringLiteral("current-tracks/video/image"))
                .value_or(QStringLiteral("yes")) == QStringLiteral("yes")) {
            finish(State::NoVideo);
            return;
        }
        // Past the last picture an exact seek stops on it: the frames are decoded
        // from the keyframe before the end, and the last one decoded stays.
        seeking_ = true;
        player_->command({QStringLiteral("seek"), QStringLiteral("100"),
                          QStringLiteral("absolute-percent+exact")});
    } else if (event.id == PLAYBACK_RESTART) {
        time_ = player_->number(QStringLiteral("time-pos"));
        if (time_.has_value()) {
            finish(State::Done);
        } else {
            finish(State::Failed,
                   QStringLiteral("La position de la dernière image est illisible."));
        }
    } else if (event.id == END_FILE) {
        const auto [reason, error] = event.details.value_or(std::pair{END_EOF, 0});
        if (reason == END_ERROR && error == MPV_ERROR_NOTHING_TO_PLAY) {
            finish(State::NoVideo);
        } else if (reason == END_ERROR) {
            finish(State::Failed, player_->error_text(error));
        } else {
            finish(State::Failed, QStringLiteral("La vidéo s’est fermée avant sa dernière image."));
        }
    }
}

LastFrameMeasurement::State LastFrameMeasurement::poll() {
    if (state_ != State::Measuring) {
        return state_;
    }
    try {
        player_->events([this](const PlayerEvent& event) { handle_event(event); });
    } catch (const PlayerError& error) {
        finish(State::Failed, error.message());
    }
    if (state_ != State::Measuring) {
        // Closed once the drain is over; a paused player closes quickly.
        player_.reset();
    }
    return state_;
}

std::unique_ptr<LastFrameMeasurement> measure_last_frame(const QString& path) {
    return std::make_unique<LastFrameMeasurement>(path);
}

} // namespace ormel
