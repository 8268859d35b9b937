/*
 * Supplies the label styles and side colours that keep the parts of the join editor looking alike.
 */
#include "editors/join_editor_widgets.h"

#include "theme/theme_helper.h"

#include <QLabel>

namespace kto {

QColor joinSideColor(int side) { return side == 0 ? QColor(0x1E, 0x88, 0xE5) : QColor(0x43, 0xA0, 0x47); }

QLabel *joinBoldLabel(const QString &text, const QColor &color) {
    auto *label = new QLabel(text);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    // The default QColor is invalid; the label then gets no style sheet and keeps the normal text
    // colour.
    if (color.isValid())
        label->setStyleSheet(QStringLiteral("color: %1;").arg(color.name()));
    return label;
}

QLabel *joinMutedLabel(const QString &text) {
    auto *label = new QLabel(text);
    label->setWordWrap(true);
    ThemeHelper::useSecondaryText(label);
    return label;
}

} // namespace kto
