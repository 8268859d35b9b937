/*
 * Gives a button a filled style in the error colour, picking the label's ink separately for the
 * normal and the hover background. The colours are fixed at the call: a later theme change needs
 * another one.
 */
#include "widgets/danger_button.h"

#include "theme/app_theme.h"
#include "theme/theme_helper.h"

#include <QPushButton>

namespace kto {

void styleDangerButton(QPushButton *button) {
    const QColor red = ThemeHelper::getErrorColor();
    // QColor divides the brightness by 1.15 here, so 230 becomes 200.
    const QColor hover = red.darker(115);
    button->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 16px;"
                                         " padding: 7px 18px; font-weight: 600; }"
                                         "QPushButton:hover { background: %3; color: %4; }"
                                         "QPushButton:focus { border: 2px solid %5; }")
                              .arg(cssColor(red), cssColor(ThemeHelper::readableInkOn(red)), cssColor(hover),
                                   cssColor(ThemeHelper::readableInkOn(hover)),
                                   cssColor(ThemeHelper::getPrimaryTextColor())));
}

} // namespace kto
