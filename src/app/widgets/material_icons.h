#pragma once

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QString>

namespace kto {

// Material Design glyphs drawn from the system's Material Icons font by glyph name (the font turns the
// name into its glyph through a ligature).
class MaterialIcons {
public:
    // Loads the font once; false when it is not installed.
    static bool ensureLoaded();
    static QFont font(int pixelSize);
    // Whether the font has a glyph for the name (an unknown name would be drawn as its letters).
    static bool hasGlyph(const QString &name);
    static QPixmap pixmap(const QString &name, int size, const QColor &color, bool mirrored = false);
    static QIcon icon(const QString &name, const QColor &color, bool mirrored = false);
};

} // namespace kto
