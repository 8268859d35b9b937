/*
 * Hands back parentless widgets with their shared look already set; the caller owns each one until
 * it is added to a layout or given a parent.
 */
#include "wizards/excel_import_widgets.h"

#include "widgets/material_icons.h"

#include <QLabel>
#include <QToolButton>

namespace kto {

QLabel *excelImportCentredNote(const QString &text) {
    auto *label = new QLabel(text);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    return label;
}

QToolButton *excelImportIconButton(const QString &glyph, const QColor &color, const QString &tooltip) {
    auto *button = new QToolButton;
    button->setAutoRaise(true);
    button->setIconSize(QSize(22, 22));
    button->setIcon(MaterialIcons::icon(glyph, color));
    button->setToolTip(tooltip);
    return button;
}

} // namespace kto
