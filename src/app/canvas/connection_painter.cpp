/*
 * Draws a frame's connections as cubic curves, and the temporary line of a connection being
 * dragged. paint looks up both tasks of a connection, drops it if its box misses the exposed area,
 * and hands the rest to paintConnection, which lays down the hover effect, settles the badge's
 * place and then draws the line directly or through the sprite cache. Badge links are gathered in
 * the constructor and badge places on first need, and both are kept as long as the painter. The
 * frame and the task map are held by reference, so they must outlive the painter and stay
 * unchanged while it is used.
 */
#include "canvas/connection_painter.h"

#include "canvas/canvas_ink.h"
#include "canvas/canvas_sprite_cache.h"
#include "canvas/connector_geometry.h"
#include "canvas/flow_canvas_geometry.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace kto {

namespace {

namespace g = flow_geometry;
using canvas_ink::argb;
using canvas_ink::textFont;
using canvas_ink::withAlpha;

// Moves the red, green and blue of a towards b by the share t and keeps the alpha of a. A red of
// 0.2 blended with white at t = 0.25 becomes 0.2 + 0.8 * 0.25 = 0.4.
QColor blend(const QColor &a, const QColor &b, double t) {
    return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * t, a.greenF() + (b.greenF() - a.greenF()) * t,
                            a.blueF() + (b.blueF() - a.blueF()) * t, a.alphaF());
}

QPainterPath connectorPath(const ConnectorCurve &curve) {
    QPainterPath path(curve.start());
    path.cubicTo(curve.control1(), curve.control2(), curve.end());
    return path;
}

void drawSoftStroke(QPainter &p, const QPainterPath &path, const QColor &color, double width, double blur) {
    // A blur stands in as a few widening strokes of falling opacity.
    const int layers = blur > 0 ? 3 : 1;
    // The widest and faintest stroke goes first, so that the full-strength core ends up on top. A
    // width of 6 with a blur of 4 gives strokes 14, 10 and 6 wide, at a third, a half and all of
    // the colour's alpha.
    for (int i = layers - 1; i >= 0; --i) {
        const double w = width + blur * i;
        QPen pen(withAlpha(color, color.alphaF() / (1 + i)), w, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        p.strokePath(path, pen);
    }
}

// Works like drawSoftStroke with filled discs: radius 8 and blur 8 give radii 16, 12 and 8. The
// painter is left without a pen, which drawDropTargetGlow relies on.
void drawSoftCircle(QPainter &p, const QPointF &centre, double radius, const QColor &color, double blur) {
    p.setPen(Qt::NoPen);
    const int layers = blur > 0 ? 3 : 1;
    for (int i = layers - 1; i >= 0; --i) {
        p.setBrush(withAlpha(color, color.alphaF() / (1 + i)));
        const double r = radius + blur * 0.5 * i;
        p.drawEllipse(centre, r, r);
    }
}

// Layers a wide tinted stroke, a paler one and a thin white one, then marks the middle of the
// curve. The pulse must lie between 0 and 1, as the caller's clamp ensures; over that range the
// outer stroke grows from 14 to 26 wide and its alpha from 0.25 to 0.7.
void drawDropTargetGlow(QPainter &p, const QPainterPath &path, const ConnectorCurve &curve, const QColor &target,
                        double pulse) {
    drawSoftStroke(p, path, withAlpha(target, 0.25 + 0.45 * pulse), 14 + 12 * pulse, (10 + 8 * pulse) * 0.6);
    drawSoftStroke(p, path, withAlpha(blend(target, Qt::white, 0.35 + 0.4 * pulse), 0.55 + 0.4 * pulse), 5 + 4 * pulse,
                   2);
    p.strokePath(path, QPen(withAlpha(Qt::white, 0.35 + 0.55 * pulse), 2 + 1.5 * pulse, Qt::SolidLine, Qt::RoundCap));
    if (curve.length() > 0) {
        const QPointF mid = curve.pointAtDistance(curve.length() / 2);
        drawSoftCircle(p, mid, 10 + 5 * pulse, withAlpha(target, 0.35 + 0.45 * pulse), 8);
        // No pen is set here because drawSoftCircle has just cleared it; with a pen left over from
        // elsewhere this dot would get an outline. The white ring is added separately below.
        p.setBrush(blend(target, Qt::white, 0.25));
        p.drawEllipse(mid, 6 + 5 * pulse, 6 + 5 * pulse);
        p.setBrush(Qt::NoBrush);
        QColor ring = Qt::white;
        ring.setAlpha(230);
        p.setPen(QPen(ring, 2));
        p.drawEllipse(mid, 6 + 5 * pulse, 6 + 5 * pulse);
    }
}

// A list that does not hold exactly three points draws nothing and leaves the painter's pen and
// brush as they were.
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
    // The white disc of radius 11 shows as a ring 2 wide around the coloured disc of radius 9.
    // connectionLineBounds counts on this outer radius, so the two must change together.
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
    // hoverPoint must be set here; paintConnection calls this function only after checking it.
    const QPointF d = *f.hoverPoint - mid;
    // Within 10 units of the curve's middle the highlight is a circle there, and farther away it
    // is the whole line. An offset of (6, 8) is exactly 10 and still gives the circle.
    if (std::hypot(d.x(), d.y()) > 10) {
        drawSoftStroke(p, path, withAlpha(targetColor, 0.35), 6, 4);
    } else {
        drawSoftCircle(p, mid, 8, withAlpha(targetColor, 0.85), 8);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(targetColor, 2));
        p.drawEllipse(mid, 8, 8);
    }
}

// Keeps a badge's look together with its settled centre, so that the drawing, the bounds and the
// sprite key all use the same place.
struct PlacedBadge {
    InputBadge badge;
    QPointF centre;
};

// A connection's line with its gradient, its arrow head and its input badge.
void drawConnectionLine(QPainter &p, const ConnectorCurve &curve, const QColor &sourceColor, const QColor &targetColor,
                        const std::optional<PlacedBadge> &badge) {
    const QPointF a = curve.start();
    const QPointF b = curve.end();
    // The extra 1 on the right and bottom keeps the box from having zero width or height, so the
    // gradient has two distinct ends even when both anchors coincide.
    QRectF box(QPointF(std::min(a.x(), b.x()), std::min(a.y(), b.y())),
               QPointF(std::max(a.x(), b.x()) + 1, std::max(a.y(), b.y()) + 1));
    QLinearGradient gradient;
    // The gradient follows the axis with the larger distance, and its ends are swapped when the
    // target lies to the left or above, so that the source colour stays at the source. From (300,
    // 50) to (100, 80) the horizontal distance wins, 200 against 30, and the gradient runs from x
    // = 301 down to x = 100.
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
    // The 16 on the right makes room for the arrow head, which is built from a point that far
    // right of the end. The badge's 22 x 22 square holds its white disc, and the last 4 on each
    // side leave space for the stroke's width and soft edges.
    QRectF box = ConnectorCurve::hull(a, b).adjusted(0, -6, 16, 6);
    if (badge)
        box |= QRectF(badge->centre - QPointF(11, 11), QSizeF(22, 22));
    return box.adjusted(-4, -4, 4, 4);
}

} // namespace

// Records the links whose target exists and shows input badges, so that badgeCentre can test a
// source by one set lookup. The key is made from the target id first and the source id second, and
// badgeCentre must use the same order.
ConnectionPainter::ConnectionPainter(const FlowCanvasFrame &frame, const QHash<QString, const RaruzazizTask *> &byId,
                                     CanvasSpriteCache *cache)
    : frame_(frame), byId_(byId), cache_(cache) {
    for (const TaskConnection &c : *frame.connections)
        if (const RaruzazizTask *target = byId.value(c.targetTaskId); target && showsInputBadges(target->type))
            badgeLinks_.insert(badgeKey(c.targetTaskId, c.sourceTaskId));
}

// Connections are painted in list order, so later ones lie over earlier ones. One with a missing
// source or target task is skipped.
void ConnectionPainter::paint(QPainter &p, const QRectF &exposed) {
    for (const TaskConnection &c : *frame_.connections) {
        const RaruzazizTask *source = byId_.value(c.sourceTaskId);
        const RaruzazizTask *target = byId_.value(c.targetTaskId);
        if (!source || !target)
            continue;
        // Culled by the box that holds the curve, its arrow and its glow.
        const QPointF a = g::sourceAnchor(source->position);
        const QPointF b = g::targetAnchor(target->position);
        // The curve can swing out sideways beyond its anchors, so the box is widened by 0.45 of
        // their horizontal distance, but at least 60. Anchors at x = 100 and x = 500 give a reach
        // of 180 and a box from -110 to 710. A reach smaller than the real bulge would make
        // connections vanish at the edge of the exposed area.
        const double reach = std::max(0.45 * std::abs(b.x() - a.x()), 60.0);
        const QRectF bounds = QRectF(a, b).normalized().adjusted(-reach - 30, -30, reach + 30, 30);
        if (!bounds.intersects(exposed))
            continue;
        paintConnection(p, c, *source, *target, exposed);
    }
}

// The first request for a target lays out the places of its badges together, and later requests
// for other inputs read the stored result. The result is empty when the layout holds no place for
// this source, and the caller then picks one on the curve.
std::optional<QPointF> ConnectionPainter::badgeCentre(const RaruzazizTask &target, const QString &sourceId) {
    auto it = badges_.find(target.id);
    if (it == badges_.end()) {
        const auto taskById = [this](const QString &id) { return byId_.value(id); };
        const auto linked = [&](const QString &id) { return badgeLinks_.contains(badgeKey(target.id, id)); };
        it = badges_.insert(target.id, layoutTargetInputBadges(target, taskById, linked));
    }
    const auto centre = it->constFind(sourceId);
    return centre == it->constEnd() ? std::nullopt : std::optional<QPointF>(*centre);
}

void ConnectionPainter::paintConnection(QPainter &p, const TaskConnection &c, const RaruzazizTask &source,
                                        const RaruzazizTask &target, const QRectF &exposed) {
    const QPointF a = g::sourceAnchor(source.position);
    const QPointF b = g::targetAnchor(target.position);
    // The curve is built only for what needs its shape: a hover test that passes the hull, a picture
    // not yet cached, a badge with no place laid out.
    std::optional<ConnectorCurve> built;
    // The curve is built on the first call and reused afterwards, so the returned reference stays
    // valid until the method returns.
    const auto curve = [&]() -> const ConnectorCurve & {
        if (!built)
            built.emplace(a, b);
        return *built;
    };
    const QColor sourceColor = argb(source.color | 0xFF000000u);
    const QColor targetColor = argb(target.color | 0xFF000000u);
    if (frame_.hoverPoint) {
        // The widened hull is a cheap test that spares most curves the distance check. The hover
        // effect is painted straight to p, outside the cached picture, so a moving pointer or a
        // changing pulse does not alter the sprite key.
        const QRectF hull = ConnectorCurve::hull(a, b).adjusted(-frame_.hoverThreshold, -frame_.hoverThreshold,
                                                                frame_.hoverThreshold, frame_.hoverThreshold);
        if (hull.contains(*frame_.hoverPoint) && curve().isNear(*frame_.hoverPoint, frame_.hoverThreshold))
            drawConnectionHover(p, frame_, curve(), targetColor);
    }
    std::optional<PlacedBadge> badge;
    // This is the source's position among the target's inputs, not in the connection list. It is
    // -1 when the target does not list the source, and inputBadgeFor receives that value
    // unchanged.
    const int inputIndex = int(target.inputConnections.indexOf(c.sourceTaskId));
    if (const std::optional<InputBadge> kind = inputBadgeFor(target.type, inputIndex, frame_.isQuindle)) {
        const std::optional<QPointF> laid = badgeCentre(target, source.id);
        // The laid-out place comes first, then a point 40 before the end of the curve (160 along a
        // curve of length 200), and the end anchor itself when the curve has no length.
        badge = PlacedBadge{*kind, laid                   ? *laid
                                   : curve().length() > 0 ? curve().pointAtDistance(curve().length() - 40)
                                                          : b};
    }
    if (!cache_) {
        drawConnectionLine(p, curve(), sourceColor, targetColor, badge);
        return;
    }
    const QRectF bounds = connectionLineBounds(a, b, badge);
    // Positions enter the key relative to the source anchor, so moving both tasks together keeps
    // the picture: anchors (100, 100) and (400, 180) give 300 and 80, and still do after a shift
    // by (50, 0). Whatever changes the output of drawConnectionLine must be part of the key, or a
    // stale picture would be drawn.
    SpriteKey key('c');
    key << quint32(sourceColor.rgba()) << quint32(targetColor.rgba()) << b.x() - a.x() << b.y() - a.y()
        << (bounds.left() - a.x()) << (bounds.top() - a.y());
    if (badge)
        key << badge->badge.label << badge->badge.fill << badge->centre.x() - a.x() << badge->centre.y() - a.y();
    // The callback refers to locals of this method, so it must run within this call and must not
    // be stored.
    cache_->draw(
        p, bounds, key, [&](QPainter &q) { drawConnectionLine(q, curve(), sourceColor, targetColor, badge); }, exposed);
}

void ConnectionPainter::paintDragged(QPainter &p, const FlowCanvasFrame &f) {
    if (!f.dragEnd || f.dragSourceId.isEmpty())
        return;
    const RaruzazizTask *source = findTask(*f.tasks, f.dragSourceId);
    if (!source)
        return;
    const QColor color = withAlpha(argb(source->color | 0xFF000000u), 0.9);
    // Hovering over the source itself counts as having no target, so the line keeps following the
    // pointer instead of snapping back to its own task.
    const RaruzazizTask *target =
        f.dragTargetId.isEmpty() || f.dragTargetId == f.dragSourceId ? nullptr : findTask(*f.tasks, f.dragTargetId);
    const QPointF start = g::sourceAnchor(source->position);
    const QPointF end = target ? g::targetAnchor(target->position) : *f.dragEnd;
    const ConnectorCurve curve(start, end);
    QPainterPath dashes;
    // Each dash is traced along the curve in steps of 2 so that it bends with it, and its exact
    // end is added last: a dash from 0 to 7 gets points at 0, 2, 4, 6 and 7. The pen is solid
    // because the gaps are already in the path.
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
    // With a target, the line ends in an arrow head at its anchor and the target gets an outline
    // in the source's colour; the free end above gets only a dot.
    fillTriangle(p, arrowHeadTriangle(end + QPointF(16, 0), end - QPointF(20, 0)), color);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(withAlpha(argb(source->color | 0xFF000000u), 0.5), 4));
    p.drawRect(QRectF(target->position, QSizeF(136, 118)));
}

} // namespace kto
