#pragma once

// The builder page's controller: the one owner of the page's state and the one place its operations
// live. Widgets read the state through the const accessors, call the operations and repaint on the
// change signals; nothing else keeps a copy of the flow.
//
// State, as plain objects:
//   BuilderFlow      the open flow (tasks, connections, groups, live data view, counter, identity, saved)
//   BuilderRunState  the run flags, loop progress and the status resets waiting for a run's end
//   ProjectSession   the mode, the open project and the sidebar's lists
//   WorkspaceView    what the workspace shows and the canvas selection
//
// Questions (unsaved changes, names, stop-while-running) go through BuilderDialogs, which the page widget
// implements with real dialogs and tests answer. Notices go out through the notice() signal.
//
// Threading: everything runs on the controller's thread except a flow run, which runs on a worker
// thread of its own; its status changes and notices come back as queued calls, and its end clears the
// flags. While a run is in progress the engine-busy guard refuses the operations that would touch the
// database, so the window never waits on the engine. Stop works at any time: it sets the stop flag that
// the run reads before each task and statement, and interrupts the running statement.

#include "builder/builder_dialogs.h"
#include "builder/builder_flow.h"
#include "builder/builder_run_state.h"
#include "builder/project_session.h"
#include "acl/acl_run_monitor.h"
#include "acl/acl_run_record.h"
#include "builder/workspace_view.h"
#include "model/task/do_flow_config.h"
#include "model/flow/flow_notice_view.h"
#include "model/settings/app_settings.h"
#include "project/quindle_metadata_loader.h"
#include "viewer/view_tables_filter_memory.h"

#include <QObject>
#include <QHash>
#include <QPointF>
#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace kto {

struct AiFlowProposal;
struct AlteryxImportPreparation;
struct AlteryxToKtoResult;
struct FlowSaveCallbacks;
struct GenerateSqlRequest;
struct FlowSaveRequest;
struct TaskEditResult;

class AclBatchProcess;
class AclRunDialogs;
struct ExcelImportConfig;
class AclRunMonitor;
struct AclProcessResult;
class AppStateManager;
class DuckDbManager;
class HistoryManager;

// What a new task on the canvas is made from; the name defaults to the next "TaskNNN".
struct TaskDraft {
    QString type; // display name of the task type
    QPointF position;
    std::optional<QString> name = std::nullopt;
    QString inputData = {};
    QString filter = {};
    QString outputTableName = {};
};

class BuilderController : public QObject {
    Q_OBJECT
public:
    BuilderController(AppMode mode, DuckDbManager &manager, BuilderDialogs &dialogs, AppSettings settings = {},
                      QObject *parent = nullptr);
    // A run still in progress is stopped and waited for.
    ~BuilderController() override;

    // ---- state (read only) ----
    const BuilderFlow &flow() const { return flow_; }
    const BuilderRunState &runState() const { return run_; }
    const ProjectSession &session() const { return session_; }
    const WorkspaceView &workspace() const { return workspace_; }
    AppMode mode() const { return session_.mode; }
    const AppSettings &settings() const { return settings_; }
    void setSettings(const AppSettings &settings) { settings_ = settings; }
    // Reads the settings file again (defaults when it is missing); the sidebar width is kept within
    // 180 to 540.
    void loadAppSettings();
    double sidebarWidth() const { return sidebarWidth_; }
    // Stores the sidebar width alone: the stored settings are read afresh and only this field changes,
    // so a setting changed elsewhere since this page loaded its copy is kept. False when saving failed.
    bool storeSidebarWidth(double width);
    bool canUndo() const;
    bool canRedo() const;
    HistoryManager &history() { return *history_; }

    // Quindle mode and a flow or script run in progress.
    bool isKoEngineBusy() const;
    // Refuses (orange "A flow or SQL script is still running. Stop it before <verb>.") while busy.
    bool blockIfKoEngineBusy(const QString &leavingVerb);
    // Why the open Korvel project takes no run and no save: it is open read-only (its disk, its folder or
    // its file may not be written). None while it can be written.
    std::optional<QString> readOnlyProjectReason() const;
    // Refuses a run (or a save) in a read-only project with a notice that says why; true when refused.
    bool refuseRunInReadOnlyProject();
    bool refuseSaveInReadOnlyProject();
    // The same for any other change to the open ACL project (a script or flow duplicated, renamed, deleted
    // or created, a data file linked): `change` names it ("The script was not duplicated").
    bool refuseChangeInReadOnlyAclProject(const QString &change);

    // ---- project ----
    // Opens a Korvel project for the page: the open check (with the recovery question), the database kept
    // open, the page's project, then the table and object lists. A different project first asks about
    // unsaved changes and clears the flow. False when refused, cancelled or failed; the failure text goes
    // to *error when given, else into a red notice.
    bool openProject(const QString &path, QString *error = nullptr);
    // Reload the sidebar's lists; deferred to the end of a run while one is in progress.
    void reloadTables(); // also reloads the object lists in the Quindle mode
    void reloadMetadata();
    // After an import added or replaced tables: the lists again and, in the Korvel mode, the table filters
    // forgotten and the preferred table (or else the first new one) opened in the table view.
    void afterNewTablesLoaded(const QString &preferredTable = {});
    // A converted workflow of the other tool, named by the user, as a new flow: checked by the import
    // sanitizer, its Text Input tables created, loaded, laid out and saved. True when it was saved.
    bool importConvertedAlteryxWorkflow(const AlteryxToKtoResult &result, const QString &flowName);
    // The same import in two halves, so that the window keeps painting: the work, which touches neither the
    // page nor its flow and may run on any thread (the checks, the flow's row, its Text Input tables, the
    // tasks' fields, their layout and the save of the flow), then its outcome taken over on the page's
    // thread. The work asks `cancelled` between its steps; once it says so, the work stops there and
    // removes the flow's row and the tables it created, so that the project is as before; taking that
    // outcome over leaves the page as it is. It is asked on the work's thread.
    std::function<std::shared_ptr<const AlteryxImportPreparation>()>
    alteryxImportWork(const AlteryxToKtoResult &result, const QString &flowName,
                      std::function<bool()> cancelled = nullptr);
    // Throws, as the one-step import does, when the prepared flow could not be read.
    bool finishAlteryxImport(const AlteryxToKtoResult &result,
                             const std::shared_ptr<const AlteryxImportPreparation> &prepared);
    // Whether the prepared import was cancelled, and so changed nothing.
    static bool alteryxImportCancelled(const std::shared_ptr<const AlteryxImportPreparation> &prepared);
    // Exit or close while busy: the stop question, then Stop and the wait for the run's end.
    bool ensureCanCloseWhileBusy(bool exiting);
    // Waits (events still delivered) until no run is in progress or the limit has passed; true when idle.
    bool waitForEngineIdle(std::chrono::milliseconds limit = std::chrono::seconds(45));
    // After the project database was closed: forget the project, the flow and the view.
    void clearAfterProjectClosed();

    // ---- flows ----
    // New Visual Flow: busy guard, the unsaved-changes question, the name, then an empty stored flow
    // (Quindle) or an unsaved canvas (ACL).
    void newFlow();
    // Opens a stored flow (a row of the flow list: flow_id, name). True when it is on the canvas; a refused,
    // cancelled or failed open leaves the page exactly as it was.
    bool loadFlowFromQuindle(const ResultRow &flowEntry);
    bool loadFlowFromQuindle(const QString &flowId);
    // A flow JSON file (named on the command line): true when it is on the canvas. A file that cannot be
    // read leaves the page as it was; the failure text goes to *error when given, else into a red notice.
    bool loadWorkflowFromFile(const QString &path, QString *error = nullptr);
    // Opens and runs a stored flow; nothing runs when the open did not happen.
    void runStoredFlow(const ResultRow &flowEntry);

    // The question before leaving the current item; "Don't Save" really discards: the stored flow is read
    // back (or the canvas emptied), so discarded edits never return with a later save.
    UnsavedChangesAnswer checkUnsavedChangesBeforeSwitch(const QString &leavingVerb = QStringLiteral("switching"));
    // What the current view holds unsaved, described for the question ("flow "X"", "script "Y"", ...);
    // none when nothing would be lost by leaving it.
    std::optional<QString> unsavedItem() const;
    // Saves what unsavedItem() described, the way its view saves; false when it was not saved.
    bool saveUnsavedItem();
    bool saveCurrent();
    bool saveFlow();
    bool saveOpenMacro();
    // The macro open in the macro editor was renamed (its new name) or deleted (none) in the store: a
    // deleted one is stored anew by the next save.
    void openMacroChangedInStore(const std::optional<QString> &newName);
    bool saveFlowAs();
    // Writes only the "liveDataView" key of the stored flow, never the unsaved canvas.
    bool persistLiveDataViewSettings(const LiveDataViewSettings &settings);

    // ---- edits (each pushes an undo snapshot and marks the flow unsaved) ----
    QString addTask(const TaskDraft &draft);
    BuilderFlow::ConnectRefusal connectTasks(const QString &sourceId, const QString &targetId);
    // An editor saved the task: the change, field propagation, the status reset of the task and its
    // downstream tasks, an undo snapshot, then auto-continue when the live data view follows updates.
    // False when there is no such task.
    bool editTask(const QString &taskId, const std::function<void(RaruzazizTask &)> &edit);
    void setFlowGroups(const Json &groups);
    void showFlowCanvas();
    void undo();
    void redo();

    // ---- flow canvas ----
    // A task of a palette type placed by the canvas: the name, the output table name by type and the
    // Sample default; "Python" is never created (empty id). A table or script name configures the new
    // Open Table or Do SCRIPT task.
    QString addCanvasTask(const QString &type, const QPointF &position, const QString &tableName = {},
                          const QString &scriptName = {});
    // Whether a task of this type made by the picker or dropped on a connection opens its editor at once.
    bool opensEditorForNewTask(const QString &type) const;
    // A task placed into a connection: true when it now sits between the two ends; a refused insertion
    // leaves it unconnected and says why. The new task's id goes to *newTaskId.
    bool insertTaskOnConnection(const QString &type, const QPointF &dropPoint, const TaskConnection &connection,
                                QString *newTaskId = nullptr, const QString &tableName = {},
                                const QString &scriptName = {}, const std::optional<DoFlowConfig> &doFlow = {});
    // Positions during a tile drag: no undo step until the drag ends, when one debounced step is queued.
    void moveTasksDuringDrag(const QHash<QString, QPointF> &positions);
    void endTaskDrag();
    // A connection's removal (details dialog): unlink, field clean-up, undo step, unsaved.
    bool removeConnection(const TaskConnection &connection);
    // The one deletion of tasks (canvas keys, context menu, editors): exactly the given tasks and every
    // connection touching them go; the inputs of a deleted chain are joined to the tasks after it where
    // the connection rules allow (never around a deleted Join Table or Append); loops are pruned, the
    // downstream tasks reset, the live data view kept on a task that exists; one undo step and the
    // notice. Returns how many went.
    int deleteTasks(const QStringList &taskIds);
    void setTaskSelection(const QStringList &taskIds);
    // Every task's output table name kept in step with its type, name and inputs.
    void updateAllOutputTableNames();
    // The same for tasks of a flow off the page.
    static void updateOutputTableNames(QList<RaruzazizTask> &tasks, AppMode mode);

    // ---- task editors (builder_controller_editors.cpp) ----
    // The project database the editors read tables and fields from.
    DuckDbManager &databaseManager() { return manager_; }
    // Before an editor opens: the flow's task variables, so the editor offers the current ones.
    void prepareTaskEditor(const QString &taskId);
    // An editor's Save: the result stored by its type's variant with the field steps, the task's status
    // recomputed, then the status reset of the task and its downstream tasks, one undo snapshot, the
    // unsaved flag and auto-continue. False when the task is gone.
    bool applyTaskEdit(const QString &taskId, const TaskEditResult &result);
    // The print report reader finishing inside an open Import Data editor: its definition, table and
    // column fields stored at once, then the after-save steps, so cancelling the editor keeps them.
    bool applyPrintReportFromImportEditor(const QString &taskId, const QString &outputTableName,
                                          const QStringList &columnNames, const QString &printReportJson);
    // An editor's Delete: deleteTasks of that one task. False when the task is gone.
    bool deleteEditedTask(const QString &taskId);

    // ---- canvas operations: delete, disable, duplicate, loop groups, layout, record counts
    //      (builder_controller_canvas_ops.cpp) ----
    // Edit > "Delete all tasks and connectors", after its question: an empty canvas, the history reset,
    // the flow unsaved. The stored flow keeps its name and id, so a later save writes it under its own
    // name, never as a blank new one.
    void deleteAllTasksAndConnections();
    // Inverts the disabled flag (a disabled task goes back to not processed), one undo step, and the
    // notice that counts the tasks the flow's disabled tasks now block.
    void toggleTaskDisabled(const QString &taskId);
    // A copy one grid step to the lower right, fed by the same inputs; selected; one undo step. The
    // copy's id, or empty when there is no such task.
    QString duplicateTask(const QString &taskId);
    QList<FlowGroupConfig> flowGroups() const;
    // The loop settings dialog for a new loop over the tasks; refused selections say why. True when
    // a loop was made.
    bool createFlowGroupFromSelection(const QStringList &taskIds);
    bool editFlowGroup(const QString &groupId);
    bool addTaskToFlowGroup(const QString &groupId, const QString &taskId);
    void ungroupFlowGroup(const QString &groupId);
    // After a single task's drag: dropped into a loop it may join, the question; otherwise, when its
    // box is in a loop's frame, it slides out. None, or the position it should glide to.
    std::optional<QPointF> flowGroupDropAfterDrag(const QString &taskId);
    // Automatic layout: the target positions (a notice and none when there are no tasks or the layout
    // fails), then the frames of the animation, then its end with one undo step. A start while an
    // animation runs is ignored.
    std::optional<QHash<QString, QPointF>> beginAutoLayout();
    void autoLayoutFrame(const QHash<QString, QPointF> &positions);
    void finishAutoLayout();
    bool isAutoLayoutRunning() const { return autoLayoutRunning_; }
    // Records in and out of every task from the ACL data files, read on a worker thread; the counts
    // land on the tasks when it ends. Tests wait with waitForRecordCounts.
    void startRecordCountCalculation();
    bool waitForRecordCounts(std::chrono::milliseconds limit = std::chrono::seconds(10));

private:
    // Also lowers members that sit too high for their loop's header strip to show (Quindle mode).
    void storeFlowGroups(const QList<FlowGroupConfig> &groups);
    // Lowers the loops' members whose frame would begin above the canvas, where its header strip could be
    // neither read nor clicked.
    void keepLoopHeadersOnCanvas();
    // A task inserted into a connection between two members of one loop joins that loop (Quindle mode);
    // no undo step of its own, the insertion takes it.
    void addInsertedTaskToEdgeGroup(const QString &taskId, const QString &sourceId, const QString &targetId);
    QString flowTableNameForTask(const RaruzazizTask &task) const;
    std::optional<FlowGroupConfig> askFlowGroupSettings(const FlowGroupConfig &group, const QString &upstreamId,
                                                        const QString &fallbackDriver, bool isNew);
    QList<std::pair<QString, QString>> collectBridgePairsAroundDeletedTasks(const QStringList &deletedIds) const;
    bool autoLayoutRunning_ = false;
    QObject *recordCountJob_ = nullptr;

public:
    // ---- end of canvas operations ----

    // ---- runs (Quindle mode) ----
    void runCode();
    void continueIncompleteFlow(bool skipFileExports = false);
    void runFromHere(const QString &taskId);
    void stopFlowRun();
    void clearTaskStatus();
    // While a flow run is in progress the reset waits for its end.
    void resetTaskAndDownstreamStatuses(const QString &taskId);
    bool hasIncompleteRunnableTasks(bool forAutoContinue = false) const;
    bool canRunFromHere(const QString &taskId) const;
    // A saved SQL script of the project (a row with script_id), run on the worker like a flow; ignored
    // while any run is in progress.
    void runSqlScript(const ResultRow &scriptRow);
    // SQL text run on the open project (ad-hoc SQL of the viewers and editors); it marks the engine busy
    // like a saved script.
    void runSqlCodeFromString(const QString &sql, const std::optional<QString> &scriptId = std::nullopt);
    // Code selected in the editor of a script made from an AI answer that has not yet run passes the same
    // review as its first run (the script still waits for its own); true when the code may run.
    bool approveAiScriptSelection(const QString &scriptId, const QString &code);
    // Edit > "Confirm order": the "Task Execution Order" dialog or the failure notice.
    void validateWorkflow();

    // ---- workspace views and the sidebar's object commands (builder_controller_views.cpp) ----
    // Each view switch asks about unsaved changes first and stops on Cancel; the Quindle engine-busy
    // guard refuses while a flow or script runs.
    void viewTableData(const QString &tableName);
    void viewLogData(const QString &logName);
    void showScriptEditor(const ResultRow &scriptRow);
    void showAclScriptEditor(const QString &scriptName);
    // A stored visualization of the sidebar (visualization_id); false when nothing was opened.
    bool openVisualization(const ResultRow &visualizationRow);
    void createVisualization();
    // After the inline editor stored the chart: the view follows the stored record.
    void visualizationStored(const QString &visualizationId, const QString &name);
    void closeCurrentViewToBlank();
    // Only the view: what the views show stays (the command log dialog puts the page in the log view
    // while it is up).
    void setViewMode(UiViewMode mode);
    // A run in progress refuses first; then `ready` (when given) may turn the entry down before the
    // unsaved-changes question, so a turned-down entry leaves the flow's edits as they are.
    void openAiExplorer(const std::function<bool()> &ready = {});
    // A flow proposed by the AI assistant becomes a new flow under a name the user confirms, after the
    // import checks and, when it has tasks that act outside the project, after `confirm` agrees. False
    // when nothing was loaded (the reason was shown).
    bool loadWorkflowFromChatbot(const Json &payload, const std::function<bool(const AiFlowProposal &)> &confirm);
    // Why the first run of the open flow will refuse what this task reads, as that run says it, while the
    // flow waits for its first run and the task still stands as the AI assistant proposed it; empty
    // otherwise. An editor of such a task reads none of it.
    QStringList unreviewedAiTaskRefusals(const QString &taskId);
    // File > New > New SQL Script: the name, an empty stored script, then the script view.
    void newSqlScript();
    // Reloads the sidebar's lists; false (with the red notice) when the project database does not open.
    bool refreshSidebar();
    // Edits of the project's objects: each refuses while a run is in progress, reloads the lists, and
    // brings the open view up to date when its object was renamed or deleted.
    void renameTable(const QString &tableName);
    void duplicateTable(const QString &tableName);
    void deleteTable(const QString &tableName);
    void renameFlow(const ResultRow &flowRow);
    void duplicateFlow(const ResultRow &flowRow);
    void deleteFlow(const ResultRow &flowRow);
    void showFlowProperties(const ResultRow &flowRow);
    void renameSqlScript(const ResultRow &scriptRow);
    void duplicateSqlScript(const ResultRow &scriptRow);
    // File > Save Script As of the SQL script open in the editor, with the editor's text; the copy opens.
    void saveSqlScriptAs(const QString &scriptId, const QString &editorText);
    void deleteSqlScript(const ResultRow &scriptRow);
    void showScriptProperties(const ResultRow &scriptRow);
    // The visualization commands run in the app (their dialogs live there); these keep the view in step.
    void visualizationRenamed(const QString &visualizationId);
    void visualizationDeleted(const QString &visualizationId);
    // False, with the busy notice, while a run is in progress; the verb completes "Stop it before ...".
    bool refuseObjectEditWhileRunning(const QString &leavingVerb);
    // Flow names are unique ignoring case and surrounding blanks, since the scheduler and Do Flow pick a
    // flow by its name. True (with a warning notice) when another flow than excludingFlowId has it.
    bool refuseTakenFlowName(const QString &name, const std::optional<QString> &excludingFlowId);
    // The object dialogs with the flow name prompts refusing a taken name (asked again).
    std::unique_ptr<ProjectObjectUi> uniqueFlowNameUi(const std::optional<QString> &excludingFlowId);
    // The status bar's field-error chip: the question, then the whole flow's propagation run again.
    void clearFieldErrors();
    // The project object operations' dialogs, answered by this controller's dialogs.
    ProjectObjectUi &objectUi();
    // The stores the sidebar's object lists are read from.
    static QuindleMetadataLoader::Stores metadataStores();

    // Tests shorten the command-log watch of tracked runs.
    void setRunWatchInterval(std::chrono::milliseconds interval) { watchInterval_ = interval; }
    // Where a run without a project writes: "tamsor_workflow.duckdb" in the per-user private folder.
    static QString scratchWorkflowDatabasePath();

    // ---- field flow updates (builder_controller_fields.cpp) ----
    // "Update Field Flow" accepted for a one-input task: its primary input fields become what its first
    // source delivers, its field rules and statuses are recomputed, the change flows downstream, and the
    // run statuses of the task and what follows are reset, in one undo step. False when the task is gone.
    bool applyFieldFlowUpdate(const QString &taskId);
    // The same for a Join Table or Find and Replace task: every input takes its pending or source fields.
    bool acceptJoinFieldUpdate(const QString &taskId);

    // ---- menu commands of the frame (builder_controller_frame.cpp) ----
    // Edit > "Recalculate field propagation" (Korvel mode): every task's field lists computed again from
    // the flow's start tasks.
    void recalculateFieldPropagationFromStart();
    // What "Generate SQL Code" shows the script of: the open flow with the page's project and settings.
    GenerateSqlRequest generateSqlRequest() const;
    // After SQL typed into the manual SQL window ran: the lists, the task variables and the open view.
    void refreshAfterManualSql();
    // A manual SQL run holds the engine like a script run: refused (with the busy notice) while a run goes
    // on, and while it runs a flow is refused in turn.
    bool beginManualSqlRun();
    void endManualSqlRun();
    // The live data view below the canvas. "Preview Live Data" turns it on showing the task; the toggle
    // and the pane's close flip it; the Live update switch (Korvel mode) follows the flow's newest task and
    // runs what is incomplete; the divider changes the ratio and stores it when the drag ends (no signal:
    // the split already shows it). Each change is stored with the flow.
    void previewLiveDataForTask(const QString &taskId);
    void toggleLiveDataView();
    void setLiveDataViewLiveUpdate(bool on);
    void setLiveDataViewSplitRatio(double ratio, bool store);
    // ---- end of the menu commands ----

    // ---- data viewers (builder_controller_viewers.cpp) ----
    // The table view's WHERE filters (Korvel mode): the grid reports what it applied, a rebuilt grid
    // starts with the table's remembered text. They are forgotten on a table switch, after new tables,
    // when the project changes and when the table view is left.
    QString rememberedTableFilter(const QString &tableName) const;
    const QString &activeTableFilter() const { return filterMemory_.activeWhere(); }
    void tableFilterApplied(const QString &tableName, const QString &whereBody);
    // A viewer's filter added to the Extract Data task that produced its table, which then runs alone.
    // False, with nothing changed, for another task type, in the ACL mode or while the engine is busy.
    bool promoteExtractFilterFromViewer(const QString &taskId, const QString &predicate);

private:
    void syncTableFilterContext();
    void rerunSingleExtractTask(const QString &taskId);
    ViewTablesFilterMemory filterMemory_;
    // A new or duplicated task becomes what the live data pane follows (Korvel mode, live update on).
    void maybeFollowLiveDataOnTaskAdded(const QString &taskId);
    // An Open Table task that names its table is done at once, and the live pane shows it.
    void onOpenTableConfiguredWithKnownTable(const QString &taskId);
    // Every task's fields computed again from the flow's start, then the quiet Extract append check; a
    // failure is told in red and passed on.
    void ensureConsistentFieldState();
    bool liveDataStorePending_ = false; // settings changed during a run, stored at its end

public:
    // ---- ACL mode: the project, ACLScript generation and runs (builder_controller_acl.cpp) ----
    // The page's ACL project: the stub batch put in place (an orange notice when the file cannot be
    // written) and the project's lists read.
    void openAclProject(const QString &path, const QString &name);
    void loadAclProjectData();
    // The ACLScript of the flow without its disabled tasks and what lies behind them; none, with the
    // reason in *error, when there is no task or project or the generation fails. *reporting receives
    // the ids of the tasks whose steps write a status line, *filterNotes what ACL's print report imports
    // make of line filters their command cannot write.
    std::optional<QString> generateAclCodeString(QString *error = nullptr, QSet<QString> *reporting = nullptr,
                                                 QStringList *filterNotes = nullptr);
    // Generate ACL Code: the script in its dialog, then close, save as a project script or run.
    void generateAclCode();
    // The flow run in ACL on the stub batch, followed through the status log until ACL has ended.
    void runAclScript();
    void runAclScriptByName(const QString &name);
    // Adds an Excel sheet to the ACL project through ACL itself: a script of the header, the IMPORT EXCEL
    // command and QUIT, run on the stub batch; the lists are reloaded when ACL has ended.
    void runAclExcelImport(const ExcelImportConfig &config);
    // Adds a print report's table (its definition in the full JSON form) the same way, with the report's
    // IMPORT PRINT command. False when the run did not start: with `failure` given, the reason a notice
    // would say goes there instead ("Import failed: ..."), for the reader screen to show.
    // With `finished`, the run's end is handed there once instead of a failure notice: none when the table
    // is in the project, else the reason ("Import failed: ..."), so the reader can stay open with it.
    using AclImportFinished = std::function<void(const std::optional<QString> &failure)>;
    bool runAclPrintReportImport(const QString &json, QString *failure = nullptr,
                                 const AclImportFinished &finished = {});
    void launchAclExecutable();
    void startFileMonitoring();
    // ACL mode: the status-log watch stops. Korvel mode ("Stop Task Monitoring"): the run's status
    // updates are no longer followed and every task in progress goes back to not processed.
    void stopFileMonitoring();
    bool isFileMonitoringActive() const;
    // Whether a task shown in progress is still followed: in the ACL mode only while the status log is
    // watched.
    bool isTaskProgressFollowed() const;
    bool isAclRunInProgress() const;
    // The task ACL works on now, as the run's status log tells it, whichever flow is shown; none without
    // a run going (one taken over from a closed project or an earlier session included).
    std::optional<QString> aclRunningTaskName() const;
    void setAclRunDialogs(AclRunDialogs *dialogs) { aclDialogs_ = dialogs; }
    // Tests shorten the status log poll.
    void setAclPollInterval(std::chrono::milliseconds interval);
    // What ACL said when the last run failed at this task: its error and exit code. None for any other
    // task, and once the task's failed mark is gone.
    std::optional<QString> aclRunFailureFor(const QString &taskId) const;
    // The tasks the last ACL run marked completed without a status line of their own.
    QSet<QString> aclTasksCompletedWithoutReport() const;

private:
    bool aclPreconditionsMet(bool forFlowRun);
    bool blockFlowWhileScriptRuns();
    // The flow run in ACL; `fromCanvas` when Run started it and the page's run state is the launch's.
    void startAclFlowRun(bool fromCanvas);
    // Watches the tasks of the run's order that report to the status log; without `reporting` they are
    // found by generating the script.
    void startAclMonitor(std::optional<QSet<QString>> reporting = std::nullopt);
    // The program of a run on `project` has ended.
    void finishAclFlowRun(const AclProcessResult &result, const QString &project);
    // The run's end, told once from the final read of its log: success, the tasks never reported, or
    // the program's error; tasks marked completed without a line of their own are named.
    void announceAclRunEnd(const QStringList &unreported);
    // A run whose program ended with another exit code than 0, told once its status log was read: the
    // tasks of the run never reported (empty: every step reported), or none when the watch had stopped.
    void reportAclRunFailure(const std::optional<QStringList> &unreported);
    // `text` followed by " ACL reported an error: ... (exit code 0).", when ACL wrote one.
    QString withAclErrorAtZero(const QString &text) const;
    void endAclLaunch();
    void calculateAclRecordCounts();
    void showAclSettingsError(const QString &title, const QString &text);
    // The import lines of an ACL-mode import, the table they create and the notice when it is there.
    struct AclImportLines {
        QString lines;
        QString table;
        QString successText;
    };
    // Writes the header, the lines and QUIT as the flow script and runs it on the stub batch; false when
    // refused (settings, project, ACL open) or the lines or script could not be made.
    bool runAclImportScript(const std::function<AclImportLines()> &lines, QString *failure = nullptr,
                            const AclImportFinished &finished = {});

    AclRunMonitor *aclMonitor_ = nullptr;   // one per run, a child of the controller
    AclBatchProcess *aclProcess_ = nullptr; // the running ACL program, a child of the controller
    AclRunDialogs *aclDialogs_ = nullptr;
    std::chrono::milliseconds aclPollInterval_{1000};
    bool aclLaunchFromCanvas_ = false;
    // The flow run's program, once it has ended: its exit code and, for another code than 0, what it said.
    std::optional<int> aclExitCode_;
    QString aclFailure_;
    QString aclErrorAtZero_;      // what ACL wrote to its error output when it ended with 0
    QString aclFailedTaskId_;     // the task the failed run stopped at
    bool aclAllReported_ = false; // every watched task of the run reported complete
    // The last flow run's task states, as its status log told them. They belong to the run, not to the
    // view: its flow shown again (after another view, or closed and opened again) shows them.
    QString aclRunProject_;
    QString aclRunFlow_;
    QHash<QString, TaskStatus> aclRunStates_;
    bool aclRunFlowShown() const;
    void setAclRunStatus(const QString &taskId, TaskStatus status);
    // The run's states onto the tiles of its flow, when that is the flow shown.
    void showAclRunStates();
    AclRunMonitor::Hooks aclRunHooks();
    void connectAclMonitor(AclRunMonitor *monitor);
    // A project opened again: the run left going when it was closed (taken over, its end told when it
    // comes), or what the status log of its last run says.
    void takeOverLastAclRun();
    QString aclTakenOverNotice_; // says a run left going is followed again; it goes at the run's end
    // Closing or exiting while ACL runs: the question, then the wait for the run's end; true when the
    // close may go on (a run left going is handed on when the page goes, never stopped).
    bool letAclRunOnClose(bool exiting);
    void leaveAclRunGoing();
    bool aclFlowRunActive_ = false; // aclProcess_ runs the flow that aclMonitor_ watches
    QString aclRunOrigin_;          // where a run this page follows but did not start was started
    bool aclExitCodeKnown_ = true;  // false for a run an earlier session started
    qint64 aclRunPid_ = 0;          // the process of the recorded flow run this page follows
    // The flow run's record, for a later session to follow it should this one go first.
    void recordAclRun(const AclBatchProcess *process);
    // A run of the open project that another session started and ACL still runs.
    std::optional<AclRunRecord> aclRunElsewhere() const;
    // Why another run cannot start now, naming the flow that runs.
    QString aclStillRunningText() const;
    // A run of the open project that another window started after this one opened it is followed as a
    // later session follows it: looked for at each poll while this page follows no run.
    QTimer *aclRunElsewhereWatch_ = nullptr;
    void followAclRunStartedElsewhere();
    // ---- end of the ACL mode ----

public:
    // ---- ACL project switching and scripts (builder_controller_acl_projects.cpp) ----
    bool hasCanvasTasks() const;
    // Another ACL project: the canvas, the flow's identity and the undo history start empty, then the
    // project's lists are read. False when the user kept this project (asked while ACL runs).
    bool switchAclProject(const QString &path, const QString &name);
    // Before another project replaces this one: a run still going is asked about as Close asks, and left
    // going or waited for. False when the user kept this project; nothing else is touched before that.
    bool releaseAclRunForSwitch();
    // The current flow into the open ACL project (the Save & Load answer); false when it was not saved.
    bool saveFlowIntoAclProject();
    // After a script was saved from the editor: the lists again, and the page saved.
    void aclScriptSaved();
    // The first edit in the script editor.
    void aclScriptEdited();
    // The inline SQL editor's first change, and its save (the lists again, the page saved).
    void sqlScriptEdited();
    void sqlScriptSaved();
    // The page's Save, Save Script As and the sidebar's Delete of ACL scripts. `editorBody` is the open
    // editor's unsaved text, which the copy takes.
    bool saveAclScript();
    bool saveAclScriptAs(const std::optional<QString> &editorBody = std::nullopt);
    void deleteAclScript(const QString &scriptName);
    // An ACL flow of the sidebar onto the canvas, after the unsaved-changes question: it becomes the open
    // flow with the project as its path. A refused or failed open says why and leaves the canvas as it was.
    bool loadFlowFromAclFile(const QString &flowName);
    // The sidebar's "Run" of an ACL flow: opened as above, then, once the canvas has shown it, run.
    void runFlowFromAcl(const QString &flowName);
    // The open flow after its section was renamed or deleted in the project: its name follows, or the
    // canvas is emptied (the view stays).
    void aclFlowRenamed(const QString &oldName, const QString &newName);
    void aclFlowDeleted(const QString &name);
    // A table pointed at another data file: the lists again, and the table view reads the new file.
    void aclTableDataFileChanged(const QString &tableName);
    // ---- end of ACL project switching and scripts ----

signals:
    void flowChanged();         // tasks, connections, groups, identity
    void taskStatusesChanged(); // run statuses only
    void savedChanged(bool saved);
    void runStateChanged();
    void projectChanged();
    void projectListsChanged();
    void workspaceChanged();
    void historyChanged();
    void notice(const QString &text, kto::NoticeTone tone, int seconds);
    // A notice shown earlier with this text no longer holds (the state it told of has ended).
    void noticeWithdrawn(const QString &text);
    // A new ACL run starts: the notices of the run before it go.
    void runNoticesCleared();
    // Another project takes the page's place: the notices shown belong to the one before.
    void projectNoticesCleared();
    // A run of a stored SQL script failed at that statement (counted from 1).
    void scriptStatementFailed(const QString &scriptId, int statementNumber);
    // A run ended: `succeeded` is false when it failed or was stopped.
    void runFinished(bool succeeded);
    // Tables were added or replaced: a table view drops the filter it shows and reads its table afresh.
    void tableFiltersForgotten();

private:
    struct RunContext;
    class ObjectUi;
    class ValidationView;
    class SaveAsViewAdapter;
    friend class ObjectUi;

    void showNotice(const QString &text, NoticeTone tone, int seconds = 4);
    // A script made from an AI answer runs the first time only after its review; true when it may run.
    // A flow proposed by the AI assistant runs the first time only after its tasks that act outside the
    // project were confirmed; those of the answer that reach outside the project's folder refuse the run.
    // Its approval is kept once that run has succeeded: a run that failed on its way reviewed nothing.
    bool approveAiFlowFirstRun();
    // A flow approved before: refused, with its approval taken back, when its answer's paths have moved.
    bool aiFlowPlacesHold();
    // The end of a run: a first run of a proposed flow that succeeded approves it here.
    void approveAiFlowAfterRun(bool succeeded);
    bool approveAiScriptFirstRun(const QString &scriptId, const QString &body, const QString &answerSql);
    // A copy of a task the AI assistant proposed stays the answer's until the user changes it; in a flow
    // that has had its first run, the flow is reviewed again.
    void keepProposedMarkOnCopy(const RaruzazizTask &source, const RaruzazizTask &copy);
    // A task saved with what a model suggested is the model's, as a task of a proposed flow is: the flow is
    // reviewed at its next run from the builder, and refused unattended until then.
    void markTaskFromModel(const QString &taskId);
    bool approveAiScriptCode(const QString &scriptId, const QString &code, const QString &answerSql,
                             QStringList *answerPaths = nullptr);
    // A script approved before: refused, with its approval taken back, when its answer's paths have moved.
    bool aiScriptPlacesHold(const QString &scriptId);
    void setSaved(bool saved);
    void markEdited();
    void resetHistory();
    void emitFlowChanged();
    // Every task's field status derived again from the flow as it is now (its configuration, its fields, its
    // upstream task) whenever the flow changes, so a task that needs attention is marked at once; once a run
    // ends, a task it completed also loses a mark whose cause is gone. An append target that no longer fits
    // keeps its mark.
    void refreshFieldErrorMarks(bool runEnded = false);
    // No flow is open any more (it was deleted, or another project took its place): the canvas, its
    // groups, live data settings and task counter go, and the blank view shows.
    void closeOpenFlow();

    // The JSON loader on the page's lists, field work included; throws when the document is unreadable,
    // with the page untouched.
    // `mayReadImportSource` as for the field propagation's reconcile: an Import Data task it refuses is not read
    // for its fields.
    void loadDocument(const Json &document, const std::function<bool(const RaruzazizTask &)> &mayReadImportSource = {});
    // The same on a flow of its own, without the page: `loadFields` gives an Open Table task its table's
    // fields, `setViewMode` takes the view the document asks for, `resetHistory` runs once the fields are done.
    // Returns how many export tasks were migrated.
    static int loadDocumentInto(BuilderFlow &flow, const Json &document, AppMode mode,
                                const std::function<void(RaruzazizTask &)> &loadFields,
                                const std::function<bool(const RaruzazizTask &)> &mayReadImportSource,
                                const std::function<void(UiViewMode)> &setViewMode,
                                const std::function<void()> &resetHistory);
    // The message a load's migrated export tasks call for (none for 0).
    void reportMigratedExportTasks(int count);
    // Of a flow the AI assistant proposed: whether an Import Data task may be read for its fields, which is not
    // so while it stands as proposed and its first run will refuse what it reads. With `wholeAnswer` every task
    // is the answer's (the flow is being loaded from it); otherwise the stored flow `flowId`'s pending answer
    // says which are (none when it waits for no first run), and without a `flowId` there is no check (empty).
    std::function<bool(const RaruzazizTask &)> aiAnswerImportReadable(const std::optional<QString> &flowId,
                                                                      bool wholeAnswer = false);
    void loadTableFieldsSimple(RaruzazizTask &task);
    void restoreFromSnapshot(const QList<Json> &taskMaps, const QList<Json> &connectorMaps);
    // The field work after undo or redo: table fields, propagation (not for the untouched first state)
    // and the tasks' variables.
    void recomputeFieldsAfterRestore();
    // Reads the stored flow back, or empties the canvas when there is none to read.
    void discardFlowEdits();
    bool saveWorkflowQuindle();
    FlowSaveRequest quindleSaveRequest();
    FlowSaveCallbacks quindleSaveCallbacks();
    bool saveWorkflowAcl();
    QString encodeFlowDocument() const;

    void startRun(bool continueIncompleteOnly, std::optional<QSet<QString>> onlyTaskIds);
    void startScript(const QString &sql, const std::optional<QString> &scriptId);
    // With the live data view on and following updates, the incomplete part of the flow runs by itself
    // (file exports left out) and the view then shows the saved task.
    void maybeAutoContinueAfterTaskSave(const QString &taskId);
    void autoContinueThenFollowSavedTask(const QString &taskId);
    void autoContinueAfterEnablingLiveUpdate();
    // Now when no flow run is in progress, else once the run has finished.
    void whenFlowRunEnds(const std::function<void()> &step);
    void refreshAfterAdhocSqlExecution();
    void finishRun();
    // The Korvel mode's half of stopFileMonitoring.
    void stopRunStatusWatch();
    void applyRunStatus(const QString &taskId, TaskStatus status);
    void setStatuses(const QStringList &taskIds, TaskStatus status);
    QStringList runFromHereTaskIds(const QString &taskId) const;
    // The canvas's propagation steps of a new connection and of a removed one (no undo step).
    void propagateNewConnection(const QString &sourceId, const QString &targetId);
    void deleteConnector(const TaskConnection &connection);

    DuckDbManager &manager_;
    BuilderDialogs &dialogs_;
    AppSettings settings_;
    BuilderFlow flow_;
    BuilderRunState run_;
    ProjectSession session_;
    WorkspaceView workspace_;
    std::unique_ptr<HistoryManager> history_;
    std::unique_ptr<AppStateManager> appState_;
    std::unique_ptr<ObjectUi> objectUi_;
    std::unique_ptr<RunContext> runContext_;
    // A proposed flow's first run under way: the paths of its answer, approved once the run succeeds.
    struct FlowApproval {
        QString flowId;
        QStringList answerPaths;
    };
    std::optional<FlowApproval> approvalAfterRun_;
    bool listsReloadPending_ = false;
    QTimer *stopRetry_ = nullptr; // repeats the cancel until the stopped run has ended
    double sidebarWidth_ = 180;
    std::chrono::milliseconds watchInterval_{1000};
};

} // namespace kto
