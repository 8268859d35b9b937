/*
 * Supplies canvas icons from a cache that lasts as long as the program, and fonts built from plain
 * numbers.
 */
#include "canvas/canvas_ink.h"

#include "widgets/material_icons.h"

#include <QHash>
#include <QPixmap>
#include <cmath>

namespace kto {

namespace canvas_ink {

const QPixmap &iconPixmap(const QString &name, int size, const QColor &color, bool mirrored, qreal dpr) {
    static QHash<QString, QPixmap> cache;
    const QString key = name + QLatin1Char('|') + QString::number(size) + QLatin1Char('|') +
                        QString::number(color.rgba(), 16) + (mirrored ? "|m" : "|") + QString::number(dpr);
    auto it = cache.find(key);
    if (it == cache.end()) {
        // Size 24 at ratio 1.25 is rendered 30 pixels wide and still measures 24 when drawn.
        const int device = int(std::ceil(size * dpr));
        QPixmap pixmap = MaterialIcons::pixmap(name, device, color, mirrored);
        pixmap.setDevicePixelRatio(dpr);
        it = cache.insert(key, pixmap);
    }
    // Refers into the hash, so a later insertion can invalidate it.
    return *it;
}

QFont textFont(double pixelSize, bool italic, int weight) {
    QFont font;
    // Qt needs a positive pixel size, so 0.3 becomes 1.
    font.setPixelSize(std::max(1, int(std::lround(pixelSize))));
    font.setItalic(italic);
    font.setWeight(weight >= 700 ? QFont::Bold : weight >= 600 ? QFont::DemiBold : QFont::Normal);
    return font;
}

} // namespace canvas_ink

} // namespace kto
