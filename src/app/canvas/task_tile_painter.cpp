/*
 * Draws one task's tile on the flow canvas, either straight onto the painter or through a sprite
 * cache. paint first gathers the frame-dependent state in a TileLook; tileKey turns that into the
 * cache key, and drawTileFace and drawTileBadges draw from it. Whatever those two read must
 * therefore also reach the key, or a stale picture stays on screen. With an animated border the
 * kept picture holds just the face, and border and badges are drawn over it in each paint. Text
 * styles and laid-out texts live in static hashes without a lock, so painting must stay on one
 * thread.
 */
#include "canvas/task_tile_painter.h"

#include "canvas/canvas_ink.h"
#include "canvas/canvas_sprite_cache.h"
#include "canvas/flow_canvas_geometry.h"
#include "canvas/status_border_painter.h"
#include "canvas/task_disable_state.h"
#include "canvas/task_tile_content.h"
#include "canvas/task_type_icon.h"
#include "theme/theme_helper.h"

#include <QFontMetricsF>
#include <QHash>
#include <QPainter>
#include <QPixmap>
#include <QStaticText>
#include <cmath>

namespace kto {

namespace {

namespace g = flow_geometry;
using canvas_ink::argb;
using canvas_ink::iconPixmap;
using canvas_ink::textFont;
using canvas_ink::withAlpha;

// A tile's text style with its line height, made once per style.
struct TextStyle {
    QFont font;
    double height = 0;
};

// The key joins size, slant and weight, so 11.5 px italic at weight 600 becomes "11.5i600"; the
// letter keeps the two numbers apart. The result refers into the hash, so use it before another
// call can insert a style and move the entries.
const TextStyle &textStyle(const TileTextLine &line) {
    static QHash<QString, TextStyle> cache;
    const QString key = QString::number(line.pixelSize) + (line.italic ? "i" : "n") + QString::number(line.weight);
    auto it = cache.find(key);
    if (it == cache.end()) {
        TextStyle style;
        style.font = textFont(line.pixelSize, line.italic, line.weight);
        style.height = QFontMetricsF(style.font).height();
        it = cache.insert(key, style);
    }
    return *it;
}

// The type name heads the tile: where it is wider than the tile at its size ("Benford Analysis"), it is set a
// little smaller, down to 11 px, rather than cut.
TileTextLine fittedHeading(TileTextLine line, double width) {
    // A heading at 12 px is measured at 12 and 11.5 and then taken at 11 without measuring. If it
    // is still too wide there, tileText elides it.
    while (line.pixelSize > 11 && QFontMetricsF(textStyle(line).font).horizontalAdvance(line.text) > width)
        line.pixelSize -= 0.5;
    return line;
}

// Tile texts are laid out once per text, style and width and then drawn as static text.
const QStaticText &tileText(const QString &text, const TextStyle &style, double width) {
    static QHash<QString, QStaticText> cache;
    // The control character separates the text from the font key, so a text that ends like a font
    // key cannot run into it. The width belongs to the key because it decides where the text is
    // elided.
    const QString key = text + QLatin1Char('\x1f') + style.font.key() + QString::number(width);
    auto it = cache.find(key);
    if (it != cache.end())
        return *it;
    // Changing texts and widths keep adding entries, so the whole cache is dropped once it holds
    // more than 20000. This happens before the insert, so the returned reference is to a live
    // entry, while references from earlier calls become invalid.
    if (cache.size() > 20000)
        cache.clear();
    // Static text does not elide by itself, so the text is shortened before it is laid out.
    QStaticText laid(QFontMetricsF(style.font).elidedText(text, Qt::ElideRight, width));
    // Without this, a text that looks like markup would be rendered as rich text.
    laid.setTextFormat(Qt::PlainText);
    // Laying out with the style's font now makes size() right for that font; drawTileFace needs it
    // to centre the line.
    laid.prepare(QTransform(), style.font);
    return *cache.insert(key, laid);
}

// Only the centre of rect is used; the radii are fixed at 11 for the shadow, set 1 px lower, and
// 10 for the disc.
void drawConnectionPoint(QPainter &p, const QRectF &rect, const QColor &taskColor, bool hoverTarget, qreal dpr) {
    const QPointF c = rect.center();
    p.setPen(Qt::NoPen);
    p.setBrush(withAlpha(Qt::black, hoverTarget ? 0.4 : 0.2));
    p.drawEllipse(c + QPointF(0, 1), 11, 11);
    p.setBrush(withAlpha(taskColor, hoverTarget ? 0.9 : 0.7));
    p.setPen(QPen(Qt::white, 1));
    p.drawEllipse(c, 10, 10);
    p.drawPixmap(QPointF(c.x() - 6, c.y() - 6), iconPixmap(QStringLiteral("arrow_forward"), 12, Qt::white, false, dpr));
}

// The anchor is the badge's top right corner when fromRight is set, otherwise its top left. A text
// 60 px wide gives a 70 px badge, which with an anchor at x = 100 spans 30 to 100 or 100 to 170.
void drawPillBadge(QPainter &p, const QPointF &anchor, bool fromRight, const QString &text) {
    static const QFont font = textFont(8, false, 600);
    const QFontMetricsF metrics(font);
    const double w = metrics.horizontalAdvance(text) + 10;
    const double h = metrics.height() + 4;
    const QRectF rect(fromRight ? anchor.x() - w : anchor.x(), anchor.y(), w, h);
    p.setPen(Qt::NoPen);
    p.setBrush(withAlpha(Qt::black, 0.72));
    p.drawRoundedRect(rect, 4, 4);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(rect, Qt::AlignCenter, text);
}

// What one tile shows in this frame: everything its picture depends on besides the task.
struct TileLook {
    TileState state;
    TileContent content;
    bool hovered = false;
    bool glowing = false;
    bool selected = false;
    bool liveView = false;
    bool unconfirmed = false;
    // A running or failed border changes on every frame, so it is drawn over the cached picture.
    bool animatedBorder = false;
};

TileLook tileLook(const FlowCanvasFrame &f, const RaruzazizTask &task, const TaskDisableState &disable,
                  bool inRunningLoop) {
    TileLook look;
    look.state = taskTileState(task, disable, inRunningLoop);
    look.content = taskTileContent(task, {f.showTaskNumberInFlow, f.showTaskTableOutputName});
    look.hovered = f.hoveredTaskId == task.id;
    // The tile under the pointer glows as a possible target while a connection is dragged; the
    // task the drag started from is left out.
    look.glowing = look.hovered && f.connectionDragging && f.dragSourceId != task.id;
    look.selected = f.selected.contains(task.id);
    look.liveView = f.liveViewTaskId == task.id;
    look.unconfirmed = f.unconfirmedTaskIds.contains(task.id);
    // A running task whose progress is not followed counts as static, so its border goes into the
    // kept picture instead of being redrawn.
    look.animatedBorder =
        look.state.showStatusBorder &&
        ((task.status == TaskStatus::inProgress && f.progressFollowed) || task.status == TaskStatus::failed);
    return look;
}

SpriteKey tileKey(const FlowCanvasFrame &f, const RaruzazizTask &task, const TileLook &look, qreal dpr) {
    SpriteKey key('t');
    const TileState &s = look.state;
    // The position is left out, so tiles that look alike get the same key wherever they stand.
    // With an animated border the status is written as 0, because the kept picture then contains
    // no border that depends on it.
    key << f.dark << quint32(f.primary.rgba()) << dpr << task.type << look.content.icon.name
        << look.content.icon.mirrored << look.content.iconQuarterTurn << quint32(task.color) << s.displayColor
        << s.showOutputPoint << s.showInputPoint << s.showFieldPropagationBadge << s.showStatusBorder
        << s.showDisabledBadge << look.hovered << look.glowing << look.selected << look.liveView << look.unconfirmed
        << look.animatedBorder << int(look.animatedBorder ? 0 : int(task.status)) << look.content.iconSize
        << look.content.iconGap;
    for (const TileTextLine &line : look.content.lines)
        key << line.text << line.pixelSize << line.italic << line.weight << line.yellow << line.gapBefore;
    return key;
}

// The tile below its status border: shadow, body, icon and lines, selection frame, connection points and
// the field-propagation badge.
void drawTileFace(QPainter &p, const FlowCanvasFrame &f, const RaruzazizTask &task, const TileLook &look, qreal dpr) {
    const TileState &state = look.state;
    const TileContent &content = look.content;
    const QRectF card = g::cardBounds(task.position);
    // The body is fixed at 120 by 110 inside the card; the 6 px inset further down leaves 108 by
    // 98 for icon and text.
    const QRectF body(card.x() + 8, card.y() + 15, 120, 110);
    const QColor fill = argb(state.displayColor);
    const bool hovered = look.hovered;
    const bool glowing = look.glowing;

    // Shadow.
    QColor shadow;
    QPointF offset;
    double spread;
    if (!f.dark) {
        shadow = glowing   ? withAlpha(Qt::white, 0.42)
                 : hovered ? withAlpha(argb(task.color), 0.45)
                           : withAlpha(Qt::black, 0.25);
        offset = hovered ? QPointF() : QPointF(8, 8);
        spread = hovered ? 3 : 2;
    } else {
        shadow = glowing   ? withAlpha(Qt::white, 0.28)
                 : hovered ? withAlpha(f.primary, 0.5)
                           : withAlpha(Qt::white, 0.25);
        offset = hovered ? QPointF() : QPointF(6, 6);
        spread = hovered ? 4 : 0;
    }
    p.setPen(Qt::NoPen);
    const int layers = hovered ? 3 : 1;
    // The largest and faintest layer goes first, so the shadow gets denser towards the body. A
    // hovered tile in the light theme that does not glow gets growths of 11, 7 and 3 px with
    // alphas of 0.15, 0.225 and 0.45.
    for (int i = layers - 1; i >= 0; --i) {
        p.setBrush(withAlpha(shadow, shadow.alphaF() / (1 + i)));
        const double grow = spread + i * 4;
        p.drawRoundedRect(body.translated(offset).adjusted(-grow, -grow, grow, grow), 8 + grow, 8 + grow);
    }

    // Body.
    p.setBrush(fill);
    p.drawRoundedRect(body, 8, 8);

    // Icon and lines, centred as one column.
    const QRectF inner = body.adjusted(6, 6, -6, -6);
    // A copy, since fitting the heading changes its size while the look stays as tileKey reads it.
    QList<TileTextLine> lines = content.lines;
    if (!lines.isEmpty())
        lines.first() = fittedHeading(lines.first(), inner.width());
    double height = content.iconSize + content.iconGap;
    for (const TileTextLine &line : lines)
        height += line.gapBefore + textStyle(line).height;
    // A column of 60 px starts 19 px below the top of the 98 px inner area. One that is too tall
    // starts at the top edge, so the clip below cuts its end and the icon and heading stay
    // visible.
    double y = inner.center().y() - std::min(height, inner.height()) / 2;
    const bool overflows = height > inner.height();
    if (overflows) {
        p.save();
        p.setClipRect(inner);
    }
    const QRectF iconSquare(inner.center().x() - content.iconSize / 2.0, y, content.iconSize, content.iconSize);
    // Light type colours (Summarize, Open Table) take dark ink: white on them reads at 2 to 3:1.
    const QColor ink = ThemeHelper::readableInkOn(fill);
    // Yellow lines keep their colour only beside white ink; on a light fill they take the dark ink
    // like the others.
    const bool lightInk = ink == QColor(Qt::white);
    // Turns the icon about its own centre: the origin moves there, the painter rotates, and the
    // origin moves back. The saved state is restored before the texts, which must stay upright.
    if (content.iconQuarterTurn) {
        p.save();
        p.translate(iconSquare.center());
        p.rotate(90);
        p.translate(-iconSquare.center());
    }
    TaskTypeIcon::paint(p, iconSquare, task.type, content.icon, ink);
    if (content.iconQuarterTurn)
        p.restore();
    y += content.iconSize + content.iconGap;
    static const QColor yellow(0xFFFFEB3B);
    for (const TileTextLine &line : lines) {
        y += line.gapBefore;
        const TextStyle &style = textStyle(line);
        const QStaticText &text = tileText(line.text, style, inner.width());
        p.setFont(style.font);
        p.setPen(line.yellow && lightInk ? yellow : ink);
        // drawStaticText takes the top left corner rather than the baseline, so y is the top of
        // the line and moves on by the full line height.
        p.drawStaticText(QPointF(inner.center().x() - text.size().width() / 2, y), text);
        y += style.height;
    }
    if (overflows)
        p.restore();

    // Selection frame.
    if (look.selected) {
        p.setBrush(Qt::NoBrush);
        // The pen is centred on the card's edge, so this 8 px glow reaches 4 px outside, which
        // bounds has to cover.
        p.setPen(QPen(withAlpha(f.primary, 0.25), 8));
        p.drawRoundedRect(card, 10, 10);
        p.setPen(QPen(f.primary, 2.5));
        p.drawRoundedRect(card, 10, 10);
    }

    // Connection points use the task's own colour, made opaque, and not the display colour that
    // fills the body.
    const QColor taskColor = argb(task.color | 0xFF000000u);
    if (state.showOutputPoint)
        drawConnectionPoint(p, g::outputPointRect(task.position), taskColor, hovered, dpr);
    if (state.showInputPoint)
        drawConnectionPoint(p, g::inputPointRect(task.position), taskColor, hovered, dpr);

    const QRectF box = g::taskBounds(task.position);
    if (state.showFieldPropagationBadge) {
        // A radius of half the 20 px side makes the badge a circle; the 16 px icon sits 2 px in
        // from each side.
        const QRectF badge(box.right() - 40, box.top() + 20, 20, 20);
        p.setPen(Qt::NoPen);
        p.setBrush(withAlpha(Qt::black, 0.3));
        p.drawRoundedRect(badge.translated(0, 1), 10, 10);
        p.setBrush(Qt::white);
        p.drawRoundedRect(badge, 10, 10);
        p.drawPixmap(QPointF(badge.x() + 2, badge.y() + 2),
                     iconPixmap(QStringLiteral("construction"), 16, QColor(0xFFFF9800), false, dpr));
    }
}

// The badges over the status border.
void drawTileBadges(QPainter &p, const RaruzazizTask &task, const TileLook &look) {
    const QRectF box = g::taskBounds(task.position);
    if (look.state.showDisabledBadge)
        drawPillBadge(p, QPointF(box.right() - 14, box.top() + 12), true, QStringLiteral("Disabled"));
    if (look.liveView)
        drawPillBadge(p, QPointF(box.left() + 14, box.top() + 12), false, QStringLiteral("Data Live View"));
    if (look.unconfirmed)
        drawPillBadge(p, QPointF(box.right() - 14, box.top() + 12), true, QStringLiteral("No status line"));
}

} // namespace

// For a position of (100, 100) the box runs from (90, 82) to (256, 238). paint gives it to the
// sprite cache as the picture's area, so anything drawn further out needs a larger box here.
QRectF TaskTilePainter::bounds(const QPointF &position) { return {position.x() - 10, position.y() - 18, 166, 156}; }

void TaskTilePainter::paint(QPainter &p, const FlowCanvasFrame &f, const RaruzazizTask &task,
                            const TaskDisableState &disable, bool inRunningLoop, qreal dpr, CanvasSpriteCache *cache,
                            const QRectF &exposed) {
    const TileLook look = tileLook(f, task, disable, inRunningLoop);
    const QRectF card = g::cardBounds(task.position);
    const bool staticBorder = look.state.showStatusBorder && !look.animatedBorder;
    // Without a cache the exposed area is not consulted and the whole tile is drawn in order:
    // face, border, badges.
    if (!cache) {
        drawTileFace(p, f, task, look, dpr);
        if (look.state.showStatusBorder)
            StatusBorderPainter::paint(p, card, task.status, f.animationMs);
        drawTileBadges(p, task, look);
        return;
    }
    // Draws in canvas coordinates on the painter it is given. It captures locals by reference, so
    // it must not be kept beyond this call.
    const auto draw = [&](QPainter &q) {
        drawTileFace(q, f, task, look, dpr);
        // The badges belong above the border, so when the border is drawn later they have to wait
        // for it too.
        if (look.animatedBorder)
            return;
        // Time 0 gives a border that does not depend on the moment the picture was made.
        if (staticBorder)
            StatusBorderPainter::paint(q, card, task.status, 0);
        drawTileBadges(q, task, look);
    };
    cache->draw(p, bounds(task.position), tileKey(f, task, look, dpr), draw, exposed);
    // Repeats the two steps the kept picture left out, with the frame's current animation time.
    if (look.animatedBorder) {
        StatusBorderPainter::paint(p, card, task.status, f.animationMs);
        drawTileBadges(p, task, look);
    }
}


} // namespace kto
