// The flow canvas as a user drives it, off screen: drops from the ribbon, connecting by dragging, the
// connection task picker's keys, tile clicks and drags, Delete and the connection details dialog.

#include "../shell/modal_helper.h"
#include "builder/builder_controller.h"
#include "canvas/canvas_payload.h"
#include "canvas/connection_details_dialog.h"
#include "canvas/flow_canvas.h"
#include "canvas/flow_canvas_geometry.h"
#include "canvas/flow_task_picker.h"
#include "model/task/do_flow_config.h"
#include "project/duckdb_manager.h"
#include "support/temp_app_support.h"
#include "theme/app_theme.h"
#include "../theme/painted_contrast.h"

#include <QApplication>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QScrollBar>
#include <QToolTip>

using namespace kto;
using test::waitFor;
using test::whenModal;
namespace g = kto::flow_geometry;

namespace {

// Answers the builder's questions in code so that no window opens and no test stalls on one:
// unsaved changes are discarded, both name prompts return an empty optional, stopping while
// running is agreed to, and the two show methods do nothing. A test that needs a different answer
// needs a different BuilderDialogs.
class NoDialogs : public BuilderDialogs {
public:
    UnsavedChangesAnswer askUnsavedChanges(const QString &, const QString &) override {
        return UnsavedChangesAnswer::discard;
    }
    std::optional<QString> askNewFlowName() override { return std::nullopt; }
    std::optional<QString> askName(const NamePrompt &) override { return std::nullopt; }
    bool askStopWhileRunning(bool) override { return true; }
    void showExecutionOrder(const QList<ExecutionOrderRow> &) override {}
    void showMessage(const QString &, const QString &) override {}
};

// Drives a real canvas on a real controller by sending Qt events to the canvas surface, then reads
// the outcome from the controller's flow and workspace. Points passed to the helpers are surface
// coordinates. Events go through sendEvent, which returns after they are handled, so a test can
// check direct effects on the next line; effects that arrive later through the event loop need
// waitFor.
class FlowCanvasTest : public test::TempAppSupport {
protected:
    DuckDbManager manager;
    NoDialogs dialogs;
    std::unique_ptr<BuilderController> controller;
    std::unique_ptr<FlowCanvas> canvas;
    // Collects the id from each taskEditorRequested signal in order of arrival. It grows over the
    // whole test, so a test that checks several drops clears it between them.
    QStringList editorRequests;

    // Snapping is on so that expected positions can be computed exactly, and the delete question
    // is off so that Delete acts at once. The tests about that question switch it on through
    // setSettings.
    void SetUp() override {
        TempAppSupport::SetUp();
        AppSettings settings;
        settings.snapToGrid = true;
        settings.confirmFlowDelete = false;
        controller = std::make_unique<BuilderController>(AppMode::Quindle, manager, dialogs, settings);
        canvas = std::make_unique<FlowCanvas>(*controller);
        // The size is set before the canvas is shown: the tests use fixed points such as (800,
        // 600) and compare positions computed from surface()->size().
        canvas->resize(1000, 700);
        canvas->show();
        QObject::connect(canvas.get(), &FlowCanvas::taskEditorRequested,
                         [this](const QString &id) { editorRequests.append(id); });
    }
    // The canvas is built on the controller, so it is destroyed first, and both are gone before
    // the base class cleans up.
    void TearDown() override {
        canvas.reset();
        controller.reset();
        TempAppSupport::TearDown();
    }

    QWidget *surface() const { return canvas->surface(); }
    // Builds the event as Qt would for the left button. A press reports the button as both changed
    // and held, a move reports no changed button but the left one still held, and a release
    // reports it changed and no longer held. A move sent here therefore counts as part of a drag,
    // not as plain hovering.
    void mouse(QEvent::Type type, const QPointF &at, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, at, surface()->mapToGlobal(at),
                          type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                          type == QEvent::MouseMove ? Qt::MouseButtons(Qt::LeftButton) : buttons, modifiers);
        QApplication::sendEvent(surface(), &event);
    }
    // Moves in four equal steps so that the canvas sees a drag under way before the release. From
    // (5, 5) to (200, 200) the moves land on 53.75, 102.5, 151.25 and 200 on both axes; the last
    // one is already at the release point.
    void drag(const QPointF &from, const QPointF &to, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        mouse(QEvent::MouseButtonPress, from, modifiers);
        for (int i = 1; i <= 4; ++i)
            mouse(QEvent::MouseMove, from + (to - from) * (i / 4.0), modifiers);
        mouse(QEvent::MouseButtonRelease, to, modifiers);
    }
    void click(const QPointF &at, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        mouse(QEvent::MouseButtonPress, at, modifiers);
        mouse(QEvent::MouseButtonRelease, at, modifiers);
    }
    // Sends a press without a release. With repeat set, the event reads as the auto-repeat of a
    // held key, which the canvas and the picker are expected to ignore.
    void key(QWidget *target, int code, const QString &text = {}, bool repeat = false) {
        QKeyEvent press(QEvent::KeyPress, code, Qt::NoModifier, text, repeat);
        QApplication::sendEvent(target, &press);
    }
    // Plays the whole drop sequence of enter, move and drop with one set of mime data, since a
    // widget normally has to accept the drag before it is given the drop. The mime data can live
    // on the stack because each sendEvent returns before the function ends. Enter and move take
    // whole pixels, while the drop keeps the fractional point.
    void dropEntry(const QString &json, const QPointF &at) {
        QMimeData mime;
        mime.setData(QString::fromLatin1(kCanvasEntryMimeType), json.toUtf8());
        QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(surface(), &enter);
        QDragMoveEvent move(at.toPoint(), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(surface(), &move);
        QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(surface(), &drop);
    }
    // Looks a task up by its place in the flow's list, where a new task comes last. The index must
    // be in range, so tests assert the list's size first.
    const RaruzazizTask &task(int index) const { return controller->flow().tasks.at(index); }
    // Returns the text of the last notice label found anywhere in the canvas's window, or an empty
    // string when there is none.
    QString notice() const {
        const auto labels = canvas->window()->findChildren<QLabel *>(QStringLiteral("kto_notice"));
        return labels.isEmpty() ? QString() : labels.last()->text();
    }
    // Adds a task through the controller, without a drop and without the canvas, and returns its
    // id for connecting and looking it up later.
    QString add(const QString &type, const QPointF &at) { return controller->addCanvasTask(type, at); }
};

} // namespace

TEST_F(FlowCanvasTest, RibbonDropsSnapToTheGridAndDropsNearAConnectionInsertIntoIt) {
    dropEntry(R"({"name":"Open Table","icon":"table_chart","color":4280391411})", {150, 150});
    ASSERT_EQ(controller->flow().tasks.size(), 1);
    EXPECT_EQ(task(0).type, "Open Table");
    EXPECT_EQ(task(0).position, g::snapStoredPosition(g::insertedTaskPosition({150, 150}), QSizeF(surface()->size())));
    // Lets events already posted to the loop run first; without this, an editor request still on
    // its way would go unnoticed by the next check.
    QApplication::processEvents();
    EXPECT_TRUE(editorRequests.isEmpty()); // Open Table without a project: nothing to pick from

    const QString a = add("Extract Data", {18, 34});
    const QString b = add("Sort Data", {418, 34});
    controller->connectTasks(a, b);
    // Both tiles sit at y = 34, so the line between them is level and a vertical offset from this
    // point is the distance to the connection. The two drops below use that to bracket the reach
    // of a connection: 25 px misses, 15 px hits.
    const QPointF onLine = g::sourceAnchor({18, 34}) + QPointF(120, 0); // the curve runs straight here
    dropEntry(R"({"name":"Sort Data","icon":"sort","color":1})", onLine + QPointF(0, 25)); // 25 px away: placed
    EXPECT_EQ(controller->flow().connections.size(), 1);
    // One task from the first drop, two added directly and this one make four; the connection
    // count above shows that the new one was left loose.
    EXPECT_EQ(controller->flow().tasks.size(), 4);
    QApplication::processEvents();
    EXPECT_TRUE(editorRequests.isEmpty()); // placed without an input: no editor yet
    dropEntry(R"({"name":"Extract Data","icon":"filter_alt","color":1})", onLine + QPointF(0, 15));
    ASSERT_EQ(controller->flow().tasks.size(), 5);
    const QString inserted = task(4).id;
    // The old link from a to b has been replaced by two, a to inserted and inserted to b.
    // Comparing whole lists also proves that no direct link is left beside them.
    EXPECT_EQ(controller->flow().task(b)->inputConnections, QStringList({inserted}));
    EXPECT_EQ(controller->flow().task(a)->outputConnections, QStringList({inserted}));
    // A plain type dropped onto a connection opens its editor once the connection is made.
    ASSERT_TRUE(waitFor([&] { return !editorRequests.isEmpty(); }));
    EXPECT_EQ(editorRequests, QStringList({inserted}));
    EXPECT_TRUE(controller->workspace().selectedTaskIds.isEmpty());

    // A macro entry is turned down with a notice and adds no task, so the count stays at five.
    dropEntry(R"({"type":"Macro","macroId":"m"})", {600, 500});
    EXPECT_EQ(notice(), "Macros are disabled in this build (planned for a later release).");
    EXPECT_EQ(controller->flow().tasks.size(), 5);
}

// A task dropped on empty canvas has no input, so its editor would have no fields: it opens only for a
// task dropped into a connection, as the setting says, and never for the types whose inputs come first.
TEST_F(FlowCanvasTest, ATypeDroppedIntoAConnectionOpensItsEditorAsTheSettingSays) {
    // The first three fields set up the drop, and opens is the expected outcome. The rows vary the
    // place of the drop, the setting and the type separately, so a failure points to the rule that
    // broke.
    struct Case {
        const char *type;
        bool onConnection;
        bool openNewTasks;
        bool opens;
    } cases[] = {
        {"Extract Data", false, true, false},
        {"Summarize", false, true, false},
        {"Extract Data", true, true, true},
        {"Summarize", true, true, true},
        {"Extract Data", true, false, false},
        {"Join Table", true, true, false}, // its two inputs are chosen in the editor once both are connected
        {"Append", true, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.type << (c.onConnection ? " into a connection" : " on empty canvas")
                                          << (c.openNewTasks ? "" : ", setting off"));
        // The controller keeps its settings from one case to the next, so each case sets
        // openNewTasks itself, whether on or off.
        AppSettings settings = controller->settings();
        settings.openNewTasksForEdit = c.openNewTasks;
        controller->setSettings(settings);
        // The flow is not emptied between cases; each adds three tasks. The row for a case is
        // derived from that count: 0 tasks give y = 34, 3 give 574, 6 give 1114. Rows 540 px apart
        // keep a drop clear of the tiles and connections of earlier cases.
        const qsizetype before = controller->flow().tasks.size();
        const double y = 34 + 180 * before;
        const QString a = add("Extract Data", {18, y});
        const QString b = add("Sort Data", {618, y});
        controller->connectTasks(a, b);
        // A request left over from an earlier case would satisfy the wait below at once.
        editorRequests.clear();
        const QPointF onLine = g::sourceAnchor({18, y}) + QPointF(120, 0);
        // The loose drop lands 90 px below the line, well past the 25 px that already counts as a
        // miss in the ribbon test.
        dropEntry(QStringLiteral(R"({"name":"%1","icon":"x","color":1})").arg(c.type),
                  c.onConnection ? onLine : onLine + QPointF(0, 90));
        ASSERT_EQ(controller->flow().tasks.size(), before + 3);
        const QString id = controller->flow().tasks.last().id;
        // One check covers both outcomes: the dropped task has inputs exactly when it was dropped
        // on the connection.
        EXPECT_EQ(controller->flow().task(id)->inputConnections.isEmpty(), !c.onConnection);
        if (c.opens) {
            EXPECT_TRUE(waitFor([&] { return !editorRequests.isEmpty(); }));
            EXPECT_EQ(editorRequests, QStringList({id}));
        } else {
            // Nothing can be waited for when no request is expected, so the event loop gets a few
            // rounds in which a wrong one could show up.
            for (int i = 0; i < 3; ++i)
                QApplication::processEvents();
            EXPECT_TRUE(editorRequests.isEmpty());
        }
    }
}

// A visualization from the sidebar becomes a Visualization task once its chart is read, placed where it
// was dropped even onto a connection (it is never inserted into one).
TEST_F(FlowCanvasTest, AVisualizationFromTheSidebarIsPlacedAsAVisualizationTask) {
    const QString a = add("Extract Data", {18, 34});
    const QString b = add("Sort Data", {418, 34});
    controller->connectTasks(a, b);
    const QPointF onLine = g::sourceAnchor({18, 34}) + QPointF(120, 0);
    // The name carries a space at each end on purpose; the task is expected to be named without
    // them.
    dropEntry(R"({"type":"Visualization","visualizationId":"v9","visualizationName":" Sales chart "})", onLine);
    // The task is not there when the drop returns, so the test waits for the third task before it
    // reads task(2).
    ASSERT_TRUE(waitFor([&] { return controller->flow().tasks.size() == 3; }));
    EXPECT_EQ(task(2).type, "Visualization");
    EXPECT_EQ(task(2).name, "Sales chart");
    // The expected place comes from the same two geometry functions as for a ribbon drop, which
    // shows that the connection underneath had no influence on it.
    EXPECT_EQ(task(2).position, g::snapStoredPosition(g::insertedTaskPosition(onLine), QSizeF(surface()->size())));
    EXPECT_TRUE(task(2).inputData.contains(R"("visualizationId":"v9")")) << task(2).inputData.toStdString();
    EXPECT_EQ(controller->flow().connections.size(), 1) << "not inserted into the connection";
    EXPECT_TRUE(notice().isEmpty());
}

// Hovering a disabled tile says it will not run, a blocked one names the task that blocks it, and a
// runnable tile or the background shows no tooltip.
TEST_F(FlowCanvasTest, DisabledAndBlockedTilesShowWhyInTheirTooltip) {
    const QString a = add("Open Table", {18, 34});
    const QString b = add("Extract Data", {418, 34});
    add("Sort Data", {418, 314}); // runnable
    controller->connectTasks(a, b);
    // Disabling a also blocks b, which takes its input from a; b itself is left enabled.
    controller->toggleTaskDisabled(a);
    const QString aName = controller->flow().task(a)->name;
    // Hides the previous tooltip and waits until it is gone before asking for the next.
    // QToolTip::hideText() can leave the tip up for a moment, and its old text would then be taken
    // for the answer at the new point.
    const auto tooltipAt = [&](const QPointF &at) {
        QToolTip::hideText();
        EXPECT_TRUE(waitFor([] { return !QToolTip::isVisible(); }));
        QHelpEvent help(QEvent::ToolTip, at.toPoint(), surface()->mapToGlobal(at.toPoint()));
        QApplication::sendEvent(surface(), &help);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    };
    // Adding (60, 60) to a tile's position gives a point inside the tile. The two points without a
    // tooltip come after the two with one, so a tooltip that failed to go away would be caught
    // there.
    const std::vector<std::pair<QPointF, QString>> cases{
        {QPointF(18, 34) + QPointF(60, 60), "This task is disabled and will not run"},
        {QPointF(418, 34) + QPointF(60, 60), "Blocked because \"" + aName + "\" is disabled"},
        {QPointF(418, 314) + QPointF(60, 60), ""},
        {QPointF(800, 600), ""},
    };
    for (const auto &[at, expected] : cases)
        EXPECT_EQ(tooltipAt(at), expected) << at.x() << "," << at.y();
}

// A flow from the sidebar dropped onto a connection becomes a Do Flow task inside it; dropped away from
// every connection it is placed loose.
TEST_F(FlowCanvasTest, AFlowFromTheSidebarIsInsertedIntoTheConnectionItIsDroppedOn) {
    const QString a = add("Do SCRIPT", {18, 34});
    // The type after the connection matters: the dropped flow can be inserted only if both
    // neighbours may be connected to a Do Flow task.
    const QString b = add("Set Variable", {418, 34}); // what may follow a Do Flow
    controller->connectTasks(a, b);
    const QPointF onLine = g::sourceAnchor({18, 34}) + QPointF(120, 0);
    const DoFlowConfig monthly{"f7", "Monthly"};
    dropEntry(R"({"type":"Visual Flow","flowId":"f7","flowName":"Monthly"})", onLine);
    ASSERT_EQ(controller->flow().tasks.size(), 3);
    EXPECT_EQ(task(2).type, "Do Flow");
    EXPECT_EQ(task(2).name, "Do Flow Monthly");
    // The stored input is compared with the encoding of a config built here from the same id and
    // name, so the test does not depend on the format of that text.
    EXPECT_EQ(task(2).inputData, monthly.encode());
    EXPECT_EQ(controller->flow().task(a)->outputConnections, QStringList({task(2).id}));
    EXPECT_EQ(controller->flow().task(b)->inputConnections, QStringList({task(2).id}));

    dropEntry(R"({"type":"Visual Flow","flowId":"f8","flowName":"Yearly"})", {600, 500});
    ASSERT_EQ(controller->flow().tasks.size(), 4);
    EXPECT_EQ(task(3).name, "Do Flow Yearly");
    EXPECT_TRUE(task(3).inputConnections.isEmpty());
    // Still the two links made by the first insertion; the second flow added none.
    EXPECT_EQ(controller->flow().connections.size(), 2);
}

TEST_F(FlowCanvasTest, DraggingFromAnOutputPointConnectsAndUnfitTargetsTakeNothing) {
    add("Open Table", {18, 34});
    const QString extract = add("Extract Data", {418, 34});
    add("Export to PNG", {418, 314});
    const QPointF output = g::outputPointRect({18, 34}).center();
    // The release is over the body of the target tile, at (478, 94), so a user need not hit a
    // small input point to connect.
    drag(output, QPointF(418, 34) + QPointF(60, 60));
    ASSERT_EQ(controller->flow().connections.size(), 1);
    EXPECT_EQ(controller->flow().connections.at(0).targetTaskId, extract);

    // Export to PNG takes no Extract Data: it is never a hover target, and a release over it does nothing.
    drag(g::outputPointRect({418, 34}).center(), QPointF(418, 314) + QPointF(60, 60));
    EXPECT_EQ(controller->flow().connections.size(), 1);
    // No picker may open either: it belongs to a release on empty space, and this one was over a
    // tile that cannot take the connection.
    EXPECT_EQ(canvas->picker(), nullptr);
    // Released back over its own source: nothing happens either.
    drag(output, QPointF(18, 34) + QPointF(40, 40));
    EXPECT_EQ(canvas->picker(), nullptr);
    EXPECT_EQ(controller->flow().connections.size(), 1);
}

// While a connection is dragged a hint says where to release it; while tiles move the hand grabs.
TEST_F(FlowCanvasTest, DragsSayWhatTheReleaseWillDo) {
    add("Open Table", {18, 34});
    const QString extract = add("Extract Data", {418, 34});
    // Looks the label up on each call, since it may not exist before the first drag, and treats a
    // missing label and a hidden one alike as no hint.
    const auto hint = [&]() -> QString {
        auto *label = canvas->findChild<QLabel *>("connectionDragHint");
        return label && label->isVisible() ? label->text() : QString();
    };
    const QPointF output = g::outputPointRect({18, 34}).center();
    // The events are sent one by one instead of through drag(), because the hint has to be read
    // between the moves, while the button is still down.
    mouse(QEvent::MouseButtonPress, output);
    mouse(QEvent::MouseMove, output + QPointF(120, 200));
    EXPECT_EQ(hint(), "Drag to a task, or release on empty space to add a new task");
    mouse(QEvent::MouseMove, QPointF(418, 34) + QPointF(60, 60));
    EXPECT_EQ(hint(), "Release to connect to " + controller->flow().task(extract)->name);
    mouse(QEvent::MouseMove, QPointF(18, 34) + QPointF(40, 40)); // back over its own source
    EXPECT_EQ(hint(), "Drag to a task, or release on empty space to add a new task");
    mouse(QEvent::MouseMove, QPointF(418, 34) + QPointF(60, 60));
    mouse(QEvent::MouseButtonRelease, QPointF(418, 34) + QPointF(60, 60));
    EXPECT_EQ(hint(), "") << "gone with the release";
    ASSERT_EQ(controller->flow().connections.size(), 1);

    const QPointF tile = QPointF(418, 34) + QPointF(60, 60);
    EXPECT_EQ(surface()->cursor().shape(), Qt::ArrowCursor);
    // The cursor is checked in the middle of the drag too, so the press, move and release are
    // again sent separately.
    mouse(QEvent::MouseButtonPress, tile);
    mouse(QEvent::MouseMove, tile + QPointF(40, 40));
    EXPECT_EQ(surface()->cursor().shape(), Qt::ClosedHandCursor);
    mouse(QEvent::MouseButtonRelease, tile + QPointF(40, 40));
    EXPECT_EQ(surface()->cursor().shape(), Qt::ArrowCursor);
}

TEST_F(FlowCanvasTest, AReleaseOnEmptySpaceOpensThePickerThereAndTheChosenTaskIsConnectedOnTheGrid) {
    const QString table = add("Open Table", {18, 34});
    // Fixes the horizontal scroll position, so that the release point on the surface has a known
    // place within the canvas.
    canvas->horizontalScrollBar()->setValue(0);
    const QPointF release(420, 200);
    drag(g::outputPointRect({18, 34}).center(), release);
    FlowTaskPicker *picker = canvas->picker();
    ASSERT_NE(picker, nullptr);
    // The card's corner sits where the pointer was released.
    EXPECT_EQ(picker->mapTo(canvas.get(), picker->card()->pos()), surface()->mapTo(canvas.get(), release.toPoint()));
    QLineEdit *search = picker->searchField();
    // The length of the unfiltered list, taken before a query shortens it; the checks on the
    // highlight count from it.
    const int all = picker->list()->count();
    ASSERT_GT(all, 3);
    // One press of Up lands on the last entry, index all - 1, so the highlight wraps round instead
    // of stopping at the top.
    key(search, Qt::Key_Up);
    EXPECT_EQ(picker->model().highlightedIndex(), all - 1);
    key(search, Qt::Key_Down, {}, true); // a held key moves nothing
    EXPECT_EQ(picker->model().highlightedIndex(), all - 1);
    // The highlight was on the last entry of the full list, an index the filtered list of one no
    // longer has, so a new query must bring it back to 0.
    search->setText("sort");
    EXPECT_EQ(picker->model().highlightedIndex(), 0);
    EXPECT_EQ(picker->list()->count(), 1);
    key(search, Qt::Key_Return);
    // The choice closes the picker, so the local picker and search pointers are not used from here
    // on; the second half asks the canvas for its picker afresh.
    EXPECT_EQ(canvas->picker(), nullptr);
    ASSERT_EQ(controller->flow().tasks.size(), 2);
    EXPECT_EQ(task(1).type, "Sort Data");
    // The tile's place is derived from the release point with snapping on, not from where the
    // picker's card was drawn.
    EXPECT_EQ(task(1).position, g::taskPositionForConnectionDrop(release, true, QSizeF(surface()->size())));
    EXPECT_EQ(task(1).inputConnections, QStringList({table}));
    ASSERT_TRUE(waitFor([&] { return !editorRequests.isEmpty(); }));

    // Escape closes the picker and adds nothing; a query without matches offers nothing to Enter.
    drag(g::outputPointRect({18, 34}).center(), {700, 500});
    ASSERT_NE(canvas->picker(), nullptr);
    canvas->picker()->searchField()->setText("no such task");
    key(canvas->picker()->searchField(), Qt::Key_Return);
    // Enter without a match leaves the picker open, so that the query can be corrected; Escape is
    // what closes it.
    EXPECT_NE(canvas->picker(), nullptr);
    key(canvas->picker()->searchField(), Qt::Key_Escape);
    EXPECT_EQ(canvas->picker(), nullptr);
    EXPECT_EQ(controller->flow().tasks.size(), 2);
}

TEST_F(FlowCanvasTest, ClicksOpenEditorsShiftClicksSelectAndDeleteRemovesTheSelection) {
    const QString first = add("Extract Data", {18, 34});
    const QString second = add("Sort Data", {418, 34});
    controller->connectTasks(first, second);
    const QPointF onFirst = g::cardBounds({18, 34}).center();
    const QPointF onSecond = g::cardBounds({418, 34}).center();
    // A plain click on a tile asks for its editor and leaves the selection alone; with Shift held,
    // the click changes the selection instead.
    click(onFirst);
    EXPECT_EQ(editorRequests, QStringList({first}));
    EXPECT_TRUE(controller->workspace().selectedTaskIds.isEmpty());
    click(onFirst, Qt::ShiftModifier);
    click(onSecond, Qt::ShiftModifier);
    EXPECT_EQ(controller->workspace().selectedTaskIds, QSet<QString>({first, second}));
    click(onSecond, Qt::ShiftModifier); // a second Shift+click takes it out again
    EXPECT_EQ(controller->workspace().selectedTaskIds, QSet<QString>({first}));
    key(surface(), Qt::Key_Delete, {}, true); // a repeat alone deletes nothing
    EXPECT_EQ(controller->flow().tasks.size(), 2);
    key(surface(), Qt::Key_Delete);
    ASSERT_EQ(controller->flow().tasks.size(), 1);
    // The connection goes with the first task, although its other end, the second task, stays in
    // the flow.
    EXPECT_TRUE(controller->flow().connections.isEmpty());
    EXPECT_TRUE(controller->workspace().selectedTaskIds.isEmpty());
    // One undo brings back both the task and its connection, so Delete has to record them as a
    // single step.
    controller->undo();
    EXPECT_EQ(controller->flow().tasks.size(), 2);
    EXPECT_EQ(controller->flow().connections.size(), 1);
}

// The question before Delete removes tasks: its "Delete" is a red button whose label reads on it in every
// theme (red text on the theme's blue button all but vanished, 1.6:1 in the dark theme).
TEST_F(FlowCanvasTest, TheDeleteQuestionsRedButtonReadsInEveryTheme) {
    auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
    ASSERT_TRUE(app);
    // The fixture turns the question off, so it is switched on here for the three rounds below.
    AppSettings settings = controller->settings();
    settings.confirmFlowDelete = true;
    controller->setSettings(settings);
    for (const AppTheme *theme : {&AppTheme::lightTheme(), &AppTheme::darkTheme(), &AppTheme::calmTheme()}) {
        SCOPED_TRACE(theme->name.toStdString());
        AppTheme::apply(*app, *theme);
        // Each theme gets its own task at the same place; the previous round's task was deleted,
        // so the click finds just the new one.
        const QString id = add("Extract Data", {18, 34});
        click(g::cardBounds({18, 34}).center(), Qt::ShiftModifier);
        test::PaintedInk ink;
        QString question;
        // The handler has to be in place before Delete is pressed, because the message box takes
        // over until it is answered.
        whenModal<QMessageBox>([&](QMessageBox *box) {
            question = box->text();
            auto *remove = box->findChild<QPushButton *>("confirmDelete");
            ASSERT_TRUE(remove);
            // The button's colours are measured before the click, which closes the box.
            ink = test::paintedInk(*remove);
            remove->click();
        });
        key(surface(), Qt::Key_Delete);
        EXPECT_EQ(question, "Are you sure you want to delete 1 task from the flow?");
        EXPECT_EQ(ink.fill.name(), ThemeHelper::getErrorColor().name());
        EXPECT_GE(ink.contrast, 4.5);
        EXPECT_EQ(controller->flow().task(id), nullptr);
    }
    // The theme belongs to the whole application, so it is set back to light for the tests that
    // run after this one in the same process.
    AppTheme::apply(*app, AppTheme::lightTheme());
}

TEST_F(FlowCanvasTest, MarqueeSelectsAndTheNextBackgroundClickKeepsTheSelection) {
    const QString first = add("Extract Data", {18, 34});
    add("Sort Data", {418, 234});
    // The marquee starts on the background, above and left of the first tile, and ends well short
    // of the second at (418, 234), so it takes in just the first.
    drag({5, 5}, {200, 200});
    EXPECT_EQ(controller->workspace().selectedTaskIds, QSet<QString>({first}));
    // This click is spared so that the selection just made is not lost; the same click repeated
    // below clears it.
    click({800, 600});
    EXPECT_EQ(controller->workspace().selectedTaskIds, QSet<QString>({first}));
    click({800, 600});
    EXPECT_TRUE(controller->workspace().selectedTaskIds.isEmpty());
}

TEST_F(FlowCanvasTest, TileDragsSnapMoveTheSelectionTogetherAndUndoInOneStep) {
    const QString a = add("Extract Data", {18, 34});
    const QString b = add("Sort Data", {218, 34});
    const QString c = add("Sort Data", {418, 434});
    controller->setTaskSelection({a, b});
    const QPointF grab = g::cardBounds({18, 34}).center();
    // The offset is deliberately off the grid. The first tile would reach (99, 153) and snaps to
    // (98, 154), a move of (80, 120); the second moves by the same amount, so the two stay 200 px
    // apart.
    drag(grab, grab + QPointF(81, 119));
    EXPECT_EQ(controller->flow().task(a)->position, QPointF(98, 154));
    EXPECT_EQ(controller->flow().task(b)->position, QPointF(298, 154));
    EXPECT_EQ(controller->flow().task(c)->position, QPointF(418, 434));
    // An unselected tile clears the selection and moves alone.
    const QPointF grabC = g::cardBounds({418, 434}).center();
    drag(grabC, grabC + QPointF(-40, 0));
    EXPECT_TRUE(controller->workspace().selectedTaskIds.isEmpty());
    EXPECT_EQ(controller->flow().task(c)->position, QPointF(378, 434));
    EXPECT_EQ(controller->flow().task(a)->position, QPointF(98, 154));
    EXPECT_TRUE(editorRequests.isEmpty()); // a drag is no click
    controller->undo();                    // both drags came within 250 ms: one step
    EXPECT_EQ(controller->flow().task(a)->position, QPointF(18, 34));
    EXPECT_EQ(controller->flow().task(c)->position, QPointF(418, 434));
}

TEST_F(FlowCanvasTest, ClickingAConnectionShowsItsNumberAndDeleteRemovesIt) {
    const QString a = add("Open Table", {18, 34});
    const QString b = add("Extract Data", {418, 34});
    const QString c = add("Sort Data", {418, 334});
    // The order of these two calls sets the numbers: a to c is connected first, which makes a to b
    // the second connection, shown as #2.
    controller->connectTasks(a, c);
    controller->connectTasks(a, b);
    QString number;
    // Reads the number before pressing delete, as the dialog may close on that press. The fixture
    // has the confirmation off, so no second question follows.
    whenModal<ConnectionDetailsDialog>([&](ConnectionDetailsDialog *dialog) {
        number = dialog->findChild<QLabel *>("connectionNumber")->text();
        dialog->findChild<QPushButton *>("deleteConnection")->click();
    });
    click(g::sourceAnchor({18, 34}) + QPointF(150, 10)); // 10 px from the straight a -> b curve
    EXPECT_EQ(number, "#2");
    ASSERT_EQ(controller->flow().connections.size(), 1);
    EXPECT_EQ(controller->flow().connections.at(0).targetTaskId, c);
    // Deleting through the dialog also has to mark the flow as changed, or the loss of the
    // connection could go unsaved.
    EXPECT_FALSE(controller->flow().saved);
    controller->undo();
    EXPECT_EQ(controller->flow().connections.size(), 2);
}

TEST_F(FlowCanvasTest, WithConfirmationOnCancelKeepsTheConnectionAndTheDialog) {
    AppSettings settings = controller->settings();
    settings.confirmFlowDelete = true;
    controller->setSettings(settings);
    const QString a = add("Open Table", {18, 34});
    const QString b = add("Extract Data", {418, 34});
    controller->connectTasks(a, b);
    // Starts as false and is set by the timer below, so the test also fails if the dialog was
    // destroyed before the timer fired.
    bool dialogStayed = false;
    whenModal<ConnectionDetailsDialog>([&](ConnectionDetailsDialog *dialog) {
        // Set up inside the outer handler and before the delete button is pressed, because that
        // press is what opens the message box.
        whenModal<QMessageBox>([&, dialog](QMessageBox *box) {
            EXPECT_EQ(box->windowTitle(), "Delete Connection");
            EXPECT_EQ(box->text(), "Are you sure you want to delete this connection?");
            for (QAbstractButton *button : box->buttons())
                if (button->text() == "Cancel")
                    button->click();
            // The short delay gives the details dialog time to close if Cancel wrongly dismissed
            // it as well. With the dialog as the timer's context, Qt drops the call if the dialog
            // is destroyed, so the pointer is not used after that. The OK click then ends the
            // dialog and lets the test go on.
            QTimer::singleShot(50, dialog, [&, dialog] {
                dialogStayed = dialog->isVisible();
                dialog->findChild<QPushButton *>("connectionOk")->click();
            });
        });
        dialog->findChild<QPushButton *>("deleteConnection")->click();
    });
    click(g::sourceAnchor({18, 34}) + QPointF(150, 0));
    EXPECT_TRUE(dialogStayed);
    EXPECT_EQ(controller->flow().connections.size(), 1);
}
