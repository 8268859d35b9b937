#pragma once

#include "model/task/raruzaziz_task.h"

#include <QHash>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <array>
#include <functional>
#include <optional>

namespace kto {

// The curve of one connection: a cubic Bezier segment leaving its start heading right and arriving at its
// end heading right (the control points stay at least 60 px out, also when the end lies left of the start).
// Distances along it are measured on a fine polyline, so hit tests and badge places are exact to a
// fraction of a pixel and cheap enough to recompute on every paint.
class ConnectorCurve {
public:
    ConnectorCurve(const QPointF &start, const QPointF &end);

    QPointF start() const { return p0_; }
    QPointF end() const { return p3_; }
    QPointF control1() const { return c1_; }
    QPointF control2() const { return c2_; }
    double length() const { return cumulative_.back(); }
    // The point at the distance along the curve, clamped to [0, length].
    QPointF pointAtDistance(double distance) const;
    // The end tangent, normalised; (1, 0) for this curve.
    QPointF endTangent() const;
    // True when a sample at 0, 10, 20, ... up to the length, or the end point, lies within the threshold.
    bool isNear(const QPointF &point, double threshold) const;
    // The box of the four Bezier points, which holds the whole curve between these ends.
    static QRectF hull(const QPointF &start, const QPointF &end);

private:
    static constexpr int kSegments = 48;
    QPointF at(double t) const;

    QPointF p0_, c1_, c2_, p3_;
    std::array<QPointF, kSegments + 1> points_;
    std::array<double, kSegments + 1> cumulative_;
};

// The curve of a connection between its tasks' anchors; none when either task is missing.
std::optional<ConnectorCurve> connectionCurve(const TaskConnection &connection, const QList<RaruzazizTask> &tasks);
const RaruzazizTask *findTask(const QList<RaruzazizTask> &tasks, const QString &id);

// The first connection (list order) whose curve passes within the tolerance of the point.
std::optional<TaskConnection> connectionNearPoint(const QList<TaskConnection> &connections, const QPointF &point,
                                                  const QList<RaruzazizTask> &tasks, double tolerance);

// The filled triangle of an arrow head: tip, base + 6n, base - 6n with the base 15 px behind the tip.
// Empty when the two points coincide.
QList<QPointF> arrowHeadTriangle(const QPointF &tip, const QPointF &from);

// Input badges of Join Table, Find and Replace and Append inputs.
struct InputBadge {
    QString label;
    quint32 fill = 0xFF000000u;
};
// The badge of the input at index (the source's first place in the target's inputs); none when the target
// type shows no badge there.
std::optional<InputBadge> inputBadgeFor(const QString &targetType, int inputIndex, bool isQuindle);
// Badge centres per (target id, source id), placed so that the badges of one target stand at least 26 px
// apart: each starts 40 px before its curve's end and moves back in 8 px steps until clear or at the start.
QHash<QString, QPointF> layoutInputBadges(const QList<RaruzazizTask> &tasks, const QList<TaskConnection> &connections);
// The same placement for one target, its badge centres by source id: the canvas lays out only the targets
// it draws. taskById finds a source (none when missing); linked tells whether a connection runs from
// that source to this target.
QHash<QString, QPointF> layoutTargetInputBadges(const RaruzazizTask &target,
                                                const std::function<const RaruzazizTask *(const QString &)> &taskById,
                                                const std::function<bool(const QString &)> &linked);
// Whether the type's inputs carry badges (Join Table, Find and Replace, Append).
bool showsInputBadges(const QString &targetType);
QString badgeKey(const QString &targetId, const QString &sourceId);

// The dashes of a dragged connection: 8 px long, one every 13 px from the start, the last cut at the end.
// Each pair is (from, to) as distances along the curve.
QList<std::pair<double, double>> dashIntervals(double length);

} // namespace kto
