#include "view/pixmap_cache.h"

namespace ormel {

bool renew_pixmap(QPixmap& pixmap, QSize size, qreal ratio) {
    if (!pixmap.isNull() && pixmap.devicePixelRatio() == ratio && pixmap.size() == size * ratio) {
        return false;
    }
    pixmap = QPixmap(size * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    return true;
}

} // namespace ormel
