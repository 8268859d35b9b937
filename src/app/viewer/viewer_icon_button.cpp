/*
 * Builds a tool button whose icon comes from the icon font when a glyph is named and the font has
 * it, else from the parent's style; the colour is read from the current theme once, at creation.
 */
#include "viewer/viewer_icon_button.h"

#include "theme/app_theme.h"
#include "widgets/material_icons.h"

#include <QToolButton>

namespace kto {

QToolButton *viewerIconButton(QWidget *parent, QStyle::StandardPixmap icon, const QString &tip, const QString &glyph) {
    auto *button = new QToolButton(parent);
    const QColor color = AppTheme::current().scheme.onSurfaceVariant;
    button->setIcon(!glyph.isEmpty() && MaterialIcons::hasGlyph(glyph) ? MaterialIcons::icon(glyph, color)
                                                                       : parent->style()->standardIcon(icon));
    button->setToolTip(tip);
    button->setAutoRaise(true);
    return button;
}

} // namespace kto
