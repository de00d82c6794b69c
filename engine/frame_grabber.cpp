#include "engine/frame_grabber.h"

#include "engine/video_surface.h"
#include "journal/timecode.h"

#include <chrono>
#include <cmath>
#include <filesystem>
#include <thread>

namespace ormel {

namespace {

using Clock = std::chrono::steady_clock;

// A frame that a seek asks for is announced within this, or the last one is kept.
constexpr double FRAME_TIMEOUT = 2.0;
constexpr double SEEK_TIMEOUT = 30.0;
const QString NO_ANSWER = QStringLiteral("Lecture impossible · la vidéo ne répond pas.");

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

} // namespace

FrameGrabber::FrameGrabber(const QString& path, double timeout) : player_(PlayerRole::Offscreen) {
    player_.command({QStringLiteral("loadfile"), path, QStringLiteral("replace")});
    wait_for(FILE_LOADED, timeout);
    wait_for(PLAYBACK_RESTART, timeout);
    facts_ = read_media_facts(player_, std::filesystem::path(path.toStdU16String()));
    // Sound alone: there is no frame to wait for.
    has_video_ = player_.number(QStringLiteral("video-params/w")).has_value();
    const std::optional<double> aspect = player_.number(QStringLiteral("video-params/aspect"));
    if (aspect.has_value() && *aspect > 0.01 && *aspect < 100) {
        aspect_ = *aspect;
    }
}

void FrameGrabber::fail_on_error(const PlayerEvent& event) {
    if (event.id != END_FILE || !event.details.has_value()) {
        return;
    }
    if (event.details->first == END_ERROR) {
        throw PlayerError(QStringLiteral("Lecture impossible · ") +
                          player_.error_text(event.details->second));
    }
    refuse_playlist(event);
}

void FrameGrabber::wait_for(int event_id, double timeout) {
    const Clock::time_point start = Clock::now();
    for (;;) {
        const double left = timeout - seconds_since(start);
        if (left <= 0) {
            throw PlayerError(NO_ANSWER);
        }
        const std::optional<PlayerEvent> event = player_.wait_event(left);
        if (!event.has_value()) {
            continue;
        }
        fail_on_error(*event);
        if (event->id == event_id) {
            return;
        }
    }
}

void FrameGrabber::render_into(QImage& image) {
    player_.render(image.width(), image.height(), static_cast<std::size_t>(image.bytesPerLine()),
                   image.bits());
}

QImage FrameGrabber::frame_at(double seconds, int width) {
    if (!has_video_) {
        return {};
    }
    const int height = std::max(1, static_cast<int>(std::lround(width / aspect_)));
    // The frame that the position's label names, at its start: libmpv's exact
    // seek would show the next one from a position between two frame starts.
    seconds = frame_seek_position(seconds, facts_.fps);
    if (last_seconds_ == seconds && last_.width() == width && last_.height() == height) {
        return last_; // notes at one position show one frame
    }
    // Lines of a multiple of 64 bytes, as the window's image has them.
    QImage image(image_width(width), height, QImage::Format_RGB32);
    if (image.isNull()) {
        throw PlayerError(QStringLiteral("Image · mémoire insuffisante"));
    }
    image.fill(Qt::black);
    // A frame announced before the seek is not the one asked for.
    if (player_.frame_available()) {
        render_into(image);
    }
    player_.command({QStringLiteral("seek"), QString::number(seconds, 'f', 9),
                     QStringLiteral("absolute+exact")});
    // libmpv holds its next frame until it is rendered: each one is rendered as it
    // comes, and the one there when playback has restarted is the frame asked for.
    bool restarted = false;
    bool rendered = false;
    const Clock::time_point start = Clock::now();
    while (!(restarted && rendered)) {
        while (const std::optional<PlayerEvent> event = player_.wait_event(0)) {
            fail_on_error(*event);
            restarted = restarted || event->id == PLAYBACK_RESTART;
        }
        if (player_.frame_available()) {
            render_into(image);
            rendered = true;
            continue;
        }
        const double waited = seconds_since(start);
        if (restarted && waited > FRAME_TIMEOUT) {
            render_into(image); // no new frame: the one shown is the one asked for
            break;
        }
        if (waited > SEEK_TIMEOUT) {
            throw PlayerError(NO_ANSWER);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    last_seconds_ = seconds;
    last_ = image.copy(0, 0, width, height);
    return last_;
}

} // namespace ormel
