// Connection curves, their hit tests, arrow heads, input badges and dashes.

#include "canvas/connector_geometry.h"
#include "canvas/flow_canvas_geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>

using namespace kto;

namespace {

// Checks the curves drawn between tasks, and what hangs on them, against coordinates worked out by
// hand. Some tests build a curve straight from two points and ask it for control points, length
// and distances. Others pass lists of tasks and connections, so that tasks are looked up by id and
// the curves follow from their positions. There, inputConnections supplies a target's list of
// inputs, while the connection list says which links exist. Each test builds its own data, so none
// depends on another having run.
RaruzazizTask taskAt(const QString &id, const QString &type, double x, double y, QStringList inputs = {}) {
    RaruzazizTask task({.id = id, .type = type, .name = id, .position = {x, y}});
    task.inputConnections = std::move(inputs);
    return task;
}

double dist(const QPointF &a, const QPointF &b) { return std::hypot(a.x() - b.x(), a.y() - b.y()); }

} // namespace

TEST(ConnectorGeometry, CurveLeavesRightwardAndArrivesFromTheLeftAlsoBackwards) {
    const ConnectorCurve backwards({500, 100}, {100, 300});
    EXPECT_EQ(backwards.control1(), QPointF(680, 100)); // 0.45 * 400 = 180
    // The offset uses the absolute horizontal distance and goes left of the end point: 100 - 180 =
    // -80. That is why a backwards curve still enters its target from the left.
    EXPECT_EQ(backwards.control2(), QPointF(-80, 300));
    EXPECT_EQ(backwards.endTangent(), QPointF(1, 0));
    const ConnectorCurve shortOne({100, 100}, {120, 100});
    // 0.45 * 20 is only 9, so the minimum applies: 100 + 60 = 160.
    EXPECT_EQ(shortOne.control1(), QPointF(160, 100)); // never under 60
    // The second argument is the point the arrow comes from, here (80, 100), so the head points
    // right. Its base lies 15 px behind the tip and reaches 6 px to either side.
    const QList<QPointF> head = arrowHeadTriangle(QPointF(116, 100), QPointF(100, 100) - QPointF(20, 0));
    ASSERT_EQ(head.size(), 3);
    EXPECT_EQ(head[0], QPointF(116, 100));
    EXPECT_EQ(head[1], QPointF(101, 106));
    EXPECT_EQ(head[2], QPointF(101, 94));
    // With both points equal there is no direction to draw in, so the result is empty.
    EXPECT_TRUE(arrowHeadTriangle({5, 5}, {5, 5}).isEmpty());
}

TEST(ConnectorGeometry, NearTestMeasuresToTheSampledCurve) {
    const ConnectorCurve line({0, 0}, {400, 0}); // a straight curve along y = 0
    EXPECT_NEAR(line.length(), 400, 0.01);
    // The tolerance is inclusive: a distance of exactly 15 is a hit, 15.5 is not.
    EXPECT_TRUE(line.isNear({200, 15}, 15));
    EXPECT_FALSE(line.isNear({200, 15.5}, 15));
    EXPECT_TRUE(line.isNear({405, 0}, 5)); // the end point counts
    EXPECT_FALSE(line.isNear({-30, 0}, 20));
    // The distance is measured along the curve and is not a share of the curve parameter. With
    // control points at x = 180 and 220, parameter 0.4 would give x = 166.7, well outside the 0.5
    // allowed here.
    EXPECT_NEAR(dist(line.pointAtDistance(160), {160, 0}), 0, 0.5);
}

TEST(ConnectorGeometry, ConnectionNearPointPrefersTheEarlierConnectionAndSkipsMissingTasks) {
    const QList<RaruzazizTask> tasks{taskAt("a", "Open Table", 0, 0), taskAt("b", "Extract Data", 400, 0),
                                     taskAt("c", "Extract Data", 400, 10)};
    const QList<TaskConnection> connections{{"a", "gone", 0}, {"a", "b", 0}, {"a", "c", 0}};
    // Both curves run near y = 59..69 around x = 270.
    const QPointF between(270, 64);
    // The point is about 5 px from both curves, so list order decides between b and c. The entry
    // with the missing target comes first and must not end the search.
    const auto hit = connectionNearPoint(connections, between, tasks, 15);
    ASSERT_TRUE(hit.has_value());
    EXPECT_EQ(hit->targetTaskId, "b");
    EXPECT_FALSE(connectionNearPoint(connections, {270, 200}, tasks, 20).has_value());
    const QList<TaskConnection> broken{{"a", "gone", 0}};
    // The point lies right on the source's anchor, so only the missing target can explain the
    // miss.
    EXPECT_FALSE(connectionNearPoint(broken, flow_geometry::sourceAnchor({0, 0}), tasks, 20).has_value());
}

TEST(ConnectorGeometry, InputBadgesByTargetTypeAndMode) {
    struct Case {
        const char *type;
        int index;
        bool quindle;
        // Without a value no badge is expected, and the fill of that row is never compared.
        std::optional<QString> label;
        quint32 fill;
    } cases[] = {
        {"Join Table", 0, true, "L", 0xFF1E88E5u},       {"Join Table", 1, true, "R", 0xFF43A047u},
        {"Join Table", 2, true, std::nullopt, 0},        {"Join Table", 0, false, "1", 0xFF000000u},
        {"Join Table", 1, false, "2", 0xFF000000u},      {"Find and Replace", 0, false, "F", 0xFF1E88E5u},
        {"Find and Replace", 1, true, "R", 0xFF43A047u}, {"Append", 4, true, "5", 0xFF000000u},
        {"Extract Data", 0, true, std::nullopt, 0},      {"Append", -1, true, std::nullopt, 0},
    };
    for (const Case &c : cases) {
        const auto badge = inputBadgeFor(c.type, c.index, c.quindle);
        // This has to stop the test on a mismatch, because the label is dereferenced below
        // whenever a badge exists.
        ASSERT_EQ(badge.has_value(), c.label.has_value()) << c.type << " " << c.index;
        if (badge) {
            EXPECT_EQ(badge->label, *c.label);
            EXPECT_EQ(badge->fill, c.fill);
        }
    }
}

TEST(ConnectorGeometry, BadgesOfOneTargetMoveBackAlongTheirCurvesUntilClear) {
    // Two sources stacked on top of each other: their curves coincide, so the second badge must move.
    const QList<RaruzazizTask> tasks{taskAt("s1", "Open Table", 0, 0), taskAt("s2", "Open Table", 0, 0),
                                     taskAt("j", "Join Table", 400, 0, {"s1", "s2"})};
    const QList<TaskConnection> connections{{"s1", "j", 0}, {"s2", "j", 0}};
    const QHash<QString, QPointF> badges = layoutInputBadges(tasks, connections);
    ASSERT_EQ(badges.size(), 2);
    // The key takes the target's id first, then the source's.
    const QPointF first = badges.value(badgeKey("j", "s1"));
    const QPointF second = badges.value(badgeKey("j", "s2"));
    const ConnectorCurve curve(flow_geometry::sourceAnchor({0, 0}), flow_geometry::targetAnchor({400, 0}));
    EXPECT_NEAR(dist(first, curve.pointAtDistance(curve.length() - 40)), 0, 0.01);
    // On this flat curve the steps give gaps of 8, 16, 24 and 32 px. 24 is still under 26, so the
    // fourth step is taken, and 32 stays below the 34.5 limit.
    EXPECT_GE(dist(first, second), 26);
    EXPECT_LT(dist(first, second), 26 + 8.5); // the first clear 8 px step, not further

    // Eight inputs along one short curve: once no clear spot is left, a badge stays at the curve's start.
    QList<RaruzazizTask> crowded;
    QList<TaskConnection> links;
    QStringList inputs;
    for (int i = 0; i < 8; ++i) {
        const QString id = QString("s%1").arg(i);
        crowded.append(taskAt(id, "Open Table", 0, 0));
        links.append({id, "t", 0});
        inputs.append(id);
    }
    crowded.append(taskAt("t", "Append", 133, 0, inputs));
    const QHash<QString, QPointF> stacked = layoutInputBadges(crowded, links);
    EXPECT_EQ(stacked.size(), 8);
    // s7 is the last of the eight inputs, so it finds the curve already full. It keeps an entry
    // even where it overlaps others.
    EXPECT_EQ(stacked.value(badgeKey("t", "s7")), flow_geometry::sourceAnchor({0, 0}));
}

TEST(ConnectorGeometry, OnlyTheFirstTwoJoinInputsAndConnectedAppendInputsGetBadges) {
    const QList<RaruzazizTask> tasks{
        taskAt("a", "Open Table", 0, 0), taskAt("b", "Open Table", 0, 200), taskAt("c", "Open Table", 0, 400),
        taskAt("j", "Join Table", 400, 200, {"a", "b", "c"}), taskAt("p", "Append", 400, 600, {"c", "a", "missing"})};
    const QList<TaskConnection> connections{{"a", "j", 0}, {"b", "j", 0}, {"c", "j", 0}, {"c", "p", 0}};
    const QHash<QString, QPointF> badges = layoutInputBadges(tasks, connections);
    EXPECT_TRUE(badges.contains(badgeKey("j", "a")));
    EXPECT_TRUE(badges.contains(badgeKey("j", "b")));
    // c is at index 2 of the join's inputs, and a join has badges only for 0 and 1.
    EXPECT_FALSE(badges.contains(badgeKey("j", "c")));
    EXPECT_TRUE(badges.contains(badgeKey("p", "c")));
    EXPECT_FALSE(badges.contains(badgeKey("p", "a"))); // listed but not connected
}

TEST(ConnectorGeometry, DashesAreEightPixelsEveryThirteenAndTheLastIsCut) {
    const auto dashes = dashIntervals(30);
    ASSERT_EQ(dashes.size(), 3);
    EXPECT_EQ(dashes[0], std::make_pair(0.0, 8.0));
    EXPECT_EQ(dashes[1], std::make_pair(13.0, 21.0));
    // The third dash would run from 26 to 34 but ends with the line at 30.
    EXPECT_EQ(dashes[2], std::make_pair(26.0, 30.0));
    EXPECT_TRUE(dashIntervals(0).isEmpty());
}
