/*
 * Draws icons as text: the glyph's name is painted in the icon font, whose ligatures replace it
 * with one symbol. font() loads the font file on first use, and the other drawing methods build on
 * it, with icon() collecting pixmap() results at four sizes.
 */
#include "widgets/material_icons.h"

#include <QFile>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainter>
#include <QPixmap>

namespace kto {

namespace {

const char *const kFontFile = "/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf";

QString &familyName() {
    static QString family;
    return family;
}

} // namespace

bool MaterialIcons::ensureLoaded() {
    // The load is tried once per process and its result kept, so a failure is not retried either.
    static const bool loaded = [] {
        const int id = QFontDatabase::addApplicationFont(QString::fromLatin1(kFontFile));
        if (id < 0)
            return false;
        const QStringList families = QFontDatabase::applicationFontFamilies(id);
        if (families.isEmpty())
            return false;
        familyName() = families.first();
        return true;
    }();
    return loaded;
}

QFont MaterialIcons::font(int pixelSize) {
    ensureLoaded();
    QFont f(familyName());
    f.setPixelSize(pixelSize);
    f.setStyleStrategy(QFont::NoFontMerging); // never draw a glyph name with a fallback font's letters
    return f;
}

bool MaterialIcons::hasGlyph(const QString &name) {
    if (!ensureLoaded() || name.isEmpty())
        return false;
    // A ligature is one square glyph as wide as the font size; a name without one is many letters wide.
    const int size = 48;
    // At 48 px the limit is 48.48, which leaves a little room for rounding in the measured width.
    const QFontMetricsF metrics(font(size));
    return metrics.horizontalAdvance(name) <= size * 1.01;
}

QPixmap MaterialIcons::pixmap(const QString &name, int size, const QColor &color, bool mirrored) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::TextAntialiasing);
    if (mirrored) {
        // Scaling by -1 sends x to -x, outside the pixmap; the shift by its width brings the glyph
        // back into view, so x lands at size - x.
        painter.translate(size, 0);
        painter.scale(-1, 1);
    }
    painter.setFont(font(size));
    painter.setPen(color);
    painter.drawText(QRect(0, 0, size, size), Qt::AlignCenter, name);
    return pixmap;
}

QIcon MaterialIcons::icon(const QString &name, const QColor &color, bool mirrored) {
    QIcon icon;
    for (int size : {16, 24, 32, 48})
        icon.addPixmap(pixmap(name, size, color, mirrored));
    return icon;
}

} // namespace kto
