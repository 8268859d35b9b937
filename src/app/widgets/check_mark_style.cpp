/*
 * Builds the style sheet text for check boxes and radio buttons from the theme's colours, with the
 * tick drawn as a PNG in a temporary folder. The colours are read on each call, so after a theme
 * change the text has to be fetched and set again.
 */
#include "widgets/check_mark_style.h"

#include "theme/theme_helper.h"
#include "widgets/material_icons.h"

#include <QFileInfo>
#include <QPixmap>
#include <QTemporaryDir>

namespace kto {

QString themedCheckMarkStyleSheet() {
    const QString outline = ThemeHelper::getSecondaryTextColor().name();
    const QString primary = ThemeHelper::getPrimaryColor().name();
    const QString surface = ThemeHelper::getSurfaceBackgroundColor().name();
    const QString disabled = ThemeHelper::getDisabledColor().name();
    // The tick is drawn once per colour into a file of the session, as style sheets take images by path.
    static QTemporaryDir marks;
    // The name carries the tick's colour without its '#': white gives tick-ffffff.png. Each colour
    // so gets a file of its own, and a later call with the same colour finds it.
    const QString tick = marks.path() + QStringLiteral("/tick-") + ThemeHelper::getOnPrimaryColor().name().mid(1) +
                         QStringLiteral(".png");
    if (marks.isValid() && !QFileInfo::exists(tick))
        MaterialIcons::pixmap(QStringLiteral("check"), 12, ThemeHelper::getOnPrimaryColor()).save(tick);
    // The radio's 8px radius is half its outer size, 12 + 2 * 2 = 16, which makes it a circle.
    return QStringLiteral(
               "QCheckBox::indicator, QRadioButton::indicator { width: 12px; height: 12px; border: 2px solid %1;"
               " background: %3; }"
               "QCheckBox::indicator { border-radius: 3px; }"
               "QRadioButton::indicator { border-radius: 8px; }"
               "QCheckBox::indicator:checked { background: %2; border-color: %2; image: url(%5); }"
               "QRadioButton::indicator:checked { border-color: %2; background: qradialgradient(cx:0.5, cy:0.5, "
               "radius:0.5,"
               " fx:0.5, fy:0.5, stop:0 %2, stop:0.55 %2, stop:0.65 %3, stop:1 %3); }"
               "QCheckBox::indicator:disabled, QRadioButton::indicator:disabled { border-color: %4; }")
        .arg(outline, primary, surface, disabled, tick);
}

} // namespace kto
