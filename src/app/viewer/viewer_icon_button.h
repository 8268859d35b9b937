#pragma once

#include <QStyle>

class QToolButton;

namespace kto {

// A flat button of the viewer's bars: the application's icon font where it has the glyph, else the style's
// own icon.
QToolButton *viewerIconButton(QWidget *parent, QStyle::StandardPixmap icon, const QString &tip,
                              const QString &glyph = {});

} // namespace kto
