#include "../shell/modal_helper.h"
#include "builder/builder_page.h"
#include "macros/macro_store.h"
#include "builder_page_fixture.h"
#include "../busy_engine.h"
#include "runner/command_log_viewer.h"
#include "viewer/unified_table_viewer.h"
#include "viewer/table_viewer_dialogs.h"
#include "builder/menu_bar_widget.h"
#include "builder/project_sidebar.h"
#include "builder/status_bar_widget.h"
#include "builder/task_ribbon_widget.h"
#include "canvas/flow_canvas.h"
#include "canvas/flow_canvas_geometry.h"
#include "canvas/flow_canvas_surface.h"
#include "history/history_manager.h"
#include "model/task/task_type_info.h"
#include "builder/execution_order_dialog.h"
#include "builder/flow_name_dialog.h"
#include "builder/live_data_view_toggle_button.h"
#include "builder/table_properties_dialog.h"
#include "project/objects/table_properties.h"
#include "theme/app_theme.h"
#include "viewer/live_data_view_pane.h"
#include "project/duckdb_manager.h"
#include "project/objects/project_object_ui.h"
#include "project/objects/ai_flow_review_store.h"
#include "project/objects/ai_script_review_store.h"
#include "project_transfer/export_kto_project_dialog.h"
#include "shell/duckdb_project_file_service.h"
#include "support/temp_app_support.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QScreen>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QSplitter>
#include <QStackedWidget>
#include <QTableWidget>
#include <QMessageBox>
#include <QTimer>
#include <QTest>
#include <QPushButton>
#include <QComboBox>
#include <QDrag>
#include <QMimeData>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QToolButton>
#include <QToolTip>

using namespace kto;
using test::waitFor;
using test::whenModal;
using test::whenModalNamed;

namespace {

class BuilderPageTest : public test::BuilderPageFixture {
protected:
    void SetUp() override {
        TempAppSupport::SetUp();
        ASSERT_NO_FATAL_FAILURE(openPage(QSize(1200, 700)));
    }
    QString statusText() { return page->statusBar()->plainText(); }
    QAbstractButton *pill(const QString &prefix) {
        return page->menuBar()->findChild<QAbstractButton *>("pill_" + prefix);
    }
    void createFlow(const QString &name) {
        whenModal<FlowNameDialog>([name](FlowNameDialog *d) {
            d->field()->setText(name);
            d->findChild<QPushButton *>("acceptButton")->click();
        });
        page->runCommand(FrameCommand::newVisualFlow);
    }
    // Picks the entry of the next popup menu by its text (popups are not modal dialogs).
    static void whenPopup(const QString &entry, QStringList *seen = nullptr) {
        auto *timer = new QTimer;
        QObject::connect(timer, &QTimer::timeout, [=] {
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            if (!menu || !menu->isVisible())
                return;
            timer->stop();
            timer->deleteLater();
            for (QAction *action : menu->actions()) {
                if (seen && !action->isSeparator())
                    seen->append(action->text());
            }
            for (QAction *action : menu->actions())
                if (action->text() == entry) {
                    menu->setActiveAction(action);
                    QCoreApplication::postEvent(menu, new QKeyEvent(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier));
                    return;
                }
            menu->close();
        });
        timer->start(10);
    }
    const SidebarItem *sidebarItem(SidebarItemKind kind, const QString &name) {
        for (const SidebarSection &section : page->sidebar()->content().sections)
            for (const SidebarItem &item : section.items)
                if (item.kind == kind && item.name == name)
                    return &item;
        return nullptr;
    }
};

TEST_F(BuilderPageTest, NewFlowThroughItsDialogShowsOnThePageAndInTheSidebar) {
    EXPECT_EQ(page->projectName(), "Sales");
    EXPECT_EQ(statusText(), "Korvel Name: \"Sales\"");
    EXPECT_EQ(pill("Run"), nullptr) << "the blank view has no run toolbar";
    EXPECT_FALSE(page->ribbon()->isVisible());
    createFlow("Monthly close");
    EXPECT_EQ(statusText(), "Korvel Name: \"Sales\"  |  Flow: \"Monthly close\"");
    ASSERT_NE(sidebarItem(SidebarItemKind::flow, "Monthly close"), nullptr);
    EXPECT_TRUE(sidebarItem(SidebarItemKind::flow, "Monthly close")->active);
    ASSERT_NE(pill("Run"), nullptr);
    EXPECT_TRUE(pill("Run")->isEnabled());
    EXPECT_FALSE(pill("Stop")->isEnabled());
    EXPECT_TRUE(page->ribbon()->isVisible());
    EXPECT_EQ(page->ribbon()->tiles().size(), 30);

    page->controller().addTask({.type = "Open Table", .position = {0, 0}, .name = "Sales"});
    auto *save = page->menuBar()->findChild<QAbstractButton *>("quick_Save (unsaved");
    ASSERT_NE(save, nullptr);
    EXPECT_EQ(save->toolTip(), "Save (unsaved changes)");
    auto *workspace = page->findChild<QStackedWidget *>("workspace");
    ASSERT_NE(workspace, nullptr);
    EXPECT_TRUE(workspace->currentWidget()->isAncestorOf(page->findChild<QWidget *>("flowCanvas")))
        << "the flow is on the canvas";
    EXPECT_NE(page->menuBar()->findChild<QAbstractButton *>("undoButton"), nullptr);
    EXPECT_TRUE(page->menuBar()->findChild<QAbstractButton *>("undoButton")->isEnabled());
}

// A tile dragged with the mouse is an undo step at once, though its snapshot waits for the drag to settle:
// Undo lights up and Redo goes out, before the wait and after it.
TEST_F(BuilderPageTest, UndoAndRedoButtonsFollowATaskDraggedOnTheCanvas) {
    createFlow("Monthly close");
    const QString moved = page->controller().addCanvasTask("Sort Data", {18, 34});
    ASSERT_TRUE(page->controller().saveFlow()); // the saved flow is the history's first state
    page->controller().addCanvasTask("Sort Data", {418, 34});
    const auto toolbar = [this](const char *name) { return page->menuBar()->findChild<QAbstractButton *>(name); };
    toolbar("undoButton")->click();
    ASSERT_EQ(page->controller().flow().tasks.size(), 1);
    ASSERT_FALSE(toolbar("undoButton")->isEnabled());
    ASSERT_TRUE(toolbar("redoButton")->isEnabled());

    QWidget *surface = page->findChild<FlowCanvas *>("flowCanvas")->surface();
    const auto mouse = [surface](QEvent::Type type, const QPointF &at) {
        QMouseEvent event(type, at, surface->mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(surface, &event);
    };
    const QPointF grab = flow_geometry::cardBounds({18, 34}).center();
    mouse(QEvent::MouseButtonPress, grab);
    for (int step = 1; step <= 4; ++step)
        mouse(QEvent::MouseMove, grab + QPointF(40, 120) * (step / 4.0));
    mouse(QEvent::MouseButtonRelease, grab + QPointF(40, 120));
    ASSERT_NE(page->controller().flow().task(moved)->position, QPointF(18, 34));
    EXPECT_TRUE(toolbar("undoButton")->isEnabled());
    EXPECT_FALSE(toolbar("redoButton")->isEnabled()) << "the move ended the redo states";
    // The snapshot settles once the debounce has passed; a loaded machine may fire its timer late.
    ASSERT_TRUE(waitFor([&] { return !page->controller().history().hasPendingSnapshot(); },
                        HistoryManager::kDebounceMilliseconds + 5000));
    EXPECT_TRUE(toolbar("undoButton")->isEnabled());
    EXPECT_FALSE(toolbar("redoButton")->isEnabled());

    toolbar("undoButton")->click();
    EXPECT_EQ(page->controller().flow().task(moved)->position, QPointF(18, 34));
    EXPECT_FALSE(toolbar("undoButton")->isEnabled());
    EXPECT_TRUE(toolbar("redoButton")->isEnabled());
}

// The builder's keys reach it wherever its window has the keyboard: right after a task deleted through its question
// and after a task editor closed, without a click on the canvas first. An undo gives back the deleted task and leaves
// the completed state of the task it did not touch.
TEST_F(BuilderPageTest, UndoRedoAndSaveKeysWorkAfterTheDeleteQuestionAndAfterATaskEditor) {
    createFlow("Monthly close");
    BuilderController &c = page->controller();
    const QString kept = c.addCanvasTask("Sort Data", {18, 34});
    const QString deleted = c.addCanvasTask("Sort Data", {418, 34});
    ASSERT_TRUE(c.saveFlow());
    for (const QString &id : {kept, deleted})
        const_cast<RaruzazizTask *>(c.flow().task(id))->status = TaskStatus::completed;
    page->window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(page->window()));
    // Keys go where the window system sends them: to the window that has the keyboard, once one has it again.
    const auto press = [](Qt::Key key) {
        QTest::qWaitFor([] { return QGuiApplication::focusWindow() != nullptr; }, 2000);
        QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : QApplication::activeWindow();
        ASSERT_NE(target, nullptr) << "no window has the keyboard";
        QTest::keyClick(target, key, Qt::ControlModifier);
    };

    QWidget *surface = page->findChild<FlowCanvas *>("flowCanvas")->surface();
    const QPoint tile = flow_geometry::cardBounds({418, 34}).center().toPoint();
    QTest::mouseClick(surface, Qt::LeftButton, Qt::ShiftModifier, tile); // a plain click opens the editor
    ASSERT_EQ(c.workspace().selectedTaskIds, QSet<QString>{deleted});
    test::ModalWatchdog watchdog;
    whenModalNamed<QMessageBox>("flowDeleteConfirm",
                                [](QMessageBox *box) { box->findChild<QPushButton *>("confirmDelete")->click(); });
    QTest::keyClick(surface, Qt::Key_Delete);
    ASSERT_EQ(c.flow().task(deleted), nullptr);

    press(Qt::Key_Z);
    ASSERT_NE(c.flow().task(deleted), nullptr) << "Ctrl+Z after the question";
    EXPECT_EQ(c.flow().task(kept)->status, TaskStatus::completed) << "the undo left the other task as it was";
    press(Qt::Key_Y);
    EXPECT_EQ(c.flow().task(deleted), nullptr) << "Ctrl+Y";

    whenModal<QDialog>([](QDialog *editor) { editor->findChild<QPushButton *>("taskEditorCancel")->click(); });
    QTest::mouseClick(surface, Qt::LeftButton, {}, flow_geometry::cardBounds({18, 34}).center().toPoint());
    ASSERT_FALSE(watchdog.fired());
    ASSERT_FALSE(c.flow().saved);
    press(Qt::Key_S);
    EXPECT_TRUE(c.flow().saved) << "Ctrl+S after the editor closed";
}

// An export whose path names no folder fails when it runs, so its tile carries the Needs attention mark at once, and
// pointing at the tile says that the folder is what is missing: for Export Data and Export to PNG alike. A relative
// folder is the project's, where the run writes: such a tile carries no mark.
TEST_F(BuilderPageTest, AnExportWithoutAFolderIsMarkedAndSaysTheFolderIsMissing) {
    createFlow("Monthly close");
    BuilderController &c = page->controller();
    const QString source = c.addTask({.type = "Open Table", .position = {18, 34}, .name = "Sales"});
    // Fields to export, so that the folder is all an export may lack.
    c.editTask(source, [](RaruzazizTask &task) { task.setOutputFields({AclField("Region", "Character", 1, 5)}); });
    const QString note = "Needs attention: choose the folder to export to (the path names no folder).";
    const struct {
        const char *type;
        const char *path;
        QPointF at;
        bool marked;
    } cases[] = {{"Export to PNG", "chart.png", {418, 34}, true},
                 {"Export Data", "CSV|out.csv", {418, 234}, true},
                 {"Export Data", "CSV|data/x.csv", {818, 34}, false},
                 {"Export Data", "excel|data\\x.xlsx", {818, 234}, false}};
    QWidget *surface = page->findChild<FlowCanvas *>("flowCanvas")->surface();
    for (const auto &e : cases) {
        const QString id = c.addTask({.type = e.type, .position = e.at, .inputData = e.path});
        c.connectTasks(source, id);
        EXPECT_EQ(c.flow().task(id)->fieldPropagationStatus == kFieldFlowNeedsAttention, e.marked) << e.path;
        const QPoint tile = flow_geometry::cardBounds(e.at).center().toPoint();
        QHelpEvent help(QEvent::ToolTip, tile, surface->mapToGlobal(tile));
        QApplication::sendEvent(surface, &help);
        EXPECT_EQ(QToolTip::isVisible() && QToolTip::text() == note, e.marked)
            << e.path << ": " << QToolTip::text().toStdString();
        QToolTip::hideText();
        ASSERT_TRUE(waitFor([] { return !QToolTip::isVisible(); }));
    }
}

// The scheduler and the table viewer open over the workspace: the ribbon's tiles and their labels stay in view.
TEST_F(BuilderPageTest, TheSchedulerAndTheTableViewerLeaveTheRibbonInView) {
    createFlow("Monthly close");
    manager.execute("CREATE TABLE orders AS SELECT 1 AS id");
    ASSERT_TRUE(page->ribbon()->isVisible());
    const int ribbonBottom = page->ribbon()->mapToGlobal(QPoint(0, page->ribbon()->height())).y();
    QMap<QString, int> tops;
    const auto topOf = [&tops](const QString &which) {
        whenModal<QDialog>([&tops, which](QDialog *dialog) {
            tops[which] = dialog->frameGeometry().top();
            dialog->reject();
        });
    };
    test::ModalWatchdog watchdog;
    topOf("scheduler");
    page->runCommand(FrameCommand::scheduler);
    topOf("table viewer");
    showTableViewerDialog(page.get(), manager, "orders", {}, {});
    ASSERT_FALSE(watchdog.fired());
    ASSERT_EQ(tops.size(), 2);
    for (auto it = tops.cbegin(); it != tops.cend(); ++it)
        EXPECT_GE(it.value(), ribbonBottom) << it.key().toStdString();
}

TEST_F(BuilderPageTest, TheUnsavedChangesQuestionAndItsCancel) {
    createFlow("Monthly close");
    page->controller().addTask({.type = "Open Table", .position = {0, 0}, .name = "Sales"});
    QString title, text;
    QStringList buttons;
    whenModal<QMessageBox>([&](QMessageBox *box) {
        title = box->windowTitle();
        text = box->text();
        for (QAbstractButton *each : box->findChild<QDialogButtonBox *>()->buttons())
            buttons.append(each->text());
        for (QAbstractButton *each : box->buttons())
            if (each->text() == "Cancel")
                each->click();
    });
    page->runCommand(FrameCommand::newVisualFlow);
    EXPECT_EQ(title, "Unsaved Changes");
    EXPECT_EQ(text, "You have unsaved changes to your flow \"Monthly close\". Do you want to save before switching?");
    EXPECT_EQ(QSet<QString>(buttons.begin(), buttons.end()), (QSet<QString>{"Cancel", "Don't Save", "Save"}));
    EXPECT_EQ(page->controller().flow().tasks.size(), 1);
    EXPECT_EQ(page->controller().flow().flowName, "Monthly close");
}

// The macro editor keeps its canvas in the project's macro store: Save Macro in the File menu, the quick
// Save Macro button and Save in the unsaved-changes question each write the open macro's row.
TEST_F(BuilderPageTest, SaveMacroStoresTheOpenMacroFromTheMenuTheQuickButtonAndTheQuestion) {
    // A stored flow that is a macro document: Don't Save on the canvas reads it back into the macro editor.
    manager.execute("INSERT INTO kto_meta.flows (flow_id, name, flow_json, created_at, updated_at) VALUES "
                    "('m1', 'Regional', ?, now(), now())",
                    {R"({"isMacro":true,"tasks":[{"id":"1","type":"Open Table","name":"Task001","inputData":"Sales",
                        "position":{"x":10,"y":10}}],"connections":[]})"});
    page->controller().reloadMetadata();
    ASSERT_TRUE(page->controller().loadFlowFromQuindle(QString("m1")));
    page->controller().addTask({.type = "Sort Data", .position = {300, 300}, .name = "Dropped"});
    whenModal<QMessageBox>([](QMessageBox *box) {
        for (QAbstractButton *each : box->buttons())
            if (each->text() == "Don't Save")
                each->click();
    });
    page->controller().checkUnsavedChangesBeforeSwitch();
    QApplication::processEvents();
    ASSERT_EQ(page->controller().workspace().viewMode, UiViewMode::macroEdit);
    const auto storedTasks = [this]() -> qsizetype {
        const ResultRows rows = manager.query("SELECT flow_json FROM kto_meta.macros");
        if (rows.size() != 1)
            return -int(rows.size());
        return qsizetype(Json::parse(rows.first().values().value(0).toString().toStdString())["tasks"].size());
    };
    const auto addTask = [this](int y) {
        page->controller().addTask(
            {.type = "Sort Data", .position = {300, double(y)}, .name = "S" + QString::number(y)});
        QApplication::processEvents();
        EXPECT_FALSE(page->controller().flow().saved);
    };
    addTask(0);
    QMenu *file = page->menuBar()->menu("File");
    ASSERT_NE(file, nullptr);
    QAction *saveMacro = nullptr;
    for (QAction *action : file->actions())
        if (action->text() == "Save Macro")
            saveMacro = action;
    ASSERT_NE(saveMacro, nullptr);
    saveMacro->trigger();
    ASSERT_TRUE(waitFor([&] { return page->controller().flow().saved; }));
    EXPECT_EQ(storedTasks(), 2);

    addTask(100);
    auto *quick = page->menuBar()->findChild<QAbstractButton *>("quick_Save Macro");
    ASSERT_NE(quick, nullptr);
    const QPointF centre = QRectF(quick->rect()).center();
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent click(type, centre, quick->mapToGlobal(centre), Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(quick, &click);
    }
    ASSERT_TRUE(waitFor([&] { return page->controller().flow().saved; }));
    EXPECT_EQ(storedTasks(), 3);

    // Rename in the sidebar's menu renames the open macro too.
    const SidebarItem *item = sidebarItem(SidebarItemKind::macro, "Regional");
    ASSERT_NE(item, nullptr);
    whenPopup("Rename");
    whenModal<FlowNameDialog>([](FlowNameDialog *d) {
        d->field()->setText("Renamed");
        d->findChild<QPushButton *>("acceptButton")->click();
    });
    page->showSidebarContextMenu(*item, page->mapToGlobal(QPoint(40, 120)));
    ASSERT_TRUE(waitFor([&] { return sidebarItem(SidebarItemKind::macro, "Renamed") != nullptr; }, 8000));
    addTask(200);
    QString question;
    whenModal<QMessageBox>([&](QMessageBox *box) {
        question = box->text();
        for (QAbstractButton *each : box->buttons())
            if (each->text() == "Save")
                each->click();
    });
    page->controller().closeCurrentViewToBlank();
    EXPECT_EQ(question, "You have unsaved changes to your macro \"Renamed\". Do you want to save before switching?");
    EXPECT_EQ(page->controller().workspace().viewMode, UiViewMode::blank) << "the switch went on after the save";
    EXPECT_EQ(storedTasks(), 4);
    EXPECT_EQ(manager.query("SELECT name FROM kto_meta.macros").first().values().value(0).toString(), "Renamed");
}

TEST_F(BuilderPageTest, TheNameDialogRefusesABlankName) {
    FlowNameDialog dialog({"Save Workflow As", "Enter a name for the workflow:", "Workflow Name", "Old", {}}, "Save");
    EXPECT_EQ(dialog.windowTitle(), "Save Workflow As");
    EXPECT_EQ(dialog.field()->text(), "Old");
    dialog.show();
    dialog.field()->setText("   ");
    dialog.findChild<QPushButton *>("acceptButton")->click();
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    dialog.field()->setText("  New name ");
    QMetaObject::invokeMethod(dialog.field(), "returnPressed");
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.name(), "New name");
}

TEST_F(BuilderPageTest, TheTaskExecutionOrderDialogNumbersItsRows) {
    ExecutionOrderDialog dialog(
        {{1, "Sales", "Open Table - Sales", 0xFF1E88E5u}, {2, "Big", "Extract Data", 0xFF43A047u}}, page.get());
    EXPECT_EQ(dialog.windowTitle(), "Task Execution Order");
    EXPECT_EQ(dialog.width(), 400);
    EXPECT_EQ(dialog.findChildren<QWidget *>("executionOrderRow").size(), 2);
    QStringList texts;
    for (QLabel *label : dialog.findChildren<QLabel *>())
        texts.append(label->text());
    EXPECT_TRUE(texts.contains("The workflow is valid! Tasks will be executed in the following order:"));
    EXPECT_TRUE(texts.contains("Open Table - Sales"));
    EXPECT_LE(dialog.maximumHeight(), int(page->height() * 0.7) + 1);
}

} // namespace

namespace {

TEST_F(BuilderPageTest, TheTableViewHoldsOneGridThatFollowsTheOpenTable) {
    manager.execute("CREATE TABLE orders AS SELECT 1 AS id");
    manager.execute("CREATE TABLE returns AS SELECT 2 AS id");
    page->controller().reloadTables();
    page->activateSidebarItem(*sidebarItem(SidebarItemKind::table, "orders"));
    auto *grid = page->findChild<UnifiedTableViewer *>();
    ASSERT_NE(grid, nullptr);
    EXPECT_TRUE(grid->isVisibleTo(page.get()));
    EXPECT_EQ(grid->tableName(), "orders");
    grid->applyQuickSort("id", false);
    page->activateSidebarItem(*sidebarItem(SidebarItemKind::table, "returns"));
    EXPECT_EQ(page->findChildren<UnifiedTableViewer *>().size(), 1) << "one grid follows the open table";
    EXPECT_EQ(grid->tableName(), "returns");
    EXPECT_TRUE(grid->state().hasQuickSort()) << "the next table has the sorted column too";
}

TEST_F(BuilderPageTest, TheLogViewHoldsTheCommandLog) {
    page->controller().viewLogData(QStringLiteral("Command Log"));
    auto *log = page->findChild<CommandLogViewer *>();
    ASSERT_NE(log, nullptr);
    EXPECT_TRUE(log->isVisibleTo(page.get()));
    EXPECT_EQ(log->projectPath(), page->controller().session().ktoProjectPath);
}

TEST_F(BuilderPageTest, TheTableMenuDeletesAfterItsQuestionAndTheViewReturnsToBlank) {
    manager.execute("CREATE TABLE orders AS SELECT 1 AS id");
    page->controller().reloadTables();
    const SidebarItem *orders = sidebarItem(SidebarItemKind::table, "orders");
    ASSERT_NE(orders, nullptr);
    page->activateSidebarItem(*orders);
    EXPECT_EQ(statusText(), "Korvel Name: \"Sales\"  |  Table: \"orders\"");

    QStringList entries;
    QString question;
    test::ModalWatchdog watchdog; // a question the watch below missed fails the test instead of hanging it
    whenPopup("Delete", &entries);
    whenModal<QMessageBox>(
        [&](QMessageBox *box) {
            question = box->windowTitle() + ": " + box->text();
            EXPECT_EQ(box->defaultButton()->text(), "Cancel") << "Enter never deletes";
            for (QAbstractButton *each : box->buttons())
                if (each->text() == "Delete")
                    each->click();
        },
        8000);
    page->showSidebarContextMenu(*sidebarItem(SidebarItemKind::table, "orders"), page->mapToGlobal(QPoint(40, 120)));
    ASSERT_TRUE(waitFor([&] { return !page->controller().session().ktoTableNames.contains("orders"); }, 8000));
    EXPECT_EQ(entries, (QStringList{"View Data", "Rename", "Duplicate", "Properties", "Delete"}));
    EXPECT_TRUE(question.startsWith("Delete")) << question.toStdString();
    EXPECT_EQ(page->controller().workspace().viewMode, UiViewMode::blank);
}

// Deleting the open flow leaves nothing of it behind for the next flow to inherit, and Ctrl+S from the
// blank view that follows stores no empty flow.
TEST_F(BuilderPageTest, DeletingTheOpenFlowForgetsItAllAndCtrlSThenSavesNothing) {
    createFlow("Monthly close");
    BuilderController &c = page->controller();
    const QString first = c.addTask({.type = "Open Table", .position = {0, 0}});
    c.addTask({.type = "Open Table", .position = {0, 120}});
    c.setFlowGroups(
        Json::parse(R"([{"id":"grp_1","name":"Loop","memberTaskIds":[")" + first.toStdString() + R"("]}])"));
    c.toggleLiveDataView();
    ASSERT_TRUE(c.saveFlow());
    ASSERT_TRUE(c.flow().liveDataView.enabled());
    ASSERT_GT(c.flow().taskCounter, 1);

    test::ModalWatchdog watchdog;
    whenPopup("Delete");
    whenModal<QMessageBox>(
        [](QMessageBox *box) {
            for (QAbstractButton *each : box->buttons())
                if (each->text() == "Delete")
                    each->click();
        },
        8000);
    page->showSidebarContextMenu(*sidebarItem(SidebarItemKind::flow, "Monthly close"),
                                 page->mapToGlobal(QPoint(40, 120)));
    ASSERT_TRUE(waitFor([&] { return !c.flow().flowId; }, 8000));
    EXPECT_EQ(c.workspace().viewMode, UiViewMode::blank);
    EXPECT_TRUE(c.flow().tasks.isEmpty());
    EXPECT_TRUE(c.flowGroups().isEmpty());
    EXPECT_FALSE(c.flow().liveDataView.enabled());
    EXPECT_EQ(c.flow().taskCounter, 1);

    QStringList shown;
    QObject::connect(&c, &BuilderController::notice, [&](const QString &text, NoticeTone, int) { shown << text; });
    page->window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(page->window()));
    QTest::keyClick(page->window(), Qt::Key_S, Qt::ControlModifier);
    QCoreApplication::processEvents();
    EXPECT_EQ(manager.query("SELECT count(*) AS n FROM kto_meta.flows").first().value("n").toInt(), 0);
    EXPECT_EQ(shown, QStringList{"Nothing to save here. Open or create a flow first."});
}

TEST_F(BuilderPageTest, MenusFollowTheViewAndCommandsOfMissingPartsSaySo) {
    createFlow("Monthly close");
    QMenu *file = page->menuBar()->menu("File");
    ASSERT_NE(file, nullptr);
    QStringList labels;
    for (QAction *action : file->actions())
        if (!action->isSeparator())
            labels << action->text();
    EXPECT_EQ(labels.mid(0, 6), (QStringList{"New", "Import from another Korvel project", "Import from Alteryx project",
                                             "Export Project...", "Save Flow", "Save Flow As..."}));
    ASSERT_NE(page->menuBar()->menu("Edit"), nullptr);
    // Export Project is built: it lists the open project's items in its dialog.
    bool exportShown = false;
    whenModal<ExportKtoProjectDialog>([&](ExportKtoProjectDialog *dialog) {
        exportShown = true;
        dialog->done(QDialog::Rejected);
    });
    page->runCommand(FrameCommand::exportProject);
    EXPECT_TRUE(exportShown);
    auto notices = [this] {
        QStringList texts;
        for (QLabel *label : page->findChildren<QLabel *>("kto_notice"))
            texts << label->text();
        return texts;
    };
    page->runCommand(FrameCommand::autoLayout); // built: on an empty flow it says there is nothing to lay out
    EXPECT_TRUE(waitFor([&] { return notices().contains("No tasks to layout. Please add some tasks first."); }))
        << notices().join(" / ").toStdString();
    page->controller().closeCurrentViewToBlank();
    EXPECT_EQ(page->menuBar()->menu("File")->actions().at(1)->text(), "Import from another Korvel project");
    // The import keeps its place with the flow gone, as it had with the flow open.
    EXPECT_EQ(page->menuBar()->menu("File")->actions().at(2)->text(), "Import from Alteryx project");
}

// The chip says what its errors are, and its question names the tasks whose fields need attention and says
// what such an error is.
TEST_F(BuilderPageTest, TheFieldErrorChipOpensItsQuestion) {
    createFlow("Monthly close");
    page->controller().addTask({.type = "Sort Data", .position = {0, 0}, .name = "Sorted"});
    auto *chip = page->statusBar()->findChild<QAbstractButton *>("fieldErrorChip");
    ASSERT_NE(chip, nullptr);
    EXPECT_EQ(chip->text(), "1 Field Error");
    // Resting on it says what the error is before any click.
    EXPECT_TRUE(chip->toolTip().startsWith("<p>1 task whose fields need attention (1 Sort Data): their field lists "
                                           "do not agree with what flows into them"))
        << chip->toolTip().toStdString();
    // Pictured in both themes as it shows over the status bar, where the screenshots are asked for.
    if (const QString outDir = qEnvironmentVariable("KTO_SCREENSHOT_DIR"); !outDir.isEmpty()) {
        auto &app = *qobject_cast<QApplication *>(QCoreApplication::instance());
        for (const AppTheme *theme : {&AppTheme::lightTheme(), &AppTheme::darkTheme()}) {
            AppTheme::apply(app, *theme);
            QToolTip::showText(chip->mapToGlobal(QPoint(4, 4)), chip->toolTip(), chip);
            const auto tip = [] {
                for (QWidget *top : QApplication::topLevelWidgets())
                    if (top->inherits("QTipLabel") && top->isVisible())
                        return top;
                return static_cast<QWidget *>(nullptr);
            };
            if (waitFor([&] { return tip() != nullptr; }))
                tip()->grab().toImage().save(QDir(outDir).filePath("field_error_chip_tip_" + theme->name + ".png"));
            page->window()->grab().toImage().save(QDir(outDir).filePath("field_error_chip_" + theme->name + ".png"));
            QToolTip::hideText();
        }
        AppTheme::apply(app, AppTheme::lightTheme());
    }
    QString first;
    QStringList tasks;
    bool explained = false;
    whenModal<QDialog>([&](QDialog *dialog) {
        EXPECT_EQ(dialog->windowTitle(), "Clear Field Propagation Errors");
        for (QLabel *label : dialog->findChildren<QLabel *>()) {
            if (label->text().startsWith("This will"))
                first = label->text();
            explained = explained || label->text().startsWith("A field error is a task whose fields do not match");
        }
        for (QLabel *label : dialog->findChildren<QLabel *>("clearFieldErrorsTask"))
            tasks.append(label->text());
        dialog->reject();
    });
    QTest::mouseClick(chip, Qt::LeftButton);
    EXPECT_EQ(first, "This will clear field propagation errors for 1 task.");
    EXPECT_TRUE(explained);
    EXPECT_EQ(tasks, QStringList{"\u2022 Sorted (Sort Data)"});
}

} // namespace

// A refusal that lists many statements fits the screen: the list scrolls inside the box and OK stays in view,
// where the box grew past the screen's edge and only Enter closed it.
TEST_F(BuilderPageTest, ALongRefusalScrollsInsideABoxThatFitsTheScreen) {
    QTemporaryDir outside;
    QStringList statements;
    for (int i = 1; i <= 34; ++i)
        statements << QString("COPY (SELECT %1 AS n) TO '%2';").arg(i).arg(outside.filePath(QString("x%1.csv").arg(i)));
    const QString body = statements.join('\n');
    manager.execute("INSERT INTO kto_meta.sql_scripts (script_id, name, body, created_at, updated_at) "
                    "VALUES ('ai-34', 'Exports', ?, now(), now())",
                    {body});
    AiScriptReviewStore::markFromAnswer(manager, "ai-34", body);
    page->controller().reloadMetadata();
    ResultRow row;
    row.insert("script_id", "ai-34");
    row.insert("name", "Exports");
    page->controller().showScriptEditor(row);
    ASSERT_TRUE(waitFor([&] { return pill("Run") && pill("Run")->isEnabled(); }));

    bool shown = false;
    whenModal<QMessageBox>([&](QMessageBox *box) {
        shown = true;
        EXPECT_EQ(box->windowTitle(), "Script not run");
        EXPECT_EQ(box->text().count("\n- "), 34);
        const QRect screen = box->screen()->availableGeometry();
        EXPECT_TRUE(screen.contains(box->frameGeometry())) << box->frameGeometry().height() << " px high";
        auto *scroll = box->findChild<QScrollArea *>("longMessageScroll");
        ASSERT_NE(scroll, nullptr);
        EXPECT_GT(scroll->verticalScrollBar()->maximum(), 0);
        QAbstractButton *ok = box->button(QMessageBox::Ok);
        ASSERT_NE(ok, nullptr);
        EXPECT_TRUE(screen.contains(QRect(ok->mapToGlobal(QPoint(0, 0)), ok->size())));
        QTest::mouseClick(ok, Qt::LeftButton);
    });
    QTest::mouseClick(pill("Run"), Qt::LeftButton);
    EXPECT_TRUE(waitFor([&] { return shown && !QApplication::activeModalWidget(); }));
    EXPECT_TRUE(QDir(outside.path()).isEmpty());
}

// A proposed flow's refusal is shown before the run counts as started: under it Stop stays grey, and after it
// Run is ready again, where Stop stood red under the refusal of a run that never began.
TEST_F(BuilderPageTest, StopStaysGreyUnderTheRefusalOfAProposedFlow) {
    createFlow("Proposed");
    manager.execute("CREATE TABLE Sales AS SELECT 1 AS n");
    BuilderController &c = page->controller();
    QTemporaryDir outside;
    const QString source = c.addTask({.type = "Open Table",
                                      .position = {18, 34},
                                      .name = "Sales",
                                      .inputData = "Sales",
                                      .outputTableName = "Sales"});
    const QString exportData = outside.filePath("out.csv");
    const QString sink = c.addTask({.type = "Export Data", .position = {418, 34}, .inputData = "CSV|" + exportData});
    c.connectTasks(source, sink);
    ASSERT_TRUE(c.saveFlow());
    ASSERT_TRUE(c.flow().flowId);
    AiFlowReviewStore::markFromAnswer(manager, *c.flow().flowId,
                                      {{source, {.inputData = "Sales"}}, {sink, {.inputData = "CSV|" + exportData}}});

    bool refused = false;
    whenModal<QMessageBox>([&](QMessageBox *box) {
        refused = box->windowTitle() == "Flow not run";
        EXPECT_FALSE(pill("Stop")->isEnabled()) << "Stop is red under the refusal";
        box->accept();
    });
    QTest::mouseClick(pill("Run"), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return refused && !QApplication::activeModalWidget(); }));
    EXPECT_FALSE(c.runState().isRunning());
    EXPECT_TRUE(pill("Run")->isEnabled());
    EXPECT_FALSE(pill("Stop")->isEnabled());
    EXPECT_FALSE(QFileInfo::exists(exportData));
}

// A task left unconfigured at the flow's end keeps its mark once connected, and the run stops at it by name
// instead of turning it green over work it never did.
TEST_F(BuilderPageTest, AnUnconfiguredLastTaskKeepsItsMarkAndStopsTheRunByName) {
    createFlow("Chart flow");
    manager.execute("CREATE TABLE Sales AS SELECT * FROM (VALUES ('North', 5), ('South', 7)) v(Region, Amount)");
    BuilderController &c = page->controller();
    const QString source = c.addTask({.type = "Open Table",
                                      .position = {18, 34},
                                      .name = "Sales",
                                      .inputData = "Sales",
                                      .outputTableName = "Sales"});
    c.editTask(source, [](RaruzazizTask &task) {
        task.setOutputFields({AclField("Region", "Character", 1, 5), AclField("Amount", "Numeric", 6, 3)});
    });
    auto *surface = static_cast<FlowCanvasSurface *>(page->findChild<FlowCanvas *>("flowCanvas")->surface());
    ASSERT_NE(surface, nullptr);
    const auto chipText = [this] {
        auto *chip = page->statusBar()->findChild<QAbstractButton *>("fieldErrorChip");
        return chip && chip->isVisible() ? chip->text() : QString();
    };
    const struct {
        const char *type;
        const char *inputData;
        const char *name;
        const char *configured;
    } cases[] = {{"Visualization", R"({"visualizationName":"Chart","config":{"chartType":"bar"}})", "Chart",
                  R"({"visualizationName":"Chart","config":{"chartType":"bar","categoryField":"Region",)"
                  R"("valueField":"Amount"}})"},
                 {"Define Field", "", "New field", "Doubled|Amount * 2"}};
    for (const auto &e : cases) {
        const QPointF at(418, 34);
        const QString id = c.addTask({.type = e.type, .position = at, .name = e.name, .inputData = e.inputData});
        const QPoint from = surface->widgetPoint(flow_geometry::outputPointRect({18, 34}).center()).toPoint();
        const QPoint to = surface->widgetPoint(flow_geometry::cardBounds(at).center()).toPoint();
        QTest::mousePress(surface, Qt::LeftButton, {}, from);
        for (int i = 1; i <= 4; ++i) {
            QMouseEvent move(QEvent::MouseMove, from + (to - from) * i / 4,
                             surface->mapToGlobal(from + (to - from) * i / 4), Qt::NoButton, Qt::LeftButton,
                             Qt::NoModifier);
            QApplication::sendEvent(surface, &move);
        }
        QTest::mouseRelease(surface, Qt::LeftButton, {}, to);
        ASSERT_EQ(c.flow().connections.size(), 1u) << e.type;
        EXPECT_EQ(c.flow().task(id)->fieldPropagationStatus, kFieldFlowNeedsAttention) << e.type;
        EXPECT_TRUE(waitFor([&] { return chipText() == "1 Field Error"; })) << e.type;

        QTest::mouseClick(pill("Run"), Qt::LeftButton);
        ASSERT_TRUE(waitFor([&] { return !c.runState().isFlowRunning(); }, 30000));
        EXPECT_EQ(c.flow().task(source)->status, TaskStatus::completed) << e.type;
        EXPECT_EQ(c.flow().task(id)->status, TaskStatus::failed) << e.type;
        EXPECT_EQ(c.flow().task(id)->fieldPropagationStatus, kFieldFlowNeedsAttention) << e.type;
        EXPECT_TRUE(waitFor([&] { return chipText() == "1 Field Error"; })) << e.type;
        const ResultRows logged = manager.query("SELECT status FROM kto_meta.command_log WHERE command_text LIKE '%is "
                                                "not configured: %' ORDER BY log_id DESC");
        ASSERT_FALSE(logged.isEmpty()) << e.type;
        EXPECT_EQ(logged.first().values().first().toString(), "error") << e.type;
        EXPECT_TRUE(manager
                        .query("SELECT 1 FROM kto_meta.command_log WHERE status = 'success' AND (command_text LIKE "
                               "'%1 WHERE 1 = 0%' OR command_text LIKE '%Missing field name%')")
                        .isEmpty())
            << e.type;
        // Configured, it loses its mark and runs.
        c.editTask(id, [&](RaruzazizTask &task) { task.inputData = e.configured; });
        EXPECT_EQ(c.flow().task(id)->fieldPropagationStatus, kFieldFlowComplete) << e.type;
        QTest::mouseClick(pill("Run"), Qt::LeftButton);
        ASSERT_TRUE(waitFor([&] { return !c.runState().isFlowRunning(); }, 30000));
        EXPECT_EQ(c.flow().task(id)->status, TaskStatus::completed) << e.type;
        ASSERT_TRUE(c.deleteEditedTask(id));
    }
}

namespace {

// Scheduling a stored flow or script that has no name says what is missing instead of doing nothing.
TEST_F(BuilderPageTest, SchedulingAnItemWithoutANameSaysWhatToSelect) {
    const auto notices = [this] {
        QStringList texts;
        for (QLabel *label : page->findChildren<QLabel *>("kto_notice"))
            texts << label->text();
        return texts;
    };
    for (const auto &[kind, text] :
         std::vector<std::pair<SidebarItemKind, QString>>{{SidebarItemKind::flow, "Select a flow to schedule."},
                                                          {SidebarItemKind::script, "Select a script to schedule."}}) {
        const QString expected = text;
        SidebarItem unnamed;
        unnamed.kind = kind;
        unnamed.quindle = true;
        unnamed.row.insert(kind == SidebarItemKind::flow ? "flow_id" : "script_id", "7");
        unnamed.row.insert("name", "  ");
        whenPopup("Scheduler");
        page->showSidebarContextMenu(unnamed, page->mapToGlobal(QPoint(40, 120)));
        EXPECT_TRUE(waitFor([&] { return notices().contains(expected); })) << notices().join(" / ").toStdString();
    }
}

TEST_F(BuilderPageTest, TheSidebarWidthIsStoredWhenTheResizeEndsAndTheNextPageOpensAtIt) {
    auto *splitter = page->findChild<QSplitter *>("sidebarSplitter");
    ASSERT_NE(splitter, nullptr);
    EXPECT_EQ(splitter->sizes().first(), 180) << "a fresh page starts at 180";
    splitter->setSizes({900, 300}); // beyond the limit, as a drag would push it
    EXPECT_EQ(AppSettings::load().sidebarWidth, 180) << "nothing is written during the drag";
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(splitter->handle(1), &release);
    ASSERT_TRUE(waitFor([] { return AppSettings::load().sidebarWidth != 180; }));
    EXPECT_EQ(AppSettings::load().sidebarWidth, 540);

    // The next page starts at the stored width, kept within the sidebar's range.
    for (const auto &[stored, shown] : std::vector<std::pair<double, int>>{{540, 540}, {260, 260}, {100, 180}}) {
        AppSettings settings = AppSettings::load();
        settings.sidebarWidth = stored;
        BuilderPage next(AppMode::Quindle, manager, service, settings);
        next.resize(1200, 700);
        next.show();
        EXPECT_EQ(next.findChild<QSplitter *>("sidebarSplitter")->sizes().first(), shown) << stored;
    }
}

} // namespace

namespace {

TEST_F(BuilderPageTest, TablePropertiesShowTheTablesSizeAndFields) {
    manager.execute("CREATE TABLE orders AS SELECT 1 AS id, 'a' AS label FROM range(4)");
    page->controller().reloadTables();
    QString title;
    int fieldRows = -1;
    whenPopup("Properties");
    whenModal<QDialog>(
        [&](QDialog *dialog) {
            title = dialog->windowTitle();
            if (auto *grid = dialog->findChild<QTableWidget *>("schemaGrid"))
                fieldRows = grid->rowCount();
            dialog->reject();
        },
        8000);
    page->showSidebarContextMenu(*sidebarItem(SidebarItemKind::table, "orders"), page->mapToGlobal(QPoint(40, 120)));
    ASSERT_TRUE(waitFor([&] { return !title.isEmpty(); }, 8000));
    EXPECT_EQ(title, QString::fromUtf8("Table Properties \u2014 orders"));
    EXPECT_EQ(fieldRows, 2);
}

} // namespace

namespace {

// The window at common desktop widths: every tile of the ribbon lies whole inside the strip, its label
// uncut, with no scrolling; a tile from the far end is then dragged onto the canvas and becomes a task there.
TEST_F(BuilderPageTest, EveryRibbonTileIsInViewAt1600And1280PixelsAndDragsOntoTheCanvas) {
    createFlow("Monthly close");
    TaskRibbonWidget *ribbon = page->ribbon();
    const struct {
        QSize window;
        const char *dropped;
    } cases[] = {{{1600, 1000}, "Visualization"}, {{1280, 800}, "Benford Analysis"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.window.width());
        page->resize(c.window);
        QApplication::processEvents();
        ASSERT_EQ(page->width(), c.window.width());
        EXPECT_EQ(ribbon->horizontalScrollBar()->maximum(), 0);
        const QList<QWidget *> tiles = ribbon->findChildren<QWidget *>("ribbonTile");
        ASSERT_EQ(tiles.size(), 30);
        QWidget *dragged = nullptr;
        for (QWidget *tile : tiles) {
            const QString name = tile->property("taskName").toString();
            const QRect shown(tile->mapTo(ribbon->viewport(), QPoint()), tile->size());
            EXPECT_TRUE(ribbon->viewport()->rect().contains(shown)) << name.toStdString();
            // Nothing lies over the tile where the user takes it.
            EXPECT_EQ(page->childAt(tile->mapTo(page.get(), tile->rect().center())), tile) << name.toStdString();
            const QString label = TaskTypeInfo::ribbonLabelFor(name);
            EXPECT_LE(QFontMetrics(tile->font()).horizontalAdvance(label), tile->width()) << name.toStdString();
            if (name == c.dropped)
                dragged = tile;
        }
        ASSERT_NE(dragged, nullptr);

        // The offscreen platform ends a drag at once: the drag's data is dropped where the user lets go.
        const QPoint from = dragged->rect().center();
        QTest::mousePress(dragged, Qt::LeftButton, {}, from);
        QMouseEvent move(QEvent::MouseMove, from + QPoint(20, 20), dragged->mapToGlobal(from + QPoint(20, 20)),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(dragged, &move);
        auto *drag = dragged->findChild<QDrag *>();
        ASSERT_NE(drag, nullptr) << "the tile started a drag";
        QTest::mouseRelease(dragged, Qt::LeftButton, {}, from + QPoint(20, 20));
        QWidget *surface = page->findChild<FlowCanvas *>()->surface();
        const QPoint at(300, 200);
        const qsizetype before = page->controller().flow().tasks.size();
        QDragEnterEvent enter(at, Qt::CopyAction, drag->mimeData(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(surface, &enter);
        QDragMoveEvent over(at, Qt::CopyAction, drag->mimeData(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(surface, &over);
        QDropEvent drop(QPointF(at), Qt::CopyAction, drag->mimeData(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(surface, &drop);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ASSERT_EQ(page->controller().flow().tasks.size(), before + 1);
        EXPECT_EQ(page->controller().flow().tasks.last().type, c.dropped);
    }
}

TEST_F(BuilderPageTest, TheLiveDataSwitchSitsAfterTheRibbonAndTurnsThePaneOnAndOff) {
    LiveDataViewToggleButton *toggle = page->liveDataToggle();
    EXPECT_FALSE(toggle->isVisible()) << "only the canvas views have the ribbon row";
    createFlow("Monthly close");
    ASSERT_TRUE(toggle->isVisible());
    EXPECT_GE(toggle->mapTo(page.get(), QPoint()).x(),
              page->ribbon()->mapTo(page.get(), QPoint(page->ribbon()->width(), 0)).x() + 8)
        << "right of the tiles, 8 px apart";
    const struct {
        bool on;
        const char *text;
        const char *tooltip;
    } states[] = {{true, "Live Data On", "Live Data View: On (click to turn off)"},
                  {false, "Live Data Off", "Live Data View: Off (click to turn on)"}};
    EXPECT_EQ(toggle->text(), "Live Data Off");
    for (const auto &state : states) {
        toggle->click();
        EXPECT_EQ(page->controller().flow().liveDataView.enabled(), state.on);
        EXPECT_EQ(toggle->text(), state.text);
        EXPECT_EQ(toggle->toolTip(), state.tooltip);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(page->findChild<LiveDataViewPane *>() != nullptr, state.on);
    }
    // The stored flow keeps the setting.
    toggle->click();
    const ResultRows stored = manager.query("SELECT flow_json FROM kto_meta.flows");
    ASSERT_EQ(stored.size(), 1);
    EXPECT_TRUE(stored.first().value("flow_json").toString().contains("\"enabled\":true"));
}

// A change of theme mid-session reaches every frame panel and the regions' baked-in colours.
TEST_F(BuilderPageTest, ThePanelsFollowAThemeChange) {
    auto &app = *qobject_cast<QApplication *>(QCoreApplication::instance());
    createFlow("Monthly close");
    const auto projectLabel = [&] {
        for (QLabel *label : page->statusBar()->findChildren<QLabel *>())
            if (label->text().contains("Korvel Name"))
                return label->text();
        return QString();
    };
    for (const AppTheme *theme : {&AppTheme::darkTheme(), &AppTheme::calmTheme(), &AppTheme::lightTheme()}) {
        AppTheme::apply(app, *theme);
        const QColor panel = theme->scheme.dark ? theme->scheme.surfaceVariant : theme->scheme.surface;
        for (const char *name : {"menuBarPanel", "sidebarPanel", "ribbonPanel", "workspacePanel", "statusBarPanel"}) {
            auto *frame = page->findChild<QFrame *>(name);
            ASSERT_NE(frame, nullptr) << name;
            EXPECT_TRUE(frame->styleSheet().contains(cssColor(panel))) << theme->name.toStdString() << " " << name;
        }
        EXPECT_TRUE(page->styleSheet().contains(cssColor(theme->scheme.background))) << theme->name.toStdString();
        const QColor project = theme->scheme.dark ? theme->scheme.onSurface : QColor(Qt::black);
        EXPECT_TRUE(projectLabel().contains(cssColor(project)))
            << theme->name.toStdString() << projectLabel().toStdString();
    }
}

// A task dragged over the canvas changes only positions: the regions that do not show them stay built.
TEST_F(BuilderPageTest, MovingATaskRebuildsNoFrameRegion) {
    createFlow("Monthly close");
    const QString id = page->controller().addTask({.type = "Open Table", .position = {0, 0}, .name = "Sales"});
    const auto regions = [&] {
        return QList<QObject *>{
            page->menuBar()->findChild<QToolButton *>("menu_File"), page->statusBar()->findChild<QLabel *>(),
            page->ribbon()->findChild<QWidget *>("ribbonTile"), page->sidebar()->findChild<QWidget *>("sectionHeader")};
    };
    const QList<QObject *> before = regions();
    ASSERT_FALSE(before.contains(nullptr));
    for (int step = 1; step <= 5; ++step)
        page->controller().moveTasksDuringDrag({{id, QPointF(10 * step, 5 * step)}});
    EXPECT_EQ(regions(), before);
    // A change the menu bar shows (the flow saved) rebuilds it.
    ASSERT_TRUE(page->controller().saveFlow());
    EXPECT_NE(page->menuBar()->findChild<QToolButton *>("menu_File"), before.first());
}

} // namespace

namespace {

// The schema editor: one field renamed and a text column read as dates, saved into the table.
TEST_F(BuilderPageTest, TablePropertiesRenameAFieldAndReadTextAsDates) {
    manager.execute("CREATE TABLE orders AS SELECT 1 AS id, '2024-01-31' AS booked FROM range(3)");
    page->controller().reloadTables();
    TablePropertiesDialog dialog(TableProperties::load(manager, path, "orders"), {}, manager, path, page.get());
    auto *save = dialog.findChild<QPushButton *>("saveSchema");
    ASSERT_NE(save, nullptr);
    EXPECT_FALSE(save->isEnabled()) << "nothing to save yet";

    const QStringList others{"id"};
    const struct {
        QString name;
        QString error;
    } refused[] = {{"  ", "Enter a valid field name (no empty name or double quotes)."},
                   {"a\"b", "Enter a valid field name (no empty name or double quotes)."},
                   {" id ", "Another field already uses the name \"id\"."}};
    for (const auto &c : refused) {
        EditColumnDialog edit(
            dialog.columns().at(1), others, [] { return QStringList{"2024-01-31"}; }, &dialog);
        edit.nameField()->setText(c.name);
        edit.findChild<QPushButton *>("acceptButton")->click();
        EXPECT_EQ(edit.QDialog::result(), QDialog::Rejected) << c.name.toStdString();
        EXPECT_EQ(edit.errorText(), c.error) << c.name.toStdString();
    }

    EditColumnDialog edit(
        dialog.columns().at(1), others,
        [] {
            return QStringList{"2024-01-31", "2023-12-01"};
        },
        &dialog);
    EXPECT_TRUE(edit.dateFormatList()->isHidden()) << "a text column read as text has no format";
    edit.nameField()->setText(" booked_on ");
    edit.typeList()->setCurrentIndex(2); // Date
    emit edit.typeList()->activated(2);
    ASSERT_TRUE(waitFor([&] { return !edit.readingSamples(); }));
    EXPECT_FALSE(edit.dateFormatList()->isHidden());
    EXPECT_EQ(edit.dateFormatList()->currentText(), label(TextDateFormat::isoYmd)) << "guessed from the samples";
    edit.findChild<QPushButton *>("acceptButton")->click();
    ASSERT_EQ(edit.QDialog::result(), QDialog::Accepted);
    dialog.setColumn(1, edit.column());
    EXPECT_TRUE(save->isEnabled());

    // Text read as dates may lose values: the save asks first.
    QStringList asked;
    whenModalNamed<QDialog>("confirmTypeChanges", [&](QDialog *confirm) {
        for (QLabel *label : confirm->findChildren<QLabel *>())
            asked << label->text();
        for (QPushButton *button : confirm->findChildren<QPushButton *>())
            if (button->text() == "Apply")
                button->click();
    });
    std::optional<bool> rebuilt;
    QObject::connect(&dialog, &TablePropertiesDialog::schemaSaved, [&](bool ok) { rebuilt = ok; });
    save->click();
    ASSERT_TRUE(waitFor([&] { return rebuilt.has_value(); }));
    ASSERT_TRUE(*rebuilt);
    EXPECT_EQ(asked.value(0), "Some type conversions may change or clear data:");
    EXPECT_EQ(asked.value(asked.size() - 1), "Apply these changes anyway?");
    const ResultRows described = manager.query("DESCRIBE orders");
    ASSERT_EQ(described.size(), 2);
    EXPECT_EQ(described.at(1).value("column_name").toString(), "booked_on");
    EXPECT_EQ(described.at(1).value("column_type").toString(), "DATE");
    EXPECT_FALSE(dialog.columns().at(1).isDirty());
    EXPECT_FALSE(save->isEnabled()) << "the saved table is the new baseline";
}

// Reading the samples and rebuilding the table wait for the engine off the UI thread: a busy engine
// leaves the window answering, the save shows it is under way, and it completes once the engine is free.
TEST_F(BuilderPageTest, TablePropertiesSaveWaitsForABusyEngineWithoutFreezingTheWindow) {
    manager.execute("CREATE TABLE orders AS SELECT 1 AS id, '2024-01-31' AS booked FROM range(3)");
    TablePropertiesDialog dialog(TableProperties::load(manager, path, "orders"), {}, manager, path, page.get());
    dialog.show();
    TableSchemaColumnEdit column = dialog.columns().at(1);
    column.name = "booked_on";
    column.type = EditableColumnType::date; // its format comes from the samples
    dialog.setColumn(1, column);
    auto *save = dialog.findChild<QPushButton *>("saveSchema");
    std::optional<bool> rebuilt;
    QObject::connect(&dialog, &TablePropertiesDialog::schemaSaved, [&](bool ok) { rebuilt = ok; });
    whenModalNamed<QDialog>("confirmTypeChanges", [&](QDialog *confirm) {
        for (QPushButton *button : confirm->findChildren<QPushButton *>())
            if (button->text() == "Apply")
                button->click();
    });
    {
        test::BusyEngine busy(manager);
        test::UiHeartbeat heartbeat;
        save->click();
        waitFor([] { return false; }, 300);
        EXPECT_LT(heartbeat.longestGapMs(), test::kAnsweringGapMs);
        EXPECT_TRUE(dialog.saving());
        EXPECT_FALSE(save->isEnabled());
        EXPECT_EQ(save->text(), "Saving\u2026");
        for (QPushButton *button : dialog.findChildren<QPushButton *>())
            if (button->text() == "Close" || button->objectName() == "editField")
                EXPECT_FALSE(button->isEnabled()) << button->text().toStdString();
        EXPECT_FALSE(rebuilt.has_value());
    }
    ASSERT_TRUE(waitFor([&] { return rebuilt.has_value(); }));
    EXPECT_TRUE(*rebuilt);
    EXPECT_EQ(save->text(), "Save");
    const ResultRows described = manager.query("DESCRIBE orders");
    EXPECT_EQ(described.at(1).value("column_name").toString(), "booked_on");
    EXPECT_EQ(described.at(1).value("column_type").toString(), "DATE");
}

} // namespace
