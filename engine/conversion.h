#pragma once

// How libmpv's software output turns a decoded frame into the surface's pixels.
// Every frame goes through zimg, scaled and its chroma interpolated bicubically,
// without dither (engine/player.cpp sets it once): measured against FFmpeg's
// accurate bicubic conversion (bench/picture_bench), the only libmpv conversion
// that keeps SSIM above 0.98 at every render size (0.999), and cheaper than
// libmpv's defaults (lanczos, bilinear chroma, random dither, one thread per
// processor: 0.971). swscale's direct path, three times cheaper, loses the
// chroma of fine text and patterns (0.64). Only the number of threads that share
// one frame depends on the frame.

#include <optional>

namespace ormel {

// What the conversion's thread count depends on, of the frame libmpv will convert.
struct FrameShape {
    int width = 0; // stored pixels
    int height = 0;
    double frame_rate = 0; // frames a second; 0 when unknown
};

// One thread up to 1080p at 30 frames a second: handing a frame over to more
// costs more than it saves. Faster frames of that size take two and larger
// frames four, so that a render (one 1080p frame: some 9 ms on one thread)
// plus the poll's wait of up to 12 ms keeps within a frame's time on the GUI
// thread. Unknown size: one; unknown rate: taken as 30 or less.
int conversion_threads(const std::optional<FrameShape>& frame);

} // namespace ormel
