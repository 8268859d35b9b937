/*
 * Paints a two-state button by hand: a rounded body, a glyph and a text. setOn() stores the state
 * and sets the texts, and paintEvent() chooses the colours from that state. sizeHint() and the
 * painting share the same measures, so the text has the room it was promised. A click changes
 * nothing here by itself; the state moves only through setOn().
 */
#include "builder/live_data_view_toggle_button.h"

#include "theme/app_theme.h"
#include "theme/theme_helper.h"

#include <QPainter>
#include <QPainterPath>

namespace kto {

namespace {

// Pixels. From the left come side, icon, gap, text and side, so the text starts at 12 + 18 + 6 =
// 36.
constexpr int kHeight = 34;
constexpr int kSide = 12;
constexpr int kIcon = 18;
constexpr int kGap = 6;

// The vertical-split glyph on its 24-unit grid: four text lines on the left, the pane on the right,
// filled or as a 2-unit outline.
void drawVerticalSplit(QPainter &painter, const QRectF &box, const QColor &ink, bool filled) {
    painter.save();
    painter.translate(box.topLeft());
    // An 18-pixel box gives a scale of 18 / 24 = 0.75, so the 2-unit lines come out 1.5 pixels
    // thick.
    painter.scale(box.width() / 24.0, box.height() / 24.0);
    painter.setPen(Qt::NoPen);
    painter.setBrush(ink);
    for (int top : {5, 9, 13, 17})
        painter.drawRect(QRectF(3, top, 8, 2));
    QPainterPath pane;
    pane.addRect(QRectF(13, 5, 8, 14));
    // The hole lies 2 units inside the 8 by 14 pane, leaving 4 by 10. Cutting it from the path
    // lets the button's fill show through.
    if (!filled) {
        QPainterPath hole;
        hole.addRect(QRectF(15, 7, 4, 10));
        pane = pane.subtracted(hole);
    }
    painter.drawPath(pane);
    painter.restore();
}

QFont toggleFont() {
    QFont font = AppTheme::font(TextRole::bodyMedium);
    font.setPixelSize(13);
    font.setWeight(QFont::DemiBold);
    return font;
}

} // namespace

LiveDataViewToggleButton::LiveDataViewToggleButton(QWidget *parent) : QPushButton(parent) {
    setObjectName(QStringLiteral("liveDataViewToggle"));
    setCursor(Qt::PointingHandCursor);
    setFlat(true);
    setFont(toggleFont());
    // on_ is already false; the call is needed for the text, tooltip and accessible name.
    setOn(false);
}

void LiveDataViewToggleButton::setOn(bool on) {
    on_ = on;
    setText(on ? QStringLiteral("Live Data On") : QStringLiteral("Live Data Off"));
    setToolTip(on ? QStringLiteral("Live Data View: On (click to turn off)")
                  : QStringLiteral("Live Data View: Off (click to turn on)"));
    setAccessibleName(toolTip());
    update();
}

QSize LiveDataViewToggleButton::sizeHint() const {
    // Wide enough for either text, so the ribbon does not shift when the view is switched.
    const QFontMetrics metrics(font());
    const int text = std::max(metrics.horizontalAdvance(QStringLiteral("Live Data On")),
                              metrics.horizontalAdvance(QStringLiteral("Live Data Off")));
    return {kSide + kIcon + kGap + text + kSide, kHeight};
}

void LiveDataViewToggleButton::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const ColorScheme &scheme = AppTheme::current().scheme;
    const QColor ink = on_ ? scheme.onPrimary : ThemeHelper::getSecondaryTextColor();
    QColor fill = on_ ? scheme.primary : ThemeHelper::getSurfaceVariantBackgroundColor();
    // Pressed wins over hovered, since a pressed button is normally under the mouse too.
    if (isDown())
        fill = fill.darker(115);
    else if (underMouse())
        fill = fill.lighter(ThemeHelper::isDarkTheme() ? 125 : 104);
    // The half-pixel inset puts a 1-pixel outline squarely on the pixel grid. A taller button
    // centres the body: at height 44 it starts at (44 - 34) / 2 + 0.5 = 5.5.
    const QRectF body(0.5, (height() - kHeight) / 2.0 + 0.5, width() - 1.0, kHeight - 1.0);
    QPainterPath path;
    path.addRoundedRect(body, 8, 8);
    painter.fillPath(path, fill);
    // Off, the muted fill can sit close to the panel's colour: an outline keeps the button's edge.
    if (!on_ || hasFocus()) {
        painter.setPen(QPen(hasFocus() ? withOpacity(scheme.primary, 0.9) : ThemeHelper::getPrimaryBorderColor(), 1));
        painter.drawPath(path);
    }
    drawVerticalSplit(painter, QRectF(kSide, body.center().y() - kIcon / 2.0, kIcon, kIcon), ink, on_);
    painter.setPen(ink);
    painter.setFont(font());
    painter.drawText(QRectF(kSide + kIcon + kGap, body.top(), width() - kSide - kIcon - kGap, body.height()),
                     Qt::AlignVCenter | Qt::AlignLeft, text());
}

} // namespace kto
