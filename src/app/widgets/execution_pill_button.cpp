#include "widgets/execution_pill_button.h"

#include "theme/app_theme.h"
#include "theme/theme_helper.h"
#include "widgets/material_icons.h"

#include <QPainter>
#include <QPainterPath>

namespace kto {

namespace {
constexpr int kHeight = 28;
constexpr int kSide = 10;
constexpr int kIcon = 16;
constexpr int kGap = 5;

QFont pillFont() {
    QFont font = AppTheme::font(TextRole::bodyMedium);
    font.setPixelSize(13);
    font.setWeight(QFont::DemiBold);
    return font;
}
} // namespace

ExecutionPillButton::ExecutionPillButton(const QString &label, const QString &icon, const QColor &color, bool enabled,
                                         const QString &tooltip, QWidget *parent)
    : QPushButton(label, parent), icon_(icon), color_(color) {
    setEnabled(enabled);
    setToolTip(tooltip);
    setCursor(enabled ? Qt::PointingHandCursor : Qt::ArrowCursor);
    setFlat(true);
    setFont(pillFont());
    setAccessibleName(label);
}

QSize ExecutionPillButton::sizeHint() const {
    return {kSide + kIcon + kGap + QFontMetrics(font()).horizontalAdvance(text()) + kSide, kHeight};
}

void ExecutionPillButton::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor ink = isEnabled() ? color_ : ThemeHelper::getDisabledTextColor();
    QColor fill = isEnabled() ? withOpacity(color_, isDown() ? 0.26 : (underMouse() ? 0.20 : 0.14))
                              : ThemeHelper::getDisabledColor();
    const QRectF pill(0.5, (height() - kHeight) / 2.0 + 0.5, width() - 1.0, kHeight - 1.0);
    QPainterPath path;
    path.addRoundedRect(pill, pill.height() / 2, pill.height() / 2);
    painter.fillPath(path, fill);
    if (hasFocus()) {
        painter.setPen(QPen(withOpacity(ink, 0.7), 1.2));
        painter.drawPath(path);
    }
    const int top = static_cast<int>(pill.top()) + (kHeight - kIcon) / 2;
    painter.drawPixmap(kSide, top, MaterialIcons::pixmap(icon_, kIcon, ink));
    painter.setPen(ink);
    painter.setFont(font());
    painter.drawText(QRectF(kSide + kIcon + kGap, pill.top(), width() - kSide - kIcon - kGap, pill.height()),
                     Qt::AlignVCenter | Qt::AlignLeft, text());
}

} // namespace kto
