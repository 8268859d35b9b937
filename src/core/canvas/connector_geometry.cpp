#include "canvas/connector_geometry.h"

#include "canvas/flow_canvas_geometry.h"

#include <algorithm>
#include <cmath>

namespace kto {

namespace {

double distance(const QPointF &a, const QPointF &b) { return std::hypot(a.x() - b.x(), a.y() - b.y()); }

} // namespace

bool showsInputBadges(const QString &type) {
    return type == QLatin1String("Join Table") || type == QLatin1String("Find and Replace") ||
           type == QLatin1String("Append");
}

ConnectorCurve::ConnectorCurve(const QPointF &start, const QPointF &end) : p0_(start), p3_(end) {
    const double c = std::max(0.45 * std::abs(end.x() - start.x()), 60.0);
    c1_ = {start.x() + c, start.y()};
    c2_ = {end.x() - c, end.y()};
    cumulative_[0] = 0;
    points_[0] = p0_;
    for (int i = 1; i <= kSegments; ++i) {
        points_[i] = at(double(i) / kSegments);
        cumulative_[i] = cumulative_[i - 1] + distance(points_[i - 1], points_[i]);
    }
}

QRectF ConnectorCurve::hull(const QPointF &start, const QPointF &end) {
    // The control points lie level with their ends, c to the right of the start and c left of the end.
    const double c = std::max(0.45 * std::abs(end.x() - start.x()), 60.0);
    return QRectF(QPointF(std::min(start.x(), end.x() - c), std::min(start.y(), end.y())),
                  QPointF(std::max(start.x() + c, end.x()), std::max(start.y(), end.y())));
}

QPointF ConnectorCurve::at(double t) const {
    const double u = 1 - t;
    return u * u * u * p0_ + 3 * u * u * t * c1_ + 3 * u * t * t * c2_ + t * t * t * p3_;
}

QPointF ConnectorCurve::pointAtDistance(double d) const {
    const double total = length();
    if (total <= 0)
        return p0_;
    d = std::clamp(d, 0.0, total);
    const auto it = std::lower_bound(cumulative_.begin(), cumulative_.end(), d);
    const int i = std::max(1, int(it - cumulative_.begin()));
    const double span = cumulative_[i] - cumulative_[i - 1];
    const double f = span > 0 ? (d - cumulative_[i - 1]) / span : 0;
    return points_[i - 1] + (points_[i] - points_[i - 1]) * f;
}

QPointF ConnectorCurve::endTangent() const {
    QPointF d = p3_ - c2_;
    if (d.isNull())
        d = p3_ - c1_;
    const double l = std::hypot(d.x(), d.y());
    return l > 0 ? d / l : QPointF(1, 0);
}

bool ConnectorCurve::isNear(const QPointF &point, double threshold) const {
    const double total = length();
    if (total <= 0)
        return false;
    // Cheap rejection: the curve stays inside the hull of its four points.
    const QRectF box = hull(p0_, p3_);
    if (point.x() < box.left() - threshold || point.x() > box.right() + threshold ||
        point.y() < box.top() - threshold || point.y() > box.bottom() + threshold)
        return false;
    for (double d = 0; d <= total; d += 10)
        if (distance(pointAtDistance(d), point) <= threshold)
            return true;
    return distance(p3_, point) <= threshold;
}

const RaruzazizTask *findTask(const QList<RaruzazizTask> &tasks, const QString &id) {
    for (const RaruzazizTask &task : tasks)
        if (task.id == id)
            return &task;
    return nullptr;
}

std::optional<ConnectorCurve> connectionCurve(const TaskConnection &connection, const QList<RaruzazizTask> &tasks) {
    const RaruzazizTask *source = findTask(tasks, connection.sourceTaskId);
    const RaruzazizTask *target = findTask(tasks, connection.targetTaskId);
    if (!source || !target)
        return std::nullopt;
    return ConnectorCurve(flow_geometry::sourceAnchor(source->position), flow_geometry::targetAnchor(target->position));
}

std::optional<TaskConnection> connectionNearPoint(const QList<TaskConnection> &connections, const QPointF &point,
                                                  const QList<RaruzazizTask> &tasks, double tolerance) {
    for (const TaskConnection &connection : connections) {
        const std::optional<ConnectorCurve> curve = connectionCurve(connection, tasks);
        if (curve && curve->isNear(point, tolerance))
            return connection;
    }
    return std::nullopt;
}

QList<QPointF> arrowHeadTriangle(const QPointF &tip, const QPointF &from) {
    const QPointF d = tip - from;
    const double l = std::hypot(d.x(), d.y());
    if (l < 1e-6)
        return {};
    const QPointF u = d / l;
    const QPointF n(-u.y(), u.x());
    const QPointF base = tip - 15 * u;
    return {tip, base + 6 * n, base - 6 * n};
}

std::optional<InputBadge> inputBadgeFor(const QString &targetType, int inputIndex, bool isQuindle) {
    if (inputIndex < 0 || !showsInputBadges(targetType))
        return std::nullopt;
    const bool join = targetType == QLatin1String("Join Table");
    const bool findReplace = targetType == QLatin1String("Find and Replace");
    if ((join || findReplace) && inputIndex > 1)
        return std::nullopt;
    if (findReplace || (join && isQuindle)) {
        const QString first = findReplace ? QStringLiteral("F") : QStringLiteral("L");
        return InputBadge{inputIndex == 0 ? first : QStringLiteral("R"), inputIndex == 0 ? 0xFF1E88E5u : 0xFF43A047u};
    }
    return InputBadge{QString::number(inputIndex + 1), 0xFF000000u};
}

QString badgeKey(const QString &targetId, const QString &sourceId) { return targetId + QLatin1Char('\t') + sourceId; }

QHash<QString, QPointF> layoutTargetInputBadges(const RaruzazizTask &target,
                                                const std::function<const RaruzazizTask *(const QString &)> &taskById,
                                                const std::function<bool(const QString &)> &linked) {
    QHash<QString, QPointF> placed;
    if (!showsInputBadges(target.type))
        return placed;
    const bool twoInputs = target.type != QLatin1String("Append");
    QList<QPointF> centres;
    for (int j = 0; j < target.inputConnections.size(); ++j) {
        if (twoInputs && j > 1)
            break;
        const QString &sourceId = target.inputConnections.at(j);
        const RaruzazizTask *source = linked(sourceId) ? taskById(sourceId) : nullptr;
        if (!source)
            continue;
        const ConnectorCurve curve(flow_geometry::sourceAnchor(source->position),
                                   flow_geometry::targetAnchor(target.position));
        const double length = curve.length();
        if (length <= 0)
            continue;
        QPointF p;
        for (double back = 40;; back += 8) {
            const double d = std::clamp(length - back, 0.0, length);
            p = curve.pointAtDistance(d);
            const bool clear =
                std::all_of(centres.begin(), centres.end(), [&](const QPointF &c) { return distance(c, p) >= 26; });
            if (clear || d == 0)
                break;
        }
        placed.insert(sourceId, p);
        centres.append(p);
    }
    return placed;
}

QHash<QString, QPointF> layoutInputBadges(const QList<RaruzazizTask> &tasks, const QList<TaskConnection> &connections) {
    QHash<QString, QPointF> placed;
    for (const RaruzazizTask &target : tasks) {
        const auto byId = [&](const QString &id) { return findTask(tasks, id); };
        const auto linked = [&](const QString &sourceId) {
            return std::any_of(connections.begin(), connections.end(), [&](const TaskConnection &c) {
                return c.sourceTaskId == sourceId && c.targetTaskId == target.id;
            });
        };
        const QHash<QString, QPointF> own = layoutTargetInputBadges(target, byId, linked);
        for (auto it = own.begin(); it != own.end(); ++it)
            placed.insert(badgeKey(target.id, it.key()), it.value());
    }
    return placed;
}

QList<std::pair<double, double>> dashIntervals(double length) {
    QList<std::pair<double, double>> dashes;
    for (double d = 0; d < length; d += 13)
        dashes.append({d, std::min(d + 8, length)});
    return dashes;
}

} // namespace kto
