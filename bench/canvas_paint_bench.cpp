// Times the flow canvas's painting against the 16 ms budget of one frame at 60 Hz: a full repaint of the
// whole canvas (what an export of the picture would draw), a repaint of a 1400 x 900 viewport (what the
// screen repaints), and one frame of a tile drag (ten selected tiles move one grid step, then the
// viewport is repainted): once going back and forth between two places, and once moving on to new
// places every frame, as a user's drag does. Every figure is the median of the rounds with the fastest
// and slowest beside it, for a small flow and for the large one (500 tasks, 600 connections by default).
//
// Usage: kto_canvas_paint_bench [tasks:connections ...] [--rounds N]   (default: 50:60 500:600, 7 rounds)

#include "bench_report.h"
#include "canvas/flow_canvas_geometry.h"
#include "canvas/flow_canvas_painter.h"
#include "model/task/task_type_info.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QThread>
#include <QThreadPool>
#include <algorithm>
#include <cstdio>
#include <functional>

using namespace kto;

namespace {

constexpr double kBudgetMs = 16.0;

struct Flow {
    QList<RaruzazizTask> tasks;
    QList<TaskConnection> connections;
};

// Tasks on a grid of 25 columns (statuses as in a run), each feeding the next one in its row; further connections join
// rows (Join Table and Append targets among them, so input badges are laid out too).
Flow buildFlow(int taskCount, int connectionCount) {
    Flow flow;
    const QVector<TaskTypeStyleRow> &styles = TaskTypeInfo::styleTable();
    const int columns = 25;
    for (int i = 0; i < taskCount; ++i) {
        const TaskTypeStyleRow &row = styles.at(i % 33);
        const QString type = i % 7 == 3    ? QStringLiteral("Append")
                             : i % 11 == 5 ? QStringLiteral("Join Table")
                                           : row.style.name;
        const TaskTypeStyle &style = TaskTypeInfo::getStyle(TaskTypeInfo::getTaskTypeFromString(type));
        const int gridRow = i / columns;
        RaruzazizTask task({.id = QString::number(i),
                            .type = type,
                            .name = QStringLiteral("Task%1").arg(i + 1, 3, 10, QChar('0')),
                            .icon = style.icon,
                            .color = style.color | 0xFF000000u,
                            .position = QPointF(18 + (i % columns) * 200, 34 + gridRow * 200),
                            .inputData = QStringLiteral("Table%1").arg(i),
                            .outputTableName = QStringLiteral("Out%1").arg(i)});
        // A flow in the middle of a run: the first third done, one task running, one failed.
        task.status = i < taskCount / 3        ? TaskStatus::completed
                      : i == taskCount / 3     ? TaskStatus::inProgress
                      : i == taskCount / 3 + 7 ? TaskStatus::failed
                                               : TaskStatus::notProcessed;
        task.fieldPropagationStatus = i % 5 == 0 ? kFieldFlowNeedsAttention : kFieldFlowComplete;
        task.isDisabled = i % 97 == 50;
        flow.tasks.append(task);
    }
    auto link = [&](int from, int to) {
        if (from == to || from >= taskCount || to >= taskCount || int(flow.connections.size()) >= connectionCount)
            return;
        flow.connections.append({flow.tasks[from].id, flow.tasks[to].id, flow.tasks[from].color});
        flow.tasks[from].outputConnections.append(flow.tasks[to].id);
        flow.tasks[to].inputConnections.append(flow.tasks[from].id);
    };
    for (int i = 0; i + 1 < taskCount && int(flow.connections.size()) < connectionCount; ++i)
        if ((i + 1) % columns != 0)
            link(i, i + 1);
    for (int i = 0; int(flow.connections.size()) < connectionCount && i < taskCount; ++i)
        link(i, i + columns + 1);
    return flow;
}

struct Spread {
    double median, fastest, slowest;
};

Spread measure(int rounds, const std::function<void()> &work) {
    work(); // warm the icon and text caches
    std::vector<double> times;
    for (int r = 0; r < rounds; ++r) {
        QElapsedTimer clock;
        clock.start();
        work();
        times.push_back(clock.nsecsElapsed() / 1e6);
    }
    std::sort(times.begin(), times.end());
    return {times[times.size() / 2], times.front(), times.back()};
}

void print(const char *what, const Spread &s) {
    std::printf("  %-34s %8.2f ms  (%.2f .. %.2f)  %5.2f x of the 16 ms frame  %s\n", what, s.median, s.fastest,
                s.slowest, s.median / kBudgetMs, s.median < kBudgetMs ? "within" : "OVER");
}

} // namespace

int main(int argc, char *argv[]) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    int rounds = 7;
    QList<std::pair<int, int>> sizes;
    const QStringList args = app.arguments().mid(1);
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--rounds") && i + 1 < args.size())
            rounds = std::max(1, args[++i].toInt());
        else if (const QStringList parts = args[i].split(':'); parts.size() == 2)
            sizes.append({parts[0].toInt(), parts[1].toInt()});
    }
    if (sizes.isEmpty())
        sizes = {{50, 60}, {500, 600}};
    // Qt's raster engine hands the rows of large fills to its global thread pool; on a busy machine the
    // hand-over costs more than the fill, so every size is measured with the pool as Qt ships it and with
    // the pool held to one thread, side by side.
    const bench::BenchReport report(argc, argv, rounds);
    std::printf("Flow canvas painting, %d rounds each (median, fastest .. slowest)\n", rounds);
    const int defaultThreads = QThreadPool::globalInstance()->maxThreadCount();
    for (const auto &[taskCount, connectionCount] : sizes) {
        for (const int threads : {defaultThreads, 1}) {
            QThreadPool::globalInstance()->setMaxThreadCount(threads);
            Flow flow = buildFlow(taskCount, connectionCount);
            const QSizeF content = flow_geometry::contentSize(flow.tasks, QSizeF(1400, 900));
            std::printf("%d tasks, %d connections, canvas %.0f x %.0f, paint pool of %d thread%s\n",
                        int(flow.tasks.size()), int(flow.connections.size()), content.width(), content.height(),
                        threads, threads == 1 ? "" : "s");
            FlowCanvasFrame frame;
            frame.tasks = &flow.tasks;
            frame.connections = &flow.connections;
            frame.showGrid = true;
            frame.hoverPoint = QPointF(300, 93);
            QImage whole(content.toSize(), QImage::Format_ARGB32_Premultiplied);
            QImage viewport(QSize(1400, 900), QImage::Format_ARGB32_Premultiplied);
            const auto paint = [&](QImage &image, const QRectF &area) {
                QPainter p(&image);
                p.translate(-area.topLeft());
                p.fillRect(area, Qt::white);
                FlowCanvasPainter::paint(p, frame, area);
            };
            print("full repaint of the whole canvas",
                  measure(rounds, [&] { paint(whole, QRectF(QPointF(), content)); }));
            const QRectF view(QPointF(0, 0), QSizeF(1400, 900));
            print("repaint of a 1400 x 900 viewport", measure(rounds, [&] { paint(viewport, view); }));
            // Ten selected tiles in the view move one grid step per frame, as the canvas moves them.
            QList<int> group;
            for (int i = 0; i < flow.tasks.size() && group.size() < 10; i += 3)
                group.append(i);
            for (int i : group)
                frame.selected.insert(flow.tasks[i].id);
            double step = 40;
            print("one drag frame (10 tiles, viewport)", measure(rounds, [&] {
                      for (int i : group) {
                          QPointF &p = flow.tasks[i].position;
                          p = flow_geometry::snapStoredPosition(p + QPointF(step, 0), content);
                      }
                      step = -step;
                      paint(viewport, view);
                  }));
            // Going back and forth finds every moved connection's picture kept after the first two frames;
            // a user's drag reaches new places, so here every frame moves the tiles one step further, and
            // the drag starts with only the pictures of the viewport kept (as after the user's last repaint).
            FlowCanvasPainter::dropKeptPictures();
            paint(viewport, view);
            print("one drag frame, tiles moving on", measure(rounds, [&] {
                      for (int i : group)
                          flow.tasks[i].position += QPointF(40, 0);
                      paint(viewport, view);
                  }));
        }
    }
    QThreadPool::globalInstance()->setMaxThreadCount(defaultThreads);
    return 0;
}
