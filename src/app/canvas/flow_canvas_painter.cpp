#include "canvas/flow_canvas_painter.h"

#include "theme/theme_helper.h"

#include "canvas/canvas_sprite_cache.h"
#include "canvas/connector_geometry.h"
#include "canvas/flow_canvas_geometry.h"
#include "canvas/flow_group_topology.h"
#include "canvas/task_disable_state.h"
#include "canvas/task_tile_content.h"
#include "widgets/material_icons.h"

#include <QFontMetricsF>
#include <QHash>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QStaticText>
#include <cmath>

namespace kto {

namespace {

namespace g = flow_geometry;

QColor withAlpha(QColor color, double alpha) {
    color.setAlphaF(std::clamp(alpha, 0.0, 1.0));
    return color;
}

QColor argb(quint32 value) { return QColor::fromRgba(value); }

QColor blend(const QColor &a, const QColor &b, double t) {
    return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * t, a.greenF() + (b.greenF() - a.greenF()) * t,
                            a.blueF() + (b.blueF() - a.blueF()) * t, a.alphaF());
}

// Icons are drawn from the font once per name, size and colour.
const QPixmap &iconPixmap(const QString &name, int size, const QColor &color, bool mirrored, qreal dpr) {
    static QHash<QString, QPixmap> cache;
    const QString key = name + QLatin1Char('|') + QString::number(size) + QLatin1Char('|') +
                        QString::number(color.rgba(), 16) + (mirrored ? "|m" : "|") + QString::number(dpr);
    auto it = cache.find(key);
    if (it == cache.end()) {
        const int device = int(std::ceil(size * dpr));
        QPixmap pixmap = MaterialIcons::pixmap(name, device, color, mirrored);
        pixmap.setDevicePixelRatio(dpr);
        it = cache.insert(key, pixmap);
    }
    return *it;
}

QFont textFont(double pixelSize, bool italic, int weight) {
    QFont font;
    font.setPixelSize(std::max(1, int(std::lround(pixelSize))));
    font.setItalic(italic);
    font.setWeight(weight >= 700 ? QFont::Bold : weight >= 600 ? QFont::DemiBold : QFont::Normal);
    return font;
}

// A tile's text style with its line height, made once per style.
struct TextStyle {
    QFont font;
    double height = 0;
};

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

// Tile texts are laid out once per text, style and width and then drawn as static text.
const QStaticText &tileText(const QString &text, const TextStyle &style, double width) {
    static QHash<QString, QStaticText> cache;
    const QString key = text + QLatin1Char('\x1f') + style.font.key() + QString::number(width);
    auto it = cache.find(key);
    if (it != cache.end())
        return *it;
    if (cache.size() > 20000)
        cache.clear();
    QStaticText laid(QFontMetricsF(style.font).elidedText(text, Qt::ElideRight, width));
    laid.setTextFormat(Qt::PlainText);
    laid.prepare(QTransform(), style.font);
    return *cache.insert(key, laid);
}

QPainterPath connectorPath(const ConnectorCurve &curve) {
    QPainterPath path(curve.start());
    path.cubicTo(curve.control1(), curve.control2(), curve.end());
    return path;
}

void drawSoftStroke(QPainter &p, const QPainterPath &path, const QColor &color, double width, double blur) {
    // A blur stands in as a few widening strokes of falling opacity.
    const int layers = blur > 0 ? 3 : 1;
    for (int i = layers - 1; i >= 0; --i) {
        const double w = width + blur * i;
        QPen pen(withAlpha(color, color.alphaF() / (1 + i)), w, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        p.strokePath(path, pen);
    }
}

void drawSoftCircle(QPainter &p, const QPointF &centre, double radius, const QColor &color, double blur) {
    p.setPen(Qt::NoPen);
    const int layers = blur > 0 ? 3 : 1;
    for (int i = layers - 1; i >= 0; --i) {
        p.setBrush(withAlpha(color, color.alphaF() / (1 + i)));
        const double r = radius + blur * 0.5 * i;
        p.drawEllipse(centre, r, r);
    }
}

void drawDropTargetGlow(QPainter &p, const QPainterPath &path, const ConnectorCurve &curve, const QColor &target,
                        double pulse) {
    drawSoftStroke(p, path, withAlpha(target, 0.25 + 0.45 * pulse), 14 + 12 * pulse, (10 + 8 * pulse) * 0.6);
    drawSoftStroke(p, path, withAlpha(blend(target, Qt::white, 0.35 + 0.4 * pulse), 0.55 + 0.4 * pulse), 5 + 4 * pulse,
                   2);
    p.strokePath(path, QPen(withAlpha(Qt::white, 0.35 + 0.55 * pulse), 2 + 1.5 * pulse, Qt::SolidLine, Qt::RoundCap));
    if (curve.length() > 0) {
        const QPointF mid = curve.pointAtDistance(curve.length() / 2);
        drawSoftCircle(p, mid, 10 + 5 * pulse, withAlpha(target, 0.35 + 0.45 * pulse), 8);
        p.setBrush(blend(target, Qt::white, 0.25));
        p.drawEllipse(mid, 6 + 5 * pulse, 6 + 5 * pulse);
        p.setBrush(Qt::NoBrush);
        QColor ring = Qt::white;
        ring.setAlpha(230);
        p.setPen(QPen(ring, 2));
        p.drawEllipse(mid, 6 + 5 * pulse, 6 + 5 * pulse);
    }
}

void fillTriangle(QPainter &p, const QList<QPointF> &triangle, const QColor &color) {
    if (triangle.size() != 3)
        return;
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    const QPointF points[3] = {triangle[0], triangle[1], triangle[2]};
    p.drawPolygon(points, 3);
}

void drawInputBadge(QPainter &p, const QPointF &centre, const QString &label, const QColor &fill) {
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawEllipse(centre, 11, 11);
    p.setBrush(fill);
    p.drawEllipse(centre, 9, 9);
    static const QFont font = textFont(13, false, 700);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(QRectF(centre.x() - 11, centre.y() - 11, 22, 22), Qt::AlignCenter, label);
}

// The hover highlight or drop-target glow of a connection under the pointer, drawn under its line.
void drawConnectionHover(QPainter &p, const FlowCanvasFrame &f, const ConnectorCurve &curve,
                         const QColor &targetColor) {
    const QPainterPath path = connectorPath(curve);
    if (f.emphasizeDropTarget) {
        drawDropTargetGlow(p, path, curve, targetColor, std::clamp(f.dropTargetPulse, 0.0, 1.0));
        return;
    }
    const QPointF mid =
        curve.length() > 0 ? curve.pointAtDistance(curve.length() / 2) : (curve.start() + curve.end()) / 2;
    const QPointF d = *f.hoverPoint - mid;
    if (std::hypot(d.x(), d.y()) > 10) {
        drawSoftStroke(p, path, withAlpha(targetColor, 0.35), 6, 4);
    } else {
        drawSoftCircle(p, mid, 8, withAlpha(targetColor, 0.85), 8);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(targetColor, 2));
        p.drawEllipse(mid, 8, 8);
    }
}

struct PlacedBadge {
    InputBadge badge;
    QPointF centre;
};

// A connection's line with its gradient, its arrow head and its input badge.
void drawConnectionLine(QPainter &p, const ConnectorCurve &curve, const QColor &sourceColor, const QColor &targetColor,
                        const std::optional<PlacedBadge> &badge) {
    const QPointF a = curve.start();
    const QPointF b = curve.end();
    QRectF box(QPointF(std::min(a.x(), b.x()), std::min(a.y(), b.y())),
               QPointF(std::max(a.x(), b.x()) + 1, std::max(a.y(), b.y()) + 1));
    QLinearGradient gradient;
    if (std::abs(b.x() - a.x()) > std::abs(b.y() - a.y())) {
        gradient = b.x() >= a.x() ? QLinearGradient(box.left(), 0, box.right(), 0)
                                  : QLinearGradient(box.right(), 0, box.left(), 0);
    } else {
        gradient = b.y() >= a.y() ? QLinearGradient(0, box.top(), 0, box.bottom())
                                  : QLinearGradient(0, box.bottom(), 0, box.top());
    }
    gradient.setColorAt(0, sourceColor);
    gradient.setColorAt(1, targetColor);
    p.strokePath(connectorPath(curve), QPen(QBrush(gradient), 2.5, Qt::SolidLine, Qt::RoundCap));
    if (curve.length() > 0) {
        const QPointF t = curve.endTangent();
        const double angle = -std::atan2(t.y(), t.x());
        const QPointF back = b - 20 * QPointF(std::cos(angle), std::sin(angle));
        fillTriangle(p, arrowHeadTriangle(b + QPointF(16, 0), back), targetColor);
    }
    if (badge)
        drawInputBadge(p, badge->centre, badge->badge.label, argb(badge->badge.fill));
}

// The box that holds a connection's line, its arrow head and its badge.
QRectF connectionLineBounds(const QPointF &a, const QPointF &b, const std::optional<PlacedBadge> &badge) {
    QRectF box = ConnectorCurve::hull(a, b).adjusted(0, -6, 16, 6);
    if (badge)
        box |= QRectF(badge->centre - QPointF(11, 11), QSizeF(22, 22));
    return box.adjusted(-4, -4, 4, 4);
}

void drawDraggedConnection(QPainter &p, const FlowCanvasFrame &f) {
    if (!f.dragEnd || f.dragSourceId.isEmpty())
        return;
    const RaruzazizTask *source = findTask(*f.tasks, f.dragSourceId);
    if (!source)
        return;
    const QColor color = withAlpha(argb(source->color | 0xFF000000u), 0.9);
    const RaruzazizTask *target =
        f.dragTargetId.isEmpty() || f.dragTargetId == f.dragSourceId ? nullptr : findTask(*f.tasks, f.dragTargetId);
    const QPointF start = g::sourceAnchor(source->position);
    const QPointF end = target ? g::targetAnchor(target->position) : *f.dragEnd;
    const ConnectorCurve curve(start, end);
    QPainterPath dashes;
    for (const auto &[from, to] : dashIntervals(curve.length())) {
        dashes.moveTo(curve.pointAtDistance(from));
        for (double d = from + 2; d < to; d += 2)
            dashes.lineTo(curve.pointAtDistance(d));
        dashes.lineTo(curve.pointAtDistance(to));
    }
    p.strokePath(dashes, QPen(color, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    if (!target) {
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawEllipse(end, 5, 5);
        return;
    }
    fillTriangle(p, arrowHeadTriangle(end + QPointF(16, 0), end - QPointF(20, 0)), color);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(withAlpha(argb(source->color | 0xFF000000u), 0.5), 4));
    p.drawRect(QRectF(target->position, QSizeF(136, 118)));
}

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
    look.glowing = look.hovered && f.connectionDragging && f.dragSourceId != task.id;
    look.selected = f.selected.contains(task.id);
    look.liveView = f.liveViewTaskId == task.id;
    look.unconfirmed = f.unconfirmedTaskIds.contains(task.id);
    look.animatedBorder =
        look.state.showStatusBorder && (task.status == TaskStatus::inProgress || task.status == TaskStatus::failed);
    return look;
}

SpriteKey tileKey(const FlowCanvasFrame &f, const RaruzazizTask &task, const TileLook &look, qreal dpr) {
    SpriteKey key('t');
    const TileState &s = look.state;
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

// Everything a tile draws lies in this box: its hover shadow and selection glow reach 4 px past the
// card, the input point sticks out 16 px to the left.
QRectF tileBounds(const QPointF &position) { return {position.x() - 10, position.y() - 18, 166, 156}; }

// The tile below its status border: shadow, body, icon and lines, selection frame, connection points and
// the field-propagation badge.
void drawTileFace(QPainter &p, const FlowCanvasFrame &f, const RaruzazizTask &task, const TileLook &look, qreal dpr) {
    const TileState &state = look.state;
    const TileContent &content = look.content;
    const QRectF card = g::cardBounds(task.position);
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
    double height = content.iconSize + content.iconGap;
    for (const TileTextLine &line : content.lines)
        height += line.gapBefore + textStyle(line).height;
    double y = inner.center().y() - std::min(height, inner.height()) / 2;
    const bool overflows = height > inner.height();
    if (overflows) {
        p.save();
        p.setClipRect(inner);
    }
    const QRectF iconSquare(inner.center().x() - content.iconSize / 2.0, y, content.iconSize, content.iconSize);
    // Light type colours (Summarize, Open Table) take dark ink: white on them reads at 2 to 3:1.
    const QColor ink = ThemeHelper::readableInkOn(fill);
    const bool lightInk = ink == QColor(Qt::white);
    if (content.iconQuarterTurn) {
        p.save();
        p.translate(iconSquare.center());
        p.rotate(90);
        p.translate(-iconSquare.center());
    }
    FlowCanvasPainter::paintTaskTypeIcon(p, iconSquare, task.type, content.icon, ink);
    if (content.iconQuarterTurn)
        p.restore();
    y += content.iconSize + content.iconGap;
    static const QColor yellow(0xFFFFEB3B);
    for (const TileTextLine &line : content.lines) {
        y += line.gapBefore;
        const TextStyle &style = textStyle(line);
        const QStaticText &text = tileText(line.text, style, inner.width());
        p.setFont(style.font);
        p.setPen(line.yellow && lightInk ? yellow : ink);
        p.drawStaticText(QPointF(inner.center().x() - text.size().width() / 2, y), text);
        y += style.height;
    }
    if (overflows)
        p.restore();

    // Selection frame.
    if (look.selected) {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(withAlpha(f.primary, 0.25), 8));
        p.drawRoundedRect(card, 10, 10);
        p.setPen(QPen(f.primary, 2.5));
        p.drawRoundedRect(card, 10, 10);
    }

    const QColor taskColor = argb(task.color | 0xFF000000u);
    if (state.showOutputPoint)
        drawConnectionPoint(p, g::outputPointRect(task.position), taskColor, hovered, dpr);
    if (state.showInputPoint)
        drawConnectionPoint(p, g::inputPointRect(task.position), taskColor, hovered, dpr);

    const QRectF box = g::taskBounds(task.position);
    if (state.showFieldPropagationBadge) {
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

// The outline of a card as a polyline with distances along it, made once per card size: the running
// segments of a status border are cut from it without measuring curves on every frame.
struct Outline {
    QList<QPointF> points;
    QList<double> cumulative;
    double length() const { return cumulative.back(); }
    QPointF at(double d) const {
        d = std::fmod(d, length());
        if (d < 0)
            d += length();
        const auto it = std::lower_bound(cumulative.begin(), cumulative.end(), d);
        const int i = std::max(1, int(it - cumulative.begin()));
        const double span = cumulative[i] - cumulative[i - 1];
        const double f = span > 0 ? (d - cumulative[i - 1]) / span : 0;
        return points[i - 1] + (points[i] - points[i - 1]) * f;
    }
};

const Outline &cardOutline(const QSizeF &size, double radius) {
    static QHash<QString, Outline> cache;
    const QString key =
        QString::number(size.width()) + 'x' + QString::number(size.height()) + 'r' + QString::number(radius);
    auto it = cache.find(key);
    if (it != cache.end())
        return *it;
    QPainterPath path;
    path.addRoundedRect(QRectF(QPointF(), size), radius, radius);
    Outline outline;
    for (const QPolygonF &polygon : path.toSubpathPolygons())
        for (const QPointF &point : polygon)
            outline.points.append(point);
    outline.cumulative.append(0);
    for (int i = 1; i < outline.points.size(); ++i) {
        const QPointF d = outline.points[i] - outline.points[i - 1];
        outline.cumulative.append(outline.cumulative.back() + std::hypot(d.x(), d.y()));
    }
    return *cache.insert(key, outline);
}

// The part of the outline between two distances, wrapping past its end.
QPainterPath segment(const Outline &outline, const QPointF &origin, double from, double span) {
    QPainterPath out(origin + outline.at(from));
    const double total = outline.length();
    // Whole polyline points inside the span, then the end point.
    double start = std::fmod(from, total);
    for (int lap = 0; lap < 2; ++lap) {
        for (int i = 0; i < outline.points.size(); ++i) {
            const double d = outline.cumulative[i] + lap * total;
            if (d > start && d < start + span)
                out.lineTo(origin + outline.points[i]);
        }
    }
    out.lineTo(origin + outline.at(from + span));
    return out;
}

// ---- loop groups ----

bool groupRunning(const FlowGroupConfig &group, const QHash<QString, const RaruzazizTask *> &byId) {
    for (const QString &id : group.memberTaskIds)
        if (const RaruzazizTask *task = byId.value(id); task && task->status == TaskStatus::inProgress)
            return true;
    return false;
}

void drawGroupFrame(QPainter &p, const FlowCanvasFrame &f, const FlowGroupConfig &group, const QRectF &frame,
                    qreal dpr) {
    QPainterPath outline;
    outline.addRoundedRect(frame, 12, 12);
    const QColor fill = f.dark ? QColor(0x1E, 0x3A, 0x5F, 150) : QColor(0xE3, 0xF2, 0xFD, 184);
    p.fillPath(outline, fill);
    QPen dashed(QColor(0xFF90CAF9), 1.5);
    dashed.setDashPattern({7 / 1.5, 5 / 1.5});
    dashed.setCapStyle(Qt::FlatCap);
    p.setPen(dashed);
    p.setBrush(Qt::NoBrush);
    p.drawPath(outline);

    const QString title = group.name.trimmed().isEmpty() ? QStringLiteral("Loop") : group.name.trimmed();
    const QString subtitle = flow_groups::subtitle(group);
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
    const double baseline = frame.top() + 4 + titleMetrics.ascent() + (15.6 - titleMetrics.height()) / 2;
    p.setFont(titleFont);
    p.setPen(f.dark ? QColor(0xFF90CAF9) : QColor(0xFF1565C0));
    p.drawText(QPointF(frame.left() + 36, baseline), titleText);
    if (rest > subtitleMetrics.horizontalAdvance(QStringLiteral("\u2026"))) {
        p.setFont(subtitleFont);
        p.setPen(f.dark ? QColor(0xFFB0C7E0) : QColor(0xFF547EA8));
        p.drawText(QPointF(frame.left() + 36 + titleMetrics.horizontalAdvance(titleText) + gap, baseline),
                   subtitleMetrics.elidedText(subtitle, Qt::ElideRight, rest));
    }

    // The header strip's "Loop Settings" button.
    const QRectF button = FlowCanvasPainter::loopSettingsButtonRect(frame);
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

void drawGroupRunOverlay(QPainter &p, const FlowCanvasFrame &f, const FlowGroupConfig &group, const QRectF &frame) {
    // A border whose green and blue run round the frame every two seconds.
    const double turn = std::fmod(double(f.animationMs) / 2000.0, 1.0) * 360.0;
    QConicalGradient sweep(frame.center(), -turn);
    sweep.setColorAt(0, QColor(0xFF4CAF50));
    sweep.setColorAt(0.5, QColor(0xFF2196F3));
    sweep.setColorAt(1, QColor(0xFF4CAF50));
    p.setPen(QPen(QBrush(sweep), 3));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(frame, 12, 12);
    const auto progress = f.loopProgress.constFind(flow_groups::loopLabel(group));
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

// The grid: lines at x = 18 + 40k and y = 14 + 40k, 1 px of grey at 10 %.
void drawGrid(QPainter &p, const QRectF &exposed, bool blit) {
    // One 40 x 40 cell drawn once.
    static const QImage cell = [] {
        QImage image(40, 40, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter cp(&image);
        const QColor line = withAlpha(QColor(0xFF9E9E9E), 0.1);
        cp.fillRect(QRectF(18, 0, 1, 40), line);
        cp.fillRect(QRectF(0, 14, 18, 1), line);
        cp.fillRect(QRectF(19, 14, 21, 1), line);
        return image;
    }();
    const QRect whole = exposed.toAlignedRect();
    if (!blit || QRectF(whole) != exposed) {
        p.drawTiledPixmap(exposed, QPixmap::fromImage(cell),
                          QPointF(std::fmod(exposed.left(), 40.0), std::fmod(exposed.top(), 40.0)));
        return;
    }
    // A tiled fill goes through the thread pool row by row; whole blits of a sheet of cells, clipped to
    // the exposed area, do not.
    static const QImage sheet = [] {
        QImage image(480, 480, QImage::Format_ARGB32_Premultiplied);
        QPainter sp(&image);
        sp.setCompositionMode(QPainter::CompositionMode_Source);
        for (int y = 0; y < image.height(); y += 40)
            for (int x = 0; x < image.width(); x += 40)
                sp.drawImage(x, y, cell);
        return image;
    }();
    p.save();
    p.setClipRect(whole, Qt::IntersectClip);
    const int left = int(std::floor(whole.left() / 40.0)) * 40;
    const int top = int(std::floor(whole.top() / 40.0)) * 40;
    for (int y = top; y <= whole.bottom(); y += sheet.height())
        for (int x = left; x <= whole.right(); x += sheet.width())
            p.drawImage(QPoint(x, y), sheet);
    p.restore();
}

// The frame's lookups, made once per paint: tasks by id (the first of an id wins) and, for targets whose
// inputs carry badges, which sources are connected; badge places are laid out per target when first drawn.
struct FlowIndex {
    QHash<QString, const RaruzazizTask *> byId;
    QSet<QString> badgeLinks;
    QHash<QString, QHash<QString, QPointF>> badges;

    FlowIndex(const QList<RaruzazizTask> &tasks, const QList<TaskConnection> &connections) {
        byId.reserve(tasks.size());
        for (const RaruzazizTask &task : tasks)
            if (!byId.contains(task.id))
                byId.insert(task.id, &task);
        for (const TaskConnection &c : connections)
            if (const RaruzazizTask *target = byId.value(c.targetTaskId); target && showsInputBadges(target->type))
                badgeLinks.insert(badgeKey(c.targetTaskId, c.sourceTaskId));
    }

    std::optional<QPointF> badgeCentre(const RaruzazizTask &target, const QString &sourceId) {
        auto it = badges.find(target.id);
        if (it == badges.end()) {
            const auto taskById = [this](const QString &id) { return byId.value(id); };
            const auto linked = [&](const QString &id) { return badgeLinks.contains(badgeKey(target.id, id)); };
            it = badges.insert(target.id, layoutTargetInputBadges(target, taskById, linked));
        }
        const auto centre = it->constFind(sourceId);
        return centre == it->constEnd() ? std::nullopt : std::optional<QPointF>(*centre);
    }
};

void drawConnection(QPainter &p, const FlowCanvasFrame &f, const TaskConnection &c, const RaruzazizTask &source,
                    const RaruzazizTask &target, FlowIndex &index, CanvasSpriteCache *cache, const QRectF &exposed) {
    const QPointF a = g::sourceAnchor(source.position);
    const QPointF b = g::targetAnchor(target.position);
    // The curve is built only for what needs its shape: a hover test that passes the hull, a picture
    // not yet cached, a badge with no place laid out.
    std::optional<ConnectorCurve> built;
    const auto curve = [&]() -> const ConnectorCurve & {
        if (!built)
            built.emplace(a, b);
        return *built;
    };
    const QColor sourceColor = argb(source.color | 0xFF000000u);
    const QColor targetColor = argb(target.color | 0xFF000000u);
    if (f.hoverPoint) {
        const QRectF hull = ConnectorCurve::hull(a, b).adjusted(-f.hoverThreshold, -f.hoverThreshold, f.hoverThreshold,
                                                                f.hoverThreshold);
        if (hull.contains(*f.hoverPoint) && curve().isNear(*f.hoverPoint, f.hoverThreshold))
            drawConnectionHover(p, f, curve(), targetColor);
    }
    std::optional<PlacedBadge> badge;
    const int inputIndex = int(target.inputConnections.indexOf(c.sourceTaskId));
    if (const std::optional<InputBadge> kind = inputBadgeFor(target.type, inputIndex, f.isQuindle)) {
        const std::optional<QPointF> laid = index.badgeCentre(target, source.id);
        badge = PlacedBadge{*kind, laid                   ? *laid
                                   : curve().length() > 0 ? curve().pointAtDistance(curve().length() - 40)
                                                          : b};
    }
    if (!cache) {
        drawConnectionLine(p, curve(), sourceColor, targetColor, badge);
        return;
    }
    const QRectF bounds = connectionLineBounds(a, b, badge);
    SpriteKey key('c');
    key << quint32(sourceColor.rgba()) << quint32(targetColor.rgba()) << b.x() - a.x() << b.y() - a.y()
        << (bounds.left() - a.x()) << (bounds.top() - a.y());
    if (badge)
        key << badge->badge.label << badge->badge.fill << badge->centre.x() - a.x() << badge->centre.y() - a.y();
    cache->draw(
        p, bounds, key, [&](QPainter &q) { drawConnectionLine(q, curve(), sourceColor, targetColor, badge); }, exposed);
}

void drawTile(QPainter &p, const FlowCanvasFrame &f, const RaruzazizTask &task, const TileLook &look, qreal dpr,
              CanvasSpriteCache *cache, const QRectF &exposed) {
    const QRectF card = g::cardBounds(task.position);
    const bool staticBorder = look.state.showStatusBorder && !look.animatedBorder;
    if (!cache) {
        drawTileFace(p, f, task, look, dpr);
        if (look.state.showStatusBorder)
            FlowCanvasPainter::paintStatusBorder(p, card, task.status, f.animationMs);
        drawTileBadges(p, task, look);
        return;
    }
    const auto paint = [&](QPainter &q) {
        drawTileFace(q, f, task, look, dpr);
        if (look.animatedBorder)
            return;
        if (staticBorder)
            FlowCanvasPainter::paintStatusBorder(q, card, task.status, 0);
        drawTileBadges(q, task, look);
    };
    cache->draw(p, tileBounds(task.position), tileKey(f, task, look, dpr), paint, exposed);
    if (look.animatedBorder) {
        FlowCanvasPainter::paintStatusBorder(p, card, task.status, f.animationMs);
        drawTileBadges(p, task, look);
    }
}

// One cache for every canvas: the pictures depend only on what they show. 64 MB hold the tiles of about
// six hundred tasks.
CanvasSpriteCache &keptPictures() {
    static CanvasSpriteCache sprites(64ll << 20);
    return sprites;
}

} // namespace

void FlowCanvasPainter::dropKeptPictures() { keptPictures().clear(); }

QRectF FlowCanvasPainter::loopSettingsButtonRect(const QRectF &frame) {
    const double width = std::min(126.0, std::max(0.0, frame.width() - 12));
    return {frame.right() - 6 - width, frame.top() + 2, width, 24};
}

bool FlowCanvasPainter::animates(const QList<RaruzazizTask> &tasks) {
    return std::any_of(tasks.begin(), tasks.end(), [](const RaruzazizTask &t) {
        return (t.status == TaskStatus::inProgress || t.status == TaskStatus::failed) && !t.isDisabled;
    });
}

void FlowCanvasPainter::paintTaskTypeIcon(QPainter &p, const QRectF &square, const QString &typeName,
                                          const MaterialIcon &icon, const QColor &color) {
    if (typeName != QLatin1String("Benford Analysis")) {
        const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
        p.drawPixmap(square.topLeft(), iconPixmap(icon.name, int(square.width()), color, icon.mirrored, dpr));
        return;
    }
    const double w = square.width();
    const double h = square.height();
    const double b = 0.1 * w;
    const double y0 = h - 0.85 * b;
    const double c = w - 0.5 * b;
    const double d = 0.35 * b;
    p.save();
    p.translate(square.topLeft());
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(withAlpha(color, 0.4), benfordAxisWidth(w), Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(b, y0), QPointF(c, y0));
    p.drawLine(QPointF(b, y0), QPointF(b, d));
    const QList<QPointF> points = benfordCurvePoints(w, h);
    QPainterPath curve(points.first());
    for (int i = 1; i < points.size(); ++i) {
        const double midX = (points[i - 1].x() + points[i].x()) / 2;
        curve.cubicTo(QPointF(midX, points[i - 1].y()), QPointF(midX, points[i].y()), points[i]);
    }
    QPainterPath area = curve;
    area.lineTo(c, y0);
    area.lineTo(b, y0);
    area.closeSubpath();
    p.fillPath(area, withAlpha(color, 0.18));
    p.strokePath(curve, QPen(color, benfordCurveWidth(w), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.restore();
}

void FlowCanvasPainter::paintStatusBorder(QPainter &p, const QRectF &card, TaskStatus status, qint64 animationMs) {
    QPainterPath path;
    path.addRoundedRect(card, 8, 8);
    p.setBrush(Qt::NoBrush);
    static const QColor green(0xFF4CAF50), red(0xFFF44336), red900(0xFFB71C1C), blue(0xFF2196F3);
    switch (status) {
    case TaskStatus::notProcessed: return;
    case TaskStatus::completed: p.strokePath(path, QPen(green, 3)); return;
    case TaskStatus::failed: {
        // 0 -> 1 -> 0 over 1.8 s each way.
        const double phase = std::fmod(double(animationMs), 3600.0) / 1800.0;
        const double t = phase <= 1 ? phase : 2 - phase;
        p.strokePath(path, QPen(withAlpha(red, 0.35 + 0.65 * t), 3.5));
        p.strokePath(path, QPen(withAlpha(red900, 0.7 * (0.35 + 0.65 * t)), 1.35));
        return;
    }
    case TaskStatus::inProgress: {
        const double t = std::fmod(double(animationMs), 2000.0) / 2000.0;
        const Outline &outline = cardOutline(card.size(), 8);
        const double length = outline.length();
        for (const double start : {t * length, std::fmod(t * length + length / 2, length)}) {
            p.strokePath(segment(outline, card.topLeft(), start, 0.3 * length),
                         QPen(green, 3, Qt::SolidLine, Qt::RoundCap));
            p.strokePath(segment(outline, card.topLeft(), start, 0.18 * length),
                         QPen(blue, 3, Qt::SolidLine, Qt::RoundCap));
            p.strokePath(segment(outline, card.topLeft(), start, 0.09 * length),
                         QPen(withAlpha(Qt::white, 0.8), 1.5, Qt::SolidLine, Qt::RoundCap));
        }
        return;
    }
    }
}

void FlowCanvasPainter::paint(QPainter &p, const FlowCanvasFrame &f, const QRectF &exposed) {
    if (!f.tasks || !f.connections)
        return;
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
    CanvasSpriteCache *cache = f.cacheItems && CanvasSpriteCache::suits(p) ? &keptPictures() : nullptr;
    if (f.showGrid)
        drawGrid(p, exposed, cache != nullptr);
    FlowIndex index(*f.tasks, *f.connections);
    // Frames lie behind connections and tiles.
    QList<std::pair<const FlowGroupConfig *, QRectF>> frames;
    QSet<QString> inRunningLoop;
    for (const FlowGroupConfig &group : f.groups)
        if (const std::optional<QRectF> frame = FlowGroupLayout::boundsFor(group, *f.tasks)) {
            frames.append({&group, *frame});
            if (frame->adjusted(-4, -4, 4, 4).intersects(exposed))
                drawGroupFrame(p, f, group, *frame, dpr);
            if (groupRunning(group, index.byId))
                for (const QString &id : group.memberTaskIds)
                    inRunningLoop.insert(id);
        }
    for (const TaskConnection &c : *f.connections) {
        const RaruzazizTask *source = index.byId.value(c.sourceTaskId);
        const RaruzazizTask *target = index.byId.value(c.targetTaskId);
        if (!source || !target)
            continue;
        // Culled by the box that holds the curve, its arrow and its glow.
        const QPointF a = g::sourceAnchor(source->position);
        const QPointF b = g::targetAnchor(target->position);
        const double reach = std::max(0.45 * std::abs(b.x() - a.x()), 60.0);
        const QRectF bounds = QRectF(a, b).normalized().adjusted(-reach - 30, -30, reach + 30, 30);
        if (!bounds.intersects(exposed))
            continue;
        drawConnection(p, f, c, *source, *target, index, cache, exposed);
    }
    for (const auto &[group, frame] : frames)
        if (groupRunning(*group, index.byId) && frame.adjusted(-4, -4, 4, 4).intersects(exposed))
            drawGroupRunOverlay(p, f, *group, frame);
    const TaskDisableState disable = TaskDisableState::compute(*f.tasks, *f.connections);
    for (const RaruzazizTask &task : *f.tasks)
        if (tileBounds(task.position).intersects(exposed))
            drawTile(p, f, task, tileLook(f, task, disable, inRunningLoop.contains(task.id)), dpr, cache, exposed);
    drawDraggedConnection(p, f);
    if (f.marquee) {
        const QColor blue(0xFF2196F3);
        p.setBrush(withAlpha(blue, 0.06));
        p.setPen(QPen(withAlpha(blue, 0.55), 1.5));
        p.drawRect(f.marquee->normalized());
    }
    if (cache)
        cache->endFrame();
}

} // namespace kto
