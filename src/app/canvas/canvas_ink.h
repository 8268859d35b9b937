#pragma once

#include <QColor>
#include <QFont>
#include <algorithm>

class QPixmap;
class QString;

namespace kto {

// The colours, icons and fonts the flow canvas draws with, shared by the painters of its layers.
namespace canvas_ink {

inline QColor withAlpha(QColor color, double alpha) {
    color.setAlphaF(std::clamp(alpha, 0.0, 1.0));
    return color;
}

inline QColor argb(quint32 value) { return QColor::fromRgba(value); }

// Icons are drawn from the font once per name, size and colour.
const QPixmap &iconPixmap(const QString &name, int size, const QColor &color, bool mirrored, qreal dpr);

QFont textFont(double pixelSize, bool italic, int weight);

} // namespace canvas_ink

} // namespace kto
