#pragma once

// How libmpv's software output turns a decoded frame into the surface's pixels.
// Two ways, chosen per render by measured cost and picture: swscale's direct
// path when a planar 8-bit frame is drawn at its own size, zimg (one thread)
// whenever the frame must be scaled or is of another kind.

#include <QSize>
#include <QString>
#include <optional>
#include <utility>
#include <vector>

namespace ormel {

enum class Conversion {
    Direct, // swscale without scaling: YUV to RGB in one vectorised pass
    Scaled, // zimg: accurate scaling with full chroma interpolation
};

// What the render needs to know of the frame libmpv will convert.
struct FrameShape {
    int width = 0; // stored pixels
    int height = 0;
    int display_width = 0; // after the pixel aspect
    int display_height = 0;
    QString pixel_format; // libmpv's name, e.g. "yuv420p"
    int rotation = 0;     // degrees
};

// Direct only for a frame whose pixels map one to one onto the render area and
// whose format swscale converts without an intermediate step; Scaled when the
// shape is unknown.
Conversion conversion_for(const std::optional<FrameShape>& frame, QSize render);

// The libmpv options that select a conversion, set before the render that uses it.
const std::vector<std::pair<QString, QString>>& conversion_options(Conversion conversion);

} // namespace ormel
