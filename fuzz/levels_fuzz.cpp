// The text of "af-metadata/ormel" as libmpv may hand it out, any bytes: two levels,
// each a number that is not NaN, or absent.

#include "engine/player.h"
#include "fuzz/fuzz_support.h"

#include <QByteArray>
#include <QString>
#include <cmath>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString json =
        QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const ormel::Levels levels = ormel::parse_levels(json);
    for (const auto& level : {levels.first, levels.second}) {
        if (level && std::isnan(*level)) {
            ormel::fuzz::broken("a level that is not a number");
        }
    }
    return 0;
}
