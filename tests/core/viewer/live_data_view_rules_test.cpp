/*
 * Checks the rules for which table is shown for a task, which notice appears when there is none,
 * and how the live data pane shares its height with the canvas. Most tests run small lists of
 * cases through functions that need only the task, the mode and a few flags. The modes differ: in
 * the ACL mode a detection function passed in by the caller can supply the table name. The last
 * test opens a project database, because its answer depends on which flow is recorded as the maker
 * of a table.
 */
#include "viewer/live_data_view_rules.h"

#include "core/model/task_fixtures.h"
#include "viewer/task_data_viewer_handler.h"
#include "project/duckdb_manager.h"
#include "project/quindle_schema_initializer.h"
#include "project/table_metadata_registry.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kto;
using kto::test::makeTask;

namespace {

// Every task gets the id "1", which comes back in the view keys expected further down.
RaruzazizTask task(const QString &type, const QString &name = {}, const QString &output = {}, const QString &input = {},
                   const QString &exportFile = {}) {
    RaruzazizTask t = makeTask("1", type, {}, input);
    t.name = name;
    t.outputTableName = output;
    t.exportFilename = exportFile;
    return t;
}

TEST(TaskDataViewerHandler, OutputTablesFollowTheTaskType) {
    struct Case {
        RaruzazizTask task;
        std::optional<QString> quindle;
        std::optional<QString> acl;
    };
    // The Quindle name comes first, then the ACL name. An export takes its file name without the
    // last extension in Quindle, so out.final.csv gives out.final and .csv leaves nothing, while
    // the ACL mode uses the task name. Open Table prefers its input to its output name and never
    // falls back to the task name.
    const Case cases[] = {
        {task("Count", "Task003"), "Task003", "Task003"},
        {task("Extract Data", "Task004", "big_ones"), "big_ones", "big_ones"},
        {task("Extract Data", "Task004"), "Task004", "Task004"},
        {task("Export to Delimited", "T", "", "", "out.final.csv"), "out.final", "T"},
        {task("Export to Delimited", "T", "", "", ".csv"), std::nullopt, "T"},
        {task("Export Data", "T", "", "", "plain"), "plain", "T"},
        {task("Open Table", "T", "fallback", ""), "fallback", "fallback"},
        {task("Open Table", "", "", ""), std::nullopt, std::nullopt},
        {task("Open Table", "T", "fallback", "orders"), "orders", "orders"},
        {task("Visualization", "V"), std::nullopt, "V"},
        {task("Define Field", "D"), std::nullopt, "D"},
        // A Benford results table named in its editor is where the run wrote it.
        {task("Benford Analysis", "B", "Benford_Amount"), "Benford_Amount", "Benford_Amount"},
        {task("Benford Analysis", "B"), "B", "B"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(TaskDataViewerHandler::resolveOutputTableName(AppMode::Quindle, c.task), c.quindle)
            << c.task.type.toStdString() << " " << c.task.name.toStdString();
        EXPECT_EQ(TaskDataViewerHandler::resolveOutputTableName(AppMode::ACL_Raruzaziz, c.task), c.acl)
            << c.task.type.toStdString() << " " << c.task.name.toStdString();
    }
    // The page's detection goes first in the ACL mode only.
    const auto detect = [](const RaruzazizTask &) { return std::optional<QString>("detected"); };
    EXPECT_EQ(TaskDataViewerHandler::resolveOutputTableName(AppMode::ACL_Raruzaziz, task("Count", "C"), detect),
              "detected");
    // The same detection is passed in, but Quindle keeps to the task's own name.
    EXPECT_EQ(TaskDataViewerHandler::resolveOutputTableName(AppMode::Quindle, task("Count", "C"), detect), "C");
}

TEST(TaskDataViewerHandler, ViewDataExplainsWhyThereIsNoTable) {
    using H = TaskDataViewerHandler;
    // The flag says whether a project is loaded; without one the notice is about the project,
    // although this Count task would have a table.
    EXPECT_EQ(H::decideTaskDataView(AppMode::Quindle, task("Count", "C"), false).notice, "No Korvel project loaded");
    EXPECT_EQ(H::decideTaskDataView(AppMode::Quindle, task("Do SCRIPT", "S"), true).notice,
              "Do SCRIPT tasks require manual table selection in the data viewer");
    EXPECT_EQ(H::decideTaskDataView(AppMode::Quindle, task("Visualization", "V"), true).notice,
              "Data viewing is not available for Visualization tasks");
    EXPECT_EQ(H::decideTaskDataView(AppMode::Quindle, task("Count", "C"), true).table, "C");
    EXPECT_EQ(H::tableDataViewNotice(AppMode::ACL_Raruzaziz, false), "No ACL project loaded");
    // An empty notice means that nothing stands in the way of showing the table.
    EXPECT_EQ(H::tableDataViewNotice(AppMode::Quindle, true), "");
}

TEST(TaskDataViewerHandler, ViewDataInTheAclModeFindsTheTableByTaskType) {
    using H = TaskDataViewerHandler;
    // The page's detection answers for most types; "none" stands for a detection that finds nothing.
    const auto detect = [](const RaruzazizTask &t) {
        return t.name == "none" ? std::nullopt : std::optional<QString>("detected_" + t.name);
    };
    struct Case {
        RaruzazizTask task;
        std::optional<QString> table;
        QString notice;
    };
    // Expected when a task type can be viewed but no name was found for it.
    const QString unknown = "Could not determine table name for this task";
    // An Open Table without input gives no table here, although resolveOutputTableName would
    // return its output name. Define Field takes its own output name before the detection, Flatten
    // File uses the task name, and Extract Data follows the detection even with an output name
    // set. For the last three types the notice wins, although the detection would have answered.
    const Case cases[] = {
        {task("Open Table", "T", "fallback", "orders"), "orders", ""},
        {task("Open Table", "T", "fallback", ""), std::nullopt, unknown},
        {task("Define Field", "D", "own"), "own", ""},
        {task("Define Field", "D"), "detected_D", ""},
        {task("Flatten File", "F", "other"), "F", ""},
        {task("Extract Data", "E", "big"), "detected_E", ""},
        {task("Export to Delimited", "X", "", "", "out.csv"), "detected_X", ""},
        {task("Count", "none"), std::nullopt, unknown},
        {task("Benford Analysis", "B"), std::nullopt, "Data viewing is not available for Benford Analysis tasks"},
        {task("Macro", "M"), std::nullopt, "Data viewing is not available for Macro tasks"},
        {task("Do SCRIPT", "S"), std::nullopt, "Do SCRIPT tasks require manual table selection in the data viewer"},
    };
    for (const Case &c : cases) {
        // Table and notice are both compared, so a case with a table must also come without a
        // notice.
        const H::ViewDataDecision decision = H::decideTaskDataView(AppMode::ACL_Raruzaziz, c.task, true, detect);
        EXPECT_EQ(decision.table, c.table) << c.task.type.toStdString() << " " << c.task.name.toStdString();
        EXPECT_EQ(decision.notice, c.notice) << c.task.type.toStdString() << " " << c.task.name.toStdString();
    }
    EXPECT_EQ(H::decideTaskDataView(AppMode::ACL_Raruzaziz, task("Count", "C"), false, detect).notice,
              "Please select an ACL project first");
}

TEST(LiveDataViewRules, TheSplitKeepsBothPartsBetweenTwentyAndEightyPercent) {
    struct Case {
        double height, ratio;
        std::optional<double> drag;
        double canvas, pane;
    };
    // Six units are taken off the height first, so 506 leaves 500 to share. A ratio of 0.95 is
    // held at 80 percent, giving 400 and 100, and 0.05 at 20 percent. A drag position replaces the
    // ratio but obeys the same limits: 480 becomes 400. Heights of 6 and 3 leave nothing, and both
    // parts are 0 rather than negative.
    const Case cases[] = {
        {506, 0.5, std::nullopt, 250, 250}, {506, 0.95, std::nullopt, 400, 100}, {506, 0.05, std::nullopt, 100, 400},
        {506, 0.5, 480.0, 400, 100},        {6, 0.5, std::nullopt, 0, 0},        {3, 0.5, std::nullopt, 0, 0},
    };
    for (const Case &c : cases) {
        const LiveDataSplitGeometry g = liveDataSplitGeometry(c.height, c.ratio, c.drag);
        EXPECT_DOUBLE_EQ(g.canvasHeight, c.canvas) << c.height << " " << c.ratio;
        EXPECT_DOUBLE_EQ(g.paneHeight, c.pane) << c.height << " " << c.ratio;
    }
    EXPECT_EQ(liveDataDraggedCanvasHeight(6, 0, 20), std::nullopt) << "no height: drags are ignored";
    // The last two arguments are the current canvas height and the movement: 250 + 1000 is held at
    // 400, and 250 - 1000 at 100.
    EXPECT_EQ(liveDataDraggedCanvasHeight(506, 250, 1000), 400.0);
    EXPECT_EQ(liveDataDraggedCanvasHeight(506, 250, -1000), 100.0);
}

TEST(LiveDataViewRules, ThePaneShowsATableOnlyForAReadyTask) {
    RaruzazizTask openWithTable = task("Open Table", "Task001", "", "orders");
    RaruzazizTask openWithout = task("Open Table", "Task001");
    // Copied before the status changes, so the pending and the completed task differ in nothing
    // else.
    RaruzazizTask openWithoutDone = openWithout;
    openWithoutDone.status = TaskStatus::completed;
    RaruzazizTask sortPending = task("Sort Data", "Task002", "sorted");
    RaruzazizTask sortDone = sortPending;
    sortDone.status = TaskStatus::completed;
    RaruzazizTask vizDone = task("Visualization", "Task005");
    vizDone.status = TaskStatus::completed;
    struct Case {
        // Points to one of the tasks above, which must stay alive while the cases run; null stands
        // for no chosen task.
        const RaruzazizTask *task;
        bool liveUpdate;
        QString project;
        LiveDataPaneContent::Body body;
        QString messageOrKey;
    };
    using B = LiveDataPaneContent::Body;
    // An Open Table with a table is shown without having run, whereas Sort Data must be completed
    // first. An Open Table without a table gets another message once it is completed. A finished
    // task still shows no table when the project path is empty. The view key joins the id, status
    // and table name, so it changes when the task's status does.
    const Case cases[] = {
        {nullptr, true, "p", B::Message,
         "Add a task to preview it, or right-click a task and choose Preview Live Data."},
        {nullptr, false, "p", B::Message, "Right-click a task and choose Preview Live Data to select a preview task."},
        {&openWithTable, false, "p", B::Table, "live_data_1_notProcessed_orders"},
        {&openWithout, false, "p", B::Message, "Select a table in the Open Table task to preview its data."},
        {&openWithoutDone, false, "p", B::Message, "Could not determine an output table for this task."},
        {&sortPending, false, "p", B::Message,
         "This task has not completed successfully. Run the task to view its data."},
        {&sortDone, false, "p", B::Table, "live_data_1_completed_sorted"},
        {&sortDone, false, "", B::Message, "No Korvel project is open."},
        {&vizDone, false, "p", B::Message,
         "This Visualization task is not configured. Open the task editor to set it up."},
    };
    for (const Case &c : cases) {
        LiveDataPaneInputs inputs;
        inputs.task = c.task;
        inputs.liveUpdate = c.liveUpdate;
        inputs.ktoProjectPath = c.project;
        const LiveDataPaneContent content = liveDataPaneContent(inputs);
        EXPECT_EQ(content.body, c.body) << c.messageOrKey.toStdString();
        // The last column of a case is the message when the body is one, and the view key when a
        // table is shown.
        EXPECT_EQ(c.body == B::Message ? content.message : content.viewKey, c.messageOrKey);
    }
    LiveDataPaneInputs inputs;
    inputs.task = &sortDone;
    inputs.ktoProjectPath = "p";
    // With a table to show, the subtitle names that table, and the title carries the task's name.
    EXPECT_EQ(liveDataPaneContent(inputs).subtitle, "Table: sorted");
    EXPECT_EQ(liveDataPaneContent(inputs).title, QString::fromUtf8("Live Data View — Task002"));
}

} // namespace

// Two flows whose steps keep the same working table name: View Data of a step shows that table only when
// this flow made it last, never another flow's rows as if they were the step's.
TEST(TaskDataViewerHandler, AnotherFlowsWorkingTableIsNotShownAsTheTasks) {
    // Declared before the manager, so it is destroyed after it and the directory is removed only
    // once the manager is gone.
    QTemporaryDir dir;
    DuckDbManager manager;
    manager.openProject(dir.filePath("p.kto"));
    // The schema comes first, since the next statement writes to kto_meta.flows. That row supplies
    // the name "Regions", which the notice shows in place of the id flow-a.
    QuindleSchemaInitializer::createQuindleSchema(manager);
    manager.execute("INSERT INTO kto_meta.flows (flow_id, name, flow_json) VALUES ('flow-a', 'Regions', '{}')");
    manager.execute("CREATE TABLE Task004 AS SELECT 1 AS x");
    // Creating the table does not tie it to a flow in this test; this record does. Orders, made
    // below, gets no such record.
    TableMetadataRegistry::recordCreation(manager, "Task004", "Visual Flow", "CREATE TABLE Task004 AS SELECT 1",
                                          QStringLiteral("flow-a"));
    manager.execute("CREATE TABLE Orders AS SELECT 1 AS x");
    using H = TaskDataViewerHandler;
    const RaruzazizTask join = task("Join Table", "Task004");
    // The task belongs to flow-b but the table was recorded for flow-a, so the same table name
    // alone is not enough.
    EXPECT_EQ(H::otherFlowsTableNotice(manager, join, "Task004", QStringLiteral("flow-b")),
              "\"Task004\" holds the rows of the flow \"Regions\", not of this task: run this flow to make its table.");
    // A flow without an id cannot be the one on record, so the notice appears as well.
    EXPECT_EQ(H::otherFlowsTableNotice(manager, join, "Task004", std::nullopt).has_value(), true); // not yet saved
    // When the ids agree there is no notice, and the table may be shown as the task's own.
    EXPECT_EQ(H::otherFlowsTableNotice(manager, join, "Task004", QStringLiteral("flow-a")), std::nullopt);
    // A table the task only reads, and one that records no flow, are shown as they are.
    EXPECT_EQ(H::otherFlowsTableNotice(manager, task("Open Table", "Task004"), "Task004", QStringLiteral("flow-b")),
              std::nullopt);
    EXPECT_EQ(H::otherFlowsTableNotice(manager, join, "Orders", QStringLiteral("flow-b")), std::nullopt);
}
