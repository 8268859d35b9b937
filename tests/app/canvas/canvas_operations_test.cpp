// The canvas's per-task commands as a user reaches them, off screen: the task context menu, the loop
// frame's header and the animated automatic layout.

#include "../shell/modal_helper.h"
#include "builder/builder_controller.h"
#include "canvas/flow_canvas.h"
#include "canvas/flow_canvas_geometry.h"
#include "canvas/flow_canvas_painter.h"
#include "canvas/flow_group_topology.h"
#include "canvas/task_tile_painter.h"
#include "project/duckdb_manager.h"
#include "support/temp_app_support.h"
#include "support/text_recorder.h"
#include "canvas/task_disable_state.h"

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QTimer>

using namespace kto;
using test::waitFor;
namespace g = kto::flow_geometry;

namespace {

class LoopAnswers : public BuilderDialogs {
public:
    UnsavedChangesAnswer askUnsavedChanges(const QString &, const QString &) override {
        return UnsavedChangesAnswer::discard;
    }
    std::optional<QString> askNewFlowName() override { return std::nullopt; }
    std::optional<QString> askName(const NamePrompt &) override { return std::nullopt; }
    bool askStopWhileRunning(bool) override { return true; }
    void showExecutionOrder(const QList<ExecutionOrderRow> &) override {}
    void showMessage(const QString &, const QString &) override {}
    std::optional<FlowGroupConfig> askFlowGroupSettings(const FlowGroupSettingsRequest &request) override {
        ++asked;
        return request.group;
    }
    bool askAddTaskToLoop(const QString &, const QString &) override {
        ++joinsAsked;
        return true;
    }
    int asked = 0;
    int joinsAsked = 0;
};

class CanvasOperationsTest : public test::TempAppSupport {
protected:
    DuckDbManager manager;
    LoopAnswers dialogs;
    std::unique_ptr<BuilderController> controller;
    std::unique_ptr<FlowCanvas> canvas;

    void SetUp() override {
        TempAppSupport::SetUp();
        AppSettings settings;
        settings.confirmFlowDelete = false;
        controller = std::make_unique<BuilderController>(AppMode::Quindle, manager, dialogs, settings);
        canvas = std::make_unique<FlowCanvas>(*controller);
        canvas->resize(1000, 700);
        canvas->show();
    }
    void TearDown() override {
        canvas.reset();
        controller.reset();
        TempAppSupport::TearDown();
    }
    // Presses and drags take canvas points: the surface shows the scene moved while drawing near its edge
    // would be cut.
    void press(const QPointF &point, Qt::MouseButton button) {
        QWidget *surface = canvas->surface();
        const QPointF at = canvas->surfacePoint(point);
        QMouseEvent down(QEvent::MouseButtonPress, at, surface->mapToGlobal(at), button, button, Qt::NoModifier);
        QApplication::sendEvent(surface, &down);
        QMouseEvent up(QEvent::MouseButtonRelease, at, surface->mapToGlobal(at), button, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(surface, &up);
    }
    // Right-clicks at the point and chooses the menu entry by its value once the menu shows (its own
    // event loop runs inside the press, so the choice comes from a timer). False when the entry is
    // missing or disabled; the menu is then closed.
    bool rightClickAndChoose(const QPointF &at, const QString &value) {
        std::optional<bool> outcome;
        auto *timer = new QTimer;
        QObject::connect(timer, &QTimer::timeout, [&outcome, timer, value] {
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            if (!menu || !menu->isVisible())
                return;
            timer->stop();
            timer->deleteLater();
            QAction *action = menu->findChild<QAction *>(value);
            outcome = action && action->isEnabled();
            if (!*outcome) {
                menu->close();
                return;
            }
            menu->setActiveAction(action);
            QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
            QApplication::sendEvent(menu, &enter);
        });
        timer->start(20);
        press(at, Qt::RightButton);
        const bool shown = waitFor([&] { return outcome.has_value(); });
        return shown && *outcome;
    }
    void drag(const QPointF &fromPoint, const QPointF &toPoint) {
        QWidget *surface = canvas->surface();
        const QPointF from = canvas->surfacePoint(fromPoint), to = canvas->surfacePoint(toPoint);
        const auto send = [&](QEvent::Type type, const QPointF &at, Qt::MouseButton button, Qt::MouseButtons held) {
            QMouseEvent event(type, at, surface->mapToGlobal(at), button, held, Qt::NoModifier);
            QApplication::sendEvent(surface, &event);
        };
        send(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
        for (int i = 1; i <= 4; ++i)
            send(QEvent::MouseMove, from + (to - from) * (i / 4.0), Qt::NoButton, Qt::LeftButton);
        send(QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
    }
    QRectF loopHeader() const {
        return FlowCanvasPainter::loopHeaderRect(
            *FlowGroupLayout::boundsFor(controller->flowGroups().first(), controller->flow().tasks));
    }
    QPointF tileCentre(const QString &id) const {
        return g::cardBounds(controller->flow().task(id)->position).center();
    }
};

} // namespace

TEST_F(CanvasOperationsTest, TheContextMenuDisablesDuplicatesAndDeletes) {
    const QString a = controller->addCanvasTask("Extract Data", {18, 34});
    const QString b = controller->addCanvasTask("Sort Data", {418, 34});
    controller->connectTasks(a, b);

    ASSERT_TRUE(rightClickAndChoose(tileCentre(a), "toggle_disabled"));
    ASSERT_TRUE(waitFor([&] { return controller->flow().task(a)->isDisabled; }));

    ASSERT_TRUE(rightClickAndChoose(tileCentre(a), "duplicate"));
    ASSERT_TRUE(waitFor([&] { return controller->flow().tasks.size() == 3; }));
    EXPECT_FALSE(controller->flow().tasks.last().isDisabled);

    // A lone task offers no loop: "Create Loop" is there but cannot be chosen.
    EXPECT_FALSE(rightClickAndChoose(tileCentre(b), "create_group"));

    ASSERT_TRUE(rightClickAndChoose(tileCentre(b), "delete")); // confirmations are off
    ASSERT_TRUE(waitFor([&] { return controller->flow().task(b) == nullptr; }));
}

TEST_F(CanvasOperationsTest, ASelectionBecomesALoopWhoseHeaderOpensItsSettings) {
    const QString x = controller->addCanvasTask("Extract Data", {18, 34});
    const QString a = controller->addCanvasTask("Sort Data", {218, 34});
    const QString b = controller->addCanvasTask("Sort Data", {418, 34});
    controller->connectTasks(x, a);
    controller->connectTasks(a, b);
    controller->setTaskSelection({a, b});
    ASSERT_TRUE(rightClickAndChoose(tileCentre(a), "create_group"));
    ASSERT_TRUE(waitFor([&] { return controller->flowGroups().size() == 1; }));
    EXPECT_EQ(controller->flowGroups().first().memberTaskIds, (QStringList{a, b}));
    EXPECT_EQ(dialogs.asked, 1);

    const QRectF frame = *FlowGroupLayout::boundsFor(controller->flowGroups().first(), controller->flow().tasks);
    press(FlowCanvasPainter::loopSettingsButtonRect(frame).center(), Qt::LeftButton);
    EXPECT_TRUE(waitFor([&] { return dialogs.asked == 2; }));

    ASSERT_TRUE(rightClickAndChoose(tileCentre(b), "ungroup"));
    EXPECT_TRUE(waitFor([&] { return controller->flowGroups().isEmpty(); }));
}

// The header strip begins 34 px above a member's position: a member higher up would push it off the canvas,
// where it can be neither read nor clicked.
TEST_F(CanvasOperationsTest, ALoopsHeaderStaysOnTheCanvasWhenItsMembersGoToTheTop) {
    controller->showFlowCanvas();
    const QString x = controller->addCanvasTask("Extract Data", {18, 0});
    const QString a = controller->addCanvasTask("Sort Data", {218, 0});
    const QString b = controller->addCanvasTask("Sort Data", {418, 300});
    const QString c = controller->addCanvasTask("Sort Data", {618, 10});
    controller->connectTasks(x, a);
    controller->connectTasks(a, b);
    controller->connectTasks(b, c);
    controller->setTaskSelection({a, b});
    ASSERT_TRUE(rightClickAndChoose(tileCentre(a), "create_group"));
    ASSERT_TRUE(waitFor([&] { return controller->flowGroups().size() == 1; }));
    EXPECT_EQ(controller->flow().task(a)->position, QPointF(218, 34)) << "made a member: lowered under the header";
    EXPECT_EQ(controller->flow().task(x)->position, QPointF(18, 0)) << "not a member: stays";
    EXPECT_EQ(loopHeader().top(), 0);

    // Dragged far above the canvas, a member stops where the header still shows whole.
    const QPointF grab = tileCentre(b);
    drag(grab, QPointF(grab.x(), -200));
    EXPECT_EQ(controller->flow().task(b)->position, QPointF(418, 34));
    const QRect header = loopHeader().toRect();
    const QRect inViewport(
        canvas->surface()->mapTo(canvas->viewport(), canvas->surfacePoint(header.topLeft()).toPoint()), header.size());
    EXPECT_TRUE(canvas->viewport()->rect().contains(inViewport)) << inViewport.y();
    press(FlowCanvasPainter::loopSettingsButtonRect(loopHeader()).center(), Qt::LeftButton);
    EXPECT_TRUE(waitFor([&] { return dialogs.asked == 2; })) << "the header's button opens the settings";

    // A task dragged into the frame near the top and joining the loop is lowered with the others.
    const QPointF grabC = tileCentre(c);
    drag(grabC, grabC + (QPointF(318, 10) - controller->flow().task(c)->position));
    ASSERT_TRUE(waitFor([&] { return controller->flowGroups().first().memberTaskIds.contains(c); }));
    EXPECT_EQ(dialogs.joinsAsked, 1);
    EXPECT_EQ(controller->flow().task(c)->position, QPointF(318, 34));
    EXPECT_GE(loopHeader().top(), 0);
}

// A stored flow may hold a loop whose members sit at the very top: the canvas shows the scene lower, so the
// header is whole and works, and the tasks keep their stored places.
TEST_F(CanvasOperationsTest, AStoredLoopAtTheTopIsShownWholeWithoutMovingItsTasks) {
    controller->showFlowCanvas();
    const QString a = controller->addCanvasTask("Sort Data", {218, 0});
    const QString b = controller->addCanvasTask("Sort Data", {418, 0});
    controller->connectTasks(a, b);
    controller->setFlowGroups(
        Json::parse(QString(R"([{"id":"grp_1","name":"Loop","memberTaskIds":["%1","%2"]}])").arg(a, b).toStdString()));
    ASSERT_EQ(loopHeader().top(), -34);
    EXPECT_EQ(canvas->surfacePoint({0, 0}), QPointF(0, 34)) << "the scene moves down as far";
    const QRectF buttonRect = FlowCanvasPainter::loopSettingsButtonRect(loopHeader());
    const QPointF button = buttonRect.center();
    const QImage shown = canvas->viewport()->grab().toImage();
    // Past the end of its text, on the button's own ground.
    const QPoint inViewport = canvas->surface()->mapTo(
        canvas->viewport(), canvas->surfacePoint(QPointF(buttonRect.right() - 4, button.y())).toPoint());
    EXPECT_GT(shown.pixelColor(inViewport * shown.devicePixelRatio()).lightness(), 200)
        << "the light Loop Settings button is drawn there, not a tile";
    QStringList opened;
    QObject scope; // the connection ends with the test
    QObject::connect(canvas.get(), &FlowCanvas::taskEditorRequested, &scope,
                     [&](const QString &id) { opened.append(id); });
    press(tileCentre(b), Qt::LeftButton);
    EXPECT_EQ(opened, QStringList{b}) << "a click on the shown tile reaches it";
    drag(tileCentre(a), tileCentre(a) + QPointF(0, 100));
    EXPECT_EQ(controller->flow().task(a)->position, QPointF(218, 100)) << "a drag moves it as far as the pointer";
    EXPECT_EQ(controller->flow().task(b)->position, QPointF(418, 0));
    drag(tileCentre(b), tileCentre(b) + QPointF(0, -50));
    EXPECT_EQ(controller->flow().task(b)->position, QPointF(418, 0)) << "dragged up, it is not pushed down";

    // Saving the loop's settings is the user's own change to the loop: its members are lowered under the
    // header and the scene goes back to the top.
    press(button, Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return dialogs.asked == 1; })) << "the header's button opens the settings";
    EXPECT_EQ(controller->flow().task(b)->position, QPointF(418, 34));
    ASSERT_EQ(loopHeader().top(), 0);
    press(FlowCanvasPainter::loopSettingsButtonRect(loopHeader()).center(), Qt::LeftButton);
    EXPECT_TRUE(waitFor([&] { return dialogs.asked == 2; }));
}

// A task may stand at 0 on either axis, dragged past the canvas's corner or dropped at its top. Its tile
// reaches past its box there (the status border above the card, the input point left of it): the canvas
// shows it whole, as anywhere else, and the task keeps its place.
TEST_F(CanvasOperationsTest, ATileDraggedToTheCanvasCornerIsDrawnWhole) {
    controller->showFlowCanvas();
    // A table dropped from the sidebar: done at once, so its border is green.
    const QString id = controller->addCanvasTask("Open Table", {318, 314}, "Claims");
    ASSERT_EQ(controller->flow().task(id)->status, TaskStatus::completed);
    const auto shownTile = [&] {
        QApplication::processEvents();
        const QImage shown = canvas->viewport()->grab().toImage();
        const QRectF drawn = TaskTilePainter::bounds(controller->flow().task(id)->position);
        const QPoint at = canvas->surface()->mapTo(canvas->viewport(), canvas->surfacePoint(drawn.topLeft()).toPoint());
        const qreal dpr = shown.devicePixelRatio();
        return shown.copy(QRectF(QPointF(at) * dpr, drawn.size() * dpr).toRect());
    };
    const QImage inTheMiddle = shownTile();
    const QPointF grab = tileCentre(id);
    drag(grab, grab - QPointF(600, 600));
    EXPECT_EQ(controller->flow().task(id)->position, QPointF(0, 0));
    EXPECT_TRUE(shownTile() == inTheMiddle) << "the tile is cut at the canvas's edge";
}

// A type name wider than the tile at its usual size is set smaller, not cut: "Benford Analysis" reads whole.
TEST_F(CanvasOperationsTest, ATileShowsItsTypeNameWhole) {
    controller->showFlowCanvas();
    for (const char *type : {"Benford Analysis", "Export to Delimited", "Find and Replace", "Sort Data"}) {
        const QString id = controller->addCanvasTask(type, {318, 314});
        FlowCanvasFrame frame;
        frame.tasks = &controller->flow().tasks;
        frame.connections = &controller->flow().connections;
        test::TextRecorder tile;
        {
            QPainter painter(&tile);
            TaskTilePainter::paint(painter, frame, *controller->flow().task(id),
                                   TaskDisableState::compute(controller->flow().tasks, controller->flow().connections),
                                   false, 1, nullptr, QRectF(0, 0, 900, 500));
        }
        EXPECT_TRUE(tile.texts.contains(type)) << type << ": " << tile.texts.join(" | ").toStdString();
        controller->deleteTasks({id});
    }
}

TEST_F(CanvasOperationsTest, AutoLayoutGlidesOnceAndOneUndoRestores) {
    const QString a = controller->addCanvasTask("Extract Data", {618, 434});
    const QString b = controller->addCanvasTask("Sort Data", {58, 274});
    const QString c = controller->addCanvasTask("Sort Data", {338, 34});
    controller->connectTasks(a, b);
    controller->connectTasks(b, c);
    const QPointF before = controller->flow().task(a)->position;
    canvas->startAutoLayout();
    ASSERT_TRUE(controller->isAutoLayoutRunning());
    canvas->startAutoLayout(); // ignored while gliding
    ASSERT_TRUE(waitFor([&] { return !controller->isAutoLayoutRunning(); }, 5000));
    EXPECT_EQ(controller->flow().task(a)->position, QPointF(18, 34));
    EXPECT_EQ(controller->flow().task(b)->position, QPointF(218, 34));
    EXPECT_EQ(controller->flow().task(c)->position, QPointF(418, 34));
    controller->undo();
    EXPECT_EQ(controller->flow().task(a)->position, before);
}
