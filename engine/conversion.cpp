#include "engine/conversion.h"

namespace ormel {

int conversion_threads(const std::optional<FrameShape>& frame) {
    constexpr long long HD_PIXELS = 1920LL * 1080LL;
    if (frame && static_cast<long long>(frame->width) * frame->height > HD_PIXELS) {
        return 4;
    }
    return 1;
}

} // namespace ormel
