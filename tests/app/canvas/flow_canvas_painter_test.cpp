// The flow canvas painter keeps pictures of tiles and connections between frames. What it shows must be
// what drawing every item afresh shows: in every look, and after the task behind a picture has changed.

#include "canvas/flow_canvas_geometry.h"
#include "canvas/flow_canvas_painter.h"
#include "model/task/task_type_info.h"

#include <QImage>
#include <QPainter>
#include <functional>
#include <gtest/gtest.h>

using namespace kto;

namespace {

RaruzazizTask task(const QString &id, const QString &type, const QPointF &position) {
    const TaskTypeStyle &style = TaskTypeInfo::getStyle(TaskTypeInfo::getTaskTypeFromString(type));
    return RaruzazizTask({.id = id,
                          .type = type,
                          .name = "Task " + id,
                          .icon = style.icon,
                          .color = style.color | 0xFF000000u,
                          .position = position,
                          .inputData = "Table" + id});
}

struct Flow {
    QList<RaruzazizTask> tasks;
    QList<TaskConnection> connections;

    void link(int from, int to) {
        connections.append({tasks[from].id, tasks[to].id, tasks[from].color});
        tasks[from].outputConnections.append(tasks[to].id);
        tasks[to].inputConnections.append(tasks[from].id);
    }
};

// Six tasks in every run state, a Join Table and an Append (badges), a Benford glyph, and a connection
// that runs back across the canvas (a picture kept in pieces).
Flow sampleFlow() {
    Flow flow;
    flow.tasks = {task("a", "Open Table", {18, 34}),   task("b", "Extract Data", {218, 34}),
                  task("c", "Join Table", {418, 114}), task("d", "Benford Analysis", {618, 34}),
                  task("e", "Append", {818, 234}),     task("f", "Sort Data", {18, 434})};
    flow.tasks[0].status = TaskStatus::completed;
    flow.tasks[1].status = TaskStatus::inProgress;
    flow.tasks[2].status = TaskStatus::failed;
    flow.tasks[3].fieldPropagationStatus = kFieldFlowNeedsAttention;
    flow.tasks[5].isDisabled = true;
    flow.link(0, 1);
    flow.link(0, 2);
    flow.link(1, 2);
    flow.link(2, 3);
    flow.link(3, 4);
    flow.link(2, 4);
    flow.link(4, 5);
    return flow;
}

const QRectF kArea(0, 0, 1100, 640);

QImage render(const Flow &flow, FlowCanvasFrame frame, bool cached, const QRectF &area = kArea) {
    frame.tasks = &flow.tasks;
    frame.connections = &flow.connections;
    frame.cacheItems = cached;
    QImage image(area.size().toSize(), QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    p.translate(-area.topLeft());
    p.fillRect(area, frame.dark ? QColor(0xFF121212) : QColor(Qt::white));
    FlowCanvasPainter::paint(p, frame, area);
    return image;
}

// The largest difference of one colour channel: blending a kept picture rounds once more than drawing
// in place, so equal pictures differ by a step or two.
int largestDifference(const QImage &a, const QImage &b) {
    int largest = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto *p = reinterpret_cast<const QRgb *>(a.constScanLine(y));
        const auto *q = reinterpret_cast<const QRgb *>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x)
            largest = std::max({largest, std::abs(qRed(p[x]) - qRed(q[x])), std::abs(qGreen(p[x]) - qGreen(q[x])),
                                std::abs(qBlue(p[x]) - qBlue(q[x])), std::abs(qAlpha(p[x]) - qAlpha(q[x]))});
    }
    return largest;
}

constexpr int kRounding = 3;

void expectSamePicture(const Flow &flow, const FlowCanvasFrame &frame, const QRectF &area, const std::string &what) {
    const QImage fresh = render(flow, frame, false, area);
    EXPECT_LE(largestDifference(render(flow, frame, true, area), fresh), kRounding) << what << " (first frame)";
    EXPECT_LE(largestDifference(render(flow, frame, true, area), fresh), kRounding) << what << " (kept pictures)";
}

} // namespace

TEST(FlowCanvasPainter, KeptPicturesLookLikeItemsDrawnInPlace) {
    FlowCanvasFrame plain;
    plain.showGrid = true;
    plain.animationMs = 700;
    const struct {
        std::string what;
        std::function<void(FlowCanvasFrame &)> set;
        QPointF nudge; // every task moved by this much, as with snapping off
        QRectF area;
    } cases[] = {
        {"light", [](FlowCanvasFrame &) {}, {}, kArea},
        {"dark", [](FlowCanvasFrame &f) { f.dark = true; }, {}, kArea},
        {"selected, hovered and live view",
         [](FlowCanvasFrame &f) {
             f.selected = {"a", "c"};
             f.hoveredTaskId = "d";
             f.liveViewTaskId = "b";
         },
         {},
         kArea},
        {"dark hover glow during a connection drag",
         [](FlowCanvasFrame &f) {
             f.dark = true;
             f.connectionDragging = true;
             f.dragSourceId = "a";
             f.hoveredTaskId = "e";
             f.dragEnd = QPointF(700, 300);
             f.dragTargetId = "e";
         },
         {},
         kArea},
        {"drop-target glow on a connection",
         [](FlowCanvasFrame &f) {
             f.hoverPoint = QPointF(190, 93);
             f.hoverThreshold = 20;
             f.emphasizeDropTarget = true;
             f.dropTargetPulse = 0.6;
         },
         {},
         kArea},
        {"tasks off the pixel grid", [](FlowCanvasFrame &) {}, {0.37, 0.61}, kArea},
        {"an exposed part of the canvas", [](FlowCanvasFrame &) {}, {}, QRectF(213, 77, 500, 400)},
    };
    for (const auto &c : cases) {
        Flow flow = sampleFlow();
        for (RaruzazizTask &t : flow.tasks)
            t.position += c.nudge;
        FlowCanvasFrame frame = plain;
        c.set(frame);
        expectSamePicture(flow, frame, c.area, c.what);
    }
}

TEST(FlowCanvasPainter, APictureFollowsTheChangesOfItsTask) {
    FlowCanvasFrame frame;
    frame.showGrid = true;
    const struct {
        std::string what;
        std::function<void(Flow &, FlowCanvasFrame &)> change;
    } cases[] = {
        {"renamed", [](Flow &f, FlowCanvasFrame &) { f.tasks[3].name = "Renamed"; }},
        {"run state", [](Flow &f, FlowCanvasFrame &) { f.tasks[3].status = TaskStatus::completed; }},
        {"disabled upstream", [](Flow &f, FlowCanvasFrame &) { f.tasks[0].isDisabled = true; }},
        {"field propagation done",
         [](Flow &f, FlowCanvasFrame &) { f.tasks[3].fieldPropagationStatus = kFieldFlowComplete; }},
        {"recoloured", [](Flow &f, FlowCanvasFrame &) { f.tasks[4].color = 0xFF9C27B0u; }},
        {"moved, with its connections", [](Flow &f, FlowCanvasFrame &) { f.tasks[2].position += QPointF(40, 80); }},
        {"input order swapped (badges)",
         [](Flow &f, FlowCanvasFrame &) { f.tasks[2].inputConnections.swapItemsAt(0, 1); }},
        {"dark theme", [](Flow &, FlowCanvasFrame &f) { f.dark = true; }},
        {"selected", [](Flow &, FlowCanvasFrame &f) { f.selected = {"d"}; }},
        {"completed without its status line", [](Flow &, FlowCanvasFrame &f) { f.unconfirmedTaskIds = {"a"}; }},
    };
    for (const auto &c : cases) {
        Flow flow = sampleFlow();
        FlowCanvasFrame changed = frame;
        const QImage before = render(flow, frame, true); // keeps the pictures of the unchanged flow
        c.change(flow, changed);
        const QImage after = render(flow, changed, true);
        EXPECT_GT(largestDifference(after, before), 40) << c.what << ": the picture did not change";
        EXPECT_LE(largestDifference(after, render(flow, changed, false)), kRounding) << c.what;
    }
}

// A Visualization tile shows the icon of its chart's type, and a kept picture follows a change of type.
TEST(FlowCanvasPainter, AVisualizationTileShowsItsChartType) {
    const auto chart = [](const char *type) {
        return QStringLiteral(R"({"version":1,"visualizationId":"1","visualizationName":"V","config":{"chartType":")") +
               QLatin1String(type) + QStringLiteral(R"("}})");
    };
    FlowCanvasFrame frame;
    const QRectF area(0, 0, 260, 200);
    Flow flow;
    flow.tasks = {task("v", "Visualization", {18, 34})};
    flow.tasks[0].inputData = chart("pie");
    QImage shown = render(flow, frame, true, area);
    for (const char *type : {"bar", "column", "line", "scatter"}) {
        flow.tasks[0].inputData = chart(type);
        const QImage next = render(flow, frame, true, area);
        EXPECT_GT(largestDifference(next, shown), 40) << type << ": the icon did not change";
        EXPECT_LE(largestDifference(next, render(flow, frame, false, area)), kRounding) << type;
        shown = next;
    }
}

// Dragged tiles reach new places every frame: their connections' pictures are new each time, some of
// their pieces next to pieces kept from the frame before (only part of the canvas exposed first).
TEST(FlowCanvasPainter, ADraggedTilesConnectionsLookLikeTheyAreDrawnInPlace) {
    Flow flow = sampleFlow();
    FlowCanvasFrame frame;
    frame.selected = {"f", "b"};
    const QRectF part(300, 0, 700, 500);
    for (int step = 1; step <= 4; ++step) {
        flow.tasks[5].position += QPointF(120, -40);                // the connection from e runs back across the canvas
        flow.tasks[1].position += QPointF(40, step == 4 ? 0.5 : 0); // the last step in a glide, off the grid
        const std::string what = "frame " + std::to_string(step);
        EXPECT_LE(largestDifference(render(flow, frame, true, part), render(flow, frame, false, part)), kRounding)
            << what;
        EXPECT_LE(largestDifference(render(flow, frame, true), render(flow, frame, false)), kRounding) << what;
    }
}

namespace {

// The status border alone, on a transparent image, at a phase of its animation.
QImage statusBorder(TaskStatus status, qint64 ms) {
    QImage image(140, 100, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    FlowCanvasPainter::paintStatusBorder(painter, QRectF(20, 20, 100, 60), status, ms);
    painter.end();
    return image;
}

int inkedPixels(const QImage &image, const std::function<bool(const QColor &)> &matches) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (const QColor c = image.pixelColor(x, y); c.alpha() > 200 && matches(c))
                ++count;
    return count;
}

bool near(const QColor &c, QRgb rgb) {
    const QColor want(rgb);
    return std::abs(c.red() - want.red()) < 24 && std::abs(c.green() - want.green()) < 24 &&
           std::abs(c.blue() - want.blue()) < 24;
}

} // namespace

// Not run: nothing. Done: a steady green outline. Failed: red pulsing from 35 % to full strength and back
// over 1.8 s each way. Running: two segments half the outline apart, green with a blue lead and a white
// tip, moving round once in 2 s.
TEST(FlowCanvasPainter, TheStatusBorderShowsEachRunState) {
    EXPECT_EQ(statusBorder(TaskStatus::notProcessed, 700), statusBorder(TaskStatus::notProcessed, 0));
    EXPECT_EQ(inkedPixels(statusBorder(TaskStatus::notProcessed, 0), [](const QColor &) { return true; }), 0);

    const QImage done = statusBorder(TaskStatus::completed, 0);
    EXPECT_TRUE(near(done.pixelColor(70, 20), 0xFF4CAF50)) << done.pixelColor(70, 20).name().toStdString();
    EXPECT_EQ(done.pixelColor(70, 20).alpha(), 255);
    EXPECT_EQ(done, statusBorder(TaskStatus::completed, 1234)) << "a done border stands still";

    // The outer edge of the failed border carries only its wide red stroke, whose strength pulses.
    const auto outerAlpha = [](qint64 ms) {
        return double(statusBorder(TaskStatus::failed, ms).pixelColor(70, 18).alpha());
    };
    ASSERT_GT(outerAlpha(1800), 100);
    EXPECT_NEAR(outerAlpha(0) / outerAlpha(1800), 0.35, 0.04);
    EXPECT_NEAR(outerAlpha(900) / outerAlpha(1800), 0.35 + 0.65 * 0.5, 0.04);
    EXPECT_EQ(outerAlpha(3600), outerAlpha(0));
    const QColor outer = statusBorder(TaskStatus::failed, 1800).pixelColor(70, 18);
    EXPECT_TRUE(near(QColor(outer.red(), outer.green(), outer.blue()), 0xFFF44336)) << outer.name().toStdString();

    const QImage start = statusBorder(TaskStatus::inProgress, 0);
    EXPECT_GT(inkedPixels(start, [](const QColor &c) { return near(c, 0xFF4CAF50); }), 20);
    EXPECT_GT(inkedPixels(start, [](const QColor &c) { return near(c, 0xFF2196F3); }), 20);
    // The tip: white at 80 % over the blue lead.
    EXPECT_GT(inkedPixels(start, [](const QColor &c) { return c.red() > 190 && c.green() > 220 && c.blue() > 240; }),
              4);
    EXPECT_NE(statusBorder(TaskStatus::inProgress, 500), start) << "the segments move";
    EXPECT_EQ(statusBorder(TaskStatus::inProgress, 1000), start) << "half a turn brings each to the other's place";
    EXPECT_EQ(statusBorder(TaskStatus::inProgress, 2000), start) << "one turn every 2 s";
}
