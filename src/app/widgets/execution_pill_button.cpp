/*
 * Draws a run control as a pill of fixed height whose width follows its label. Label changes and
 * enabling or disabling both end in one restyle, which sets the icon, the colours and the width
 * together.
 */
#include "widgets/execution_pill_button.h"

#include "theme/theme_helper.h"
#include "widgets/material_icons.h"

#include <QEvent>

namespace kto {

ExecutionPillButton::ExecutionPillButton(const QString &label, const QString &iconName, const QColor &color,
                                         QWidget *parent)
    : QPushButton(parent), iconName_(iconName), color_(color) {
    setCursor(Qt::PointingHandCursor);
    setFixedHeight(28);
    setIconSize(QSize(16, 16));
    QFont f = AppTheme::font(TextRole::bodyMedium);
    f.setWeight(QFont::DemiBold);
    // The font has to be set before the label, since the width is measured with it.
    setFont(f);
    setLabel(label);
}

void ExecutionPillButton::setLabel(const QString &label) {
    setText(label);
    restyle();
}

// Setting the style sheet sends a change event back here; reacting to EnabledChange alone keeps
// the restyle from calling itself.
void ExecutionPillButton::changeEvent(QEvent *event) {
    QPushButton::changeEvent(event);
    if (event->type() == QEvent::EnabledChange)
        restyle();
}

void ExecutionPillButton::restyle() {
    const QColor ink = isEnabled() ? color_ : ThemeHelper::getDisabledTextColor();
    const QColor fill = isEnabled() ? withOpacity(color_, 0.14) : ThemeHelper::getDisabledColor();
    setIcon(MaterialIcons::icon(iconName_, ink));
    // Set on the button itself so the theme's general button sheet does not widen or recolour the pill.
    setStyleSheet(QStringLiteral("QPushButton { color: %1; background: %2; border: none; border-radius: 14px;"
                                 " padding: 0px 10px; min-height: 28px; max-height: 28px; }"
                                 "QPushButton:hover { background: %3; }")
                      .arg(cssColor(ink), cssColor(fill), cssColor(isEnabled() ? withOpacity(color_, 0.24) : fill)));
    // The 16 is the icon's width and the 20 the padding of 10 on both sides. A label 40 pixels
    // wide gives 40 + 16 + 5 + 20 + 6 = 87.
    const int width = fontMetrics().horizontalAdvance(text()) + 16 + 5 + 20 + 6;
    setFixedWidth(width);
}

} // namespace kto
