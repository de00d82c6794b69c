#include "engine/conversion.h"

namespace ormel {

Conversion conversion_for(const std::optional<FrameShape>& frame, QSize render) {
    if (!frame) {
        return Conversion::Scaled;
    }
    const bool square_pixels =
        frame->width == frame->display_width && frame->height == frame->display_height;
    const bool own_size = frame->width == render.width() && frame->height == render.height();
    // swscale's one-pass YUV to RGB converters take 4:2:0 and 4:2:2 at 8 bits; any
    // other format goes through its general scaler, slower than zimg for the same picture.
    const bool direct_format = frame->pixel_format == QLatin1String("yuv420p") ||
                               frame->pixel_format == QLatin1String("yuvj420p") ||
                               frame->pixel_format == QLatin1String("yuv422p");
    if (square_pixels && own_size && direct_format && frame->rotation % 360 == 0) {
        return Conversion::Direct;
    }
    return Conversion::Scaled;
}

const std::vector<std::pair<QString, QString>>& conversion_options(Conversion conversion) {
    // Every option either way is set, so that switching leaves nothing of the other.
    static const std::vector<std::pair<QString, QString>> direct = {
        {QStringLiteral("sws-allow-zimg"), QStringLiteral("no")},
        {QStringLiteral("sws-fast"), QStringLiteral("yes")},
        {QStringLiteral("sws-scaler"), QStringLiteral("bicubic")},
    };
    // zimg spreads one frame over every core by default; the hand-over costs more
    // than it saves at these sizes, for the same picture.
    static const std::vector<std::pair<QString, QString>> scaled = {
        {QStringLiteral("sws-allow-zimg"), QStringLiteral("yes")},
        {QStringLiteral("sws-fast"), QStringLiteral("no")},
        {QStringLiteral("sws-scaler"), QStringLiteral("lanczos")}, // libmpv's default
        {QStringLiteral("zimg-threads"), QStringLiteral("1")},
    };
    return conversion == Conversion::Direct ? direct : scaled;
}

} // namespace ormel
