#pragma once

// Pictures of a video's frames, rendered offscreen by a player of its own through
// the same software output as the window's (libmpv's "sw" render, "bgr0"): no
// window, no audio device, no second decoder.

#include "engine/player.h"
#include "engine/video_facts.h"

#include <QImage>
#include <QString>
#include <optional>

namespace ormel {

class FrameGrabber {
public:
    // Opens the video (an absolute path) and waits until it can be rendered, at most
    // `timeout` seconds. Throws PlayerError: no libmpv, a file that does not play.
    explicit FrameGrabber(const QString& path, double timeout = 30.0);

    // What the player reports once the video is ready, as the window reads it.
    const MediaFacts& facts() const { return facts_; }

    // The frame that the label of `seconds` names (an exact seek to its start), `width`
    // pixels wide and as high as the picture's shape asks; a null image for a file
    // without pictures (sound alone). Throws PlayerError.
    QImage frame_at(double seconds, int width);

    // Whether the file has pictures at all.
    bool has_video() const { return has_video_; }

    // Width over height of the picture (16:9 when the player does not say).
    double aspect() const { return aspect_; }

private:
    // Handles events until one with this id comes; throws on a failed file or when
    // `timeout` seconds pass first.
    void wait_for(int event_id, double timeout);
    void render_into(QImage& image);
    // Throws PlayerError for an event that ends the file in failure.
    void fail_on_error(const PlayerEvent& event);

    Player player_;
    MediaFacts facts_;
    double aspect_ = 16.0 / 9.0;
    bool has_video_ = true;
    std::optional<double> last_seconds_;
    QImage last_;
};

} // namespace ormel
