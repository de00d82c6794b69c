#include "engine/conversion.h"

namespace ormel {

int conversion_threads(const std::optional<FrameShape>& frame) {
    constexpr double HD_PIXELS = 1920.0 * 1080.0;
    if (!frame) {
        return 1;
    }
    const double pixels = static_cast<double>(frame->width) * frame->height;
    if (pixels > HD_PIXELS) {
        return 4;
    }
    if (pixels * frame->frame_rate > HD_PIXELS * 30.0) {
        return 2;
    }
    return 1;
}

} // namespace ormel
