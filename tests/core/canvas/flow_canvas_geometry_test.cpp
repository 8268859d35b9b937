// The canvas's geometry rules: snapping, content growth, marquee overlap, connection anchors and the
// points a connection drag works with.

#include "canvas/flow_canvas_geometry.h"

#include <gtest/gtest.h>

using namespace kto;
namespace g = kto::flow_geometry;

namespace {

RaruzazizTask taskAt(const QString &id, double x, double y) {
    return RaruzazizTask({.id = id, .type = "Extract Data", .name = id, .position = {x, y}});
}

} // namespace

TEST(FlowCanvasGeometry, SnapsStoredPositionsToTheGridWithinTheCanvas) {
    struct Case {
        QPointF in;
        QSizeF canvas;
        QPointF out;
    } cases[] = {
        {{38, 54}, {2000, 2000}, {58, 74}}, // halves round up
        {{37, 53}, {2000, 2000}, {18, 34}},      {{57, 53}, {2000, 2000}, {58, 34}},
        {{-30, -30}, {2000, 2000}, {0, 0}},      // clamped at the origin, off the grid
        {{300, 40}, {150, 2000}, {0, 34}},       // narrower than a box: every x is 0
        {{1990, 1990}, {1000, 800}, {844, 640}}, // clamped inside the right and bottom edges
    };
    for (const Case &c : cases)
        EXPECT_EQ(g::snapStoredPosition(c.in, c.canvas), c.out) << c.in.x() << "," << c.in.y();
}

TEST(FlowCanvasGeometry, ContentGrowsPastTasksAndNeverShrinksBelowTheViewport) {
    EXPECT_EQ(g::contentSize({taskAt("a", 1000, 600)}, {800, 500}), QSizeF(1241, 820));
    EXPECT_EQ(g::contentSize({taskAt("a", 10, 10)}, {800, 500}), QSizeF(800, 500));
    EXPECT_EQ(g::contentSize({}, {640, 480}), QSizeF(640, 480));
}

TEST(FlowCanvasGeometry, MarqueeSelectsOverlappingBoxesInTaskOrderButNotTouchingOnes) {
    const QList<RaruzazizTask> tasks{taskAt("b", 300, 100), taskAt("a", 0, 100)};
    // Box of a: (0, 80) to (156, 240); of b: (300, 80) to (456, 240).
    EXPECT_EQ(g::tasksInRect(tasks, QRectF(QPointF(100, 90), QPointF(310, 95))), QStringList({"b", "a"}));
    EXPECT_EQ(g::tasksInRect(tasks, QRectF(QPointF(310, 95), QPointF(100, 90))), QStringList({"b", "a"}));
    EXPECT_TRUE(g::tasksInRect(tasks, QRectF(QPointF(156, 0), QPointF(300, 500))).isEmpty()); // edges touch
    EXPECT_TRUE(g::tasksInRect(tasks, QRectF(QPointF(0, 240), QPointF(500, 300))).isEmpty());
    EXPECT_EQ(g::tasksInRect(tasks, QRectF(QPointF(0, 239), QPointF(1, 300))), QStringList({"a"}));
}

TEST(FlowCanvasGeometry, AConnectionDroppedOnEmptySpacePlacesTheNewTasksInputAnchorThere) {
    // Snapping on: the task lands on the grid like any other placed task.
    EXPECT_EQ(g::taskPositionForConnectionDrop({129, 75}, true, {2000, 2000}), QPointF(138, 34));
    EXPECT_EQ(g::taskPositionForConnectionDrop({400.5, 300}, true, {2000, 2000}), QPointF(378, 234));
    // Snapping off: the release point is the input anchor exactly.
    EXPECT_EQ(g::targetAnchor(g::taskPositionForConnectionDrop({129.5, 75.25}, false, {2000, 2000})),
              QPointF(129.5, 75.25));
    // Kept inside the canvas on both axes.
    EXPECT_EQ(g::taskPositionForConnectionDrop({1, 2}, false, {2000, 2000}), QPointF(0, 0));
    EXPECT_EQ(g::taskPositionForConnectionDrop({5000, 5000}, false, {1000, 700}), QPointF(844, 540));
    EXPECT_EQ(g::targetAnchor(g::taskPositionForTargetAnchor({250, 140})), QPointF(250, 140));
}

TEST(FlowCanvasGeometry, InsertedTasksCentreOnTheDropLineAndStayOnTheCanvas) {
    EXPECT_EQ(g::insertedTaskPosition({300, 200}), QPointF(232, 141));
    EXPECT_EQ(g::insertedTaskPosition({30, 20}), QPointF(0, 0));
}

TEST(FlowCanvasGeometry, ConnectionDragStartsOnTheEllipseTowardThePointer) {
    const QPointF task(100, 100); // centre (168, 159)
    EXPECT_EQ(g::connectionDragStart(task, {400, 159}), QPointF(236, 159));
    EXPECT_EQ(g::connectionDragStart(task, {168, 500}), QPointF(168, 218));
    EXPECT_EQ(g::connectionDragStart(task, {168, 159}), QPointF(168, 159)); // on the centre: no direction
}

TEST(FlowCanvasGeometry, BufferZoneAndHitBoxesHaveInclusiveLeftTopAndExclusiveRightBottomEdges) {
    const QPointF task(100, 100);
    EXPECT_TRUE(g::inSourceBufferZone(task, {95, 95}));
    EXPECT_TRUE(g::inSourceBufferZone(task, {240.9, 264.9}));
    EXPECT_FALSE(g::inSourceBufferZone(task, {241, 150}));
    EXPECT_FALSE(g::inSourceBufferZone(task, {150, 265}));
    EXPECT_TRUE(g::inConnectionHitBox(task, {100, 100}));
    EXPECT_FALSE(g::inConnectionHitBox(task, {236, 150}));
    EXPECT_TRUE(g::inConnectionHitBox(task, {235, 259}));
    EXPECT_FALSE(g::inConnectionHitBox(task, {150, 260}));
}

TEST(FlowCanvasGeometry, DragHoverTakesTheFirstTaskInListOrderAndTapsTheTopMostCard) {
    const QList<RaruzazizTask> tasks{taskAt("under", 100, 100), taskAt("over", 120, 110)};
    EXPECT_EQ(g::taskUnderDrag(tasks, {130, 120}), QString("under"));
    EXPECT_EQ(g::taskAtPoint(tasks, {135, 110}), QString("over"));
    EXPECT_EQ(g::taskAtPoint(tasks, {115, 95}), QString("under"));
    EXPECT_FALSE(g::taskAtPoint(tasks, {101, 81}).has_value()); // the box's margin is not the card
    EXPECT_FALSE(g::taskUnderDrag(tasks, {99, 100}).has_value());
}
