/*
 * Draws a loop group from a frame rectangle the caller supplies, in two separate passes so that
 * other canvas items can be painted between them. The first lays down the frame, its texts and the
 * settings button; the second adds the turning border and the iteration badge. No state is kept
 * between calls: the theme, the animation clock and the loop progress arrive with the canvas
 * frame. Both passes leave their own pen, brush and font set on the painter.
 */
#include "canvas/flow_group_painter.h"

#include "canvas/canvas_ink.h"
#include "canvas/flow_group_topology.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <cmath>

namespace kto {

namespace {

using canvas_ink::iconPixmap;
using canvas_ink::textFont;

} // namespace

QRectF FlowGroupPainter::settingsButtonRect(const QRectF &frame) {
    // Narrow frames shrink the button so that it keeps 6 px from both sides: a 400 px frame gives
    // 126, a 100 px frame gives 88, and one under 12 px gives 0 rather than a negative width.
    const double width = std::min(126.0, std::max(0.0, frame.width() - 12));
    return {frame.right() - 6 - width, frame.top() + 2, width, 24};
}

bool FlowGroupPainter::running(const FlowGroupConfig &group, const QHash<QString, const RaruzazizTask *> &byId) {
    // An id missing from the map yields null and is passed over, so a group that is empty or lists
    // only unknown tasks does not count as running.
    for (const QString &id : group.memberTaskIds)
        if (const RaruzazizTask *task = byId.value(id); task && task->status == TaskStatus::inProgress)
            return true;
    return false;
}

void FlowGroupPainter::paintFrame(QPainter &p, const FlowCanvasFrame &f, const FlowGroupConfig &group,
                                  const QRectF &frame, qreal dpr) {
    QPainterPath outline;
    outline.addRoundedRect(frame, 12, 12);
    const QColor fill = f.dark ? QColor(0x1E, 0x3A, 0x5F, 150) : QColor(0xE3, 0xF2, 0xFD, 184);
    p.fillPath(outline, fill);
    QPen dashed(QColor(0xFF90CAF9), 1.5);
    // Qt measures dashes in pen widths, so dividing by 1.5 gives 7 px drawn and 5 px left out. The
    // flat cap keeps each dash from growing into the gaps.
    dashed.setDashPattern({7 / 1.5, 5 / 1.5});
    dashed.setCapStyle(Qt::FlatCap);
    p.setPen(dashed);
    p.setBrush(Qt::NoBrush);
    p.drawPath(outline);

    const QString title = group.name.trimmed().isEmpty() ? QStringLiteral("Loop") : group.name.trimmed();
    const QString subtitle = flow_groups::subtitle(group);
    // Room for title and subtitle together: 150 less than the frame, but at least 40, and no more
    // than the frame itself. Widths of 400, 170 and 30 give 250, 40 and 30.
    const double available = std::min(frame.width(), std::max(40.0, frame.width() - 150));
    const QFont titleFont = textFont(13, false, 700);
    const QFont subtitleFont = textFont(12, false, 500);
    const QFontMetricsF titleMetrics(titleFont);
    const QFontMetricsF subtitleMetrics(subtitleFont);
    const QString titleText = titleMetrics.elidedText(title, Qt::ElideRight, available);
    const double gap = titleMetrics.horizontalAdvance(QStringLiteral("   "));
    const double rest = available - titleMetrics.horizontalAdvance(titleText) - gap;
    const QPointF icon(frame.left() + 14, frame.top() + 4);
    p.drawPixmap(QRectF(icon, QSizeF(16, 16)), iconPixmap(QStringLiteral("repeat"), 16, QColor(0xFF1976D2), false, dpr),
                 QRectF());
    // Centres the font's height in a 15.6 px band that starts 4 px below the top, then goes down
    // by the ascent. An ascent of 12 and a height of 15 put the baseline 16.3 px below the top.
    // The subtitle shares it.
    const double baseline = frame.top() + 4 + titleMetrics.ascent() + (15.6 - titleMetrics.height()) / 2;
    p.setFont(titleFont);
    p.setPen(f.dark ? QColor(0xFF90CAF9) : QColor(0xFF1565C0));
    p.drawText(QPointF(frame.left() + 36, baseline), titleText);
    // The subtitle gets what the title leaves over, and is dropped when not even an ellipsis would
    // fit.
    if (rest > subtitleMetrics.horizontalAdvance(QStringLiteral("\u2026"))) {
        p.setFont(subtitleFont);
        p.setPen(f.dark ? QColor(0xFFB0C7E0) : QColor(0xFF547EA8));
        p.drawText(QPointF(frame.left() + 36 + titleMetrics.horizontalAdvance(titleText) + gap, baseline),
                   subtitleMetrics.elidedText(subtitle, Qt::ElideRight, rest));
    }

    // The header strip's "Loop Settings" button.
    const QRectF button = settingsButtonRect(frame);
    p.setPen(QPen(QColor(0xFF90CAF9), 1));
    p.setBrush(f.dark ? QColor(0x26, 0x32, 0x38, 235) : QColor(255, 255, 255, 235));
    p.drawRoundedRect(button, 6, 6);
    const QColor ink = f.dark ? QColor(0xFF90CAF9) : QColor(0xFF1565C0);
    p.drawPixmap(QRectF(button.left() + 6, button.top() + 5, 14, 14),
                 iconPixmap(QStringLiteral("settings"), 14, ink, false, dpr), QRectF());
    p.setFont(textFont(11, false, 600));
    p.setPen(ink);
    p.drawText(button.adjusted(24, 0, -6, 0), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("Loop Settings"));
}

void FlowGroupPainter::paintRunOverlay(QPainter &p, const FlowCanvasFrame &f, const FlowGroupConfig &group,
                                       const QRectF &frame) {
    // A border whose green and blue run round the frame every two seconds.
    const double turn = std::fmod(double(f.animationMs) / 2000.0, 1.0) * 360.0;
    // Conical gradients count angles counter-clockwise, so the minus sign turns the colours
    // clockwise: at 2500 ms the turn is 90 degrees. The first and last stops share a colour, which
    // hides the seam.
    QConicalGradient sweep(frame.center(), -turn);
    sweep.setColorAt(0, QColor(0xFF4CAF50));
    sweep.setColorAt(0.5, QColor(0xFF2196F3));
    sweep.setColorAt(1, QColor(0xFF4CAF50));
    p.setPen(QPen(QBrush(sweep), 3));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(frame, 12, 12);
    const auto progress = f.loopProgress.constFind(flow_groups::loopLabel(group));
    // A loop with no progress entry under its label gets the border without a badge.
    if (progress == f.loopProgress.constEnd())
        return;
    const QString text = QStringLiteral("Loop %1 of %2").arg(progress->first).arg(progress->second);
    const QFont font = textFont(11, false, 700);
    const double width = std::min(frame.width() - 16, QFontMetricsF(font).horizontalAdvance(text) + 20);
    const QRectF badge(frame.center().x() - width / 2, frame.top() + 2, width, 20);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawRoundedRect(badge, 10, 10);
    p.setFont(font);
    p.setPen(QColor(0xFF1565C0));
    p.drawText(badge, Qt::AlignCenter, QFontMetricsF(font).elidedText(text, Qt::ElideRight, width - 8));
}

} // namespace kto
