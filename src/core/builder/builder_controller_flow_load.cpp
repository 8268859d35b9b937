// The builder controller reads a flow onto the canvas: a stored document with its fields, and an undo's
// snapshot.

#include "builder/builder_controller.h"
#include "tour/ftx_controller.h"

#include "acl/acl_project_parser.h"
#include "builder/builder_controller_private.h"
#include "history/app_state_manager.h"
#include "history/history_manager.h"
#include "model/codecs/join_table_config.h"
#include "model/flow/snapshot.h"
#include "model/flow/snapshot_loader.h"
#include "model/flow/workflow_file_loader.h"
#include "model/flow/workflow_json_loader_handler.h"
#include "platform/console.h"
#include "project/duckdb_table_fields_loader.h"
#include "project/objects/flow_operations.h"
#include "propagation/field_propagation_manager.h"
#include "importers/import_data_output_fields.h"
#include "variables/variable_propagation.h"

#include <algorithm>

namespace kto {

// ---- loading ----

void BuilderController::loadTableFieldsSimple(RaruzazizTask &task) {
    const QString table = task.inputData.trimmed();
    if (table.isEmpty())
        return;
    FieldList fields;
    if (session_.isQuindle()) {
        if (!session_.hasKtoProject())
            return;
        // Beside the run: a table dropped or an undo during a run must not wait for its statement.
        fields = DuckDbTableFieldsLoader::loadTableFieldsFromDuckDb(manager_, table, session_.ktoProjectPath,
                                                                    DuckDbTableFieldsLoader::Connection::besideRun);
    } else {
        // The ACL project's layout of the table; without it a reopened flow's Open Table had no fields.
        const QString project = session_.aclProjectPath.value_or(QString());
        if (project.trimmed().isEmpty())
            return;
        fields = AclProjectParser::getTableFields(project, table);
    }
    // A table that is missing or empty keeps the fields the task already has.
    if (!fields.isEmpty())
        task.setOutputFields(fields);
}

void BuilderController::loadDocument(const Json &document,
                                     const std::function<bool(const RaruzazizTask &)> &mayReadImportSource) {
    // The project's tables are read once for all the flow's Open Table tasks, as loadTableFieldsSimple reads
    // one: one search of the catalogue per task made a large flow's load cost the tasks times the tables.
    std::optional<ProjectTableFields> tables;
    if (session_.isQuindle() && session_.hasKtoProject())
        tables.emplace(manager_, session_.ktoProjectPath, DuckDbTableFieldsLoader::Connection::besideRun);
    const auto loadFields = [this, &tables](RaruzazizTask &task) {
        if (!tables) {
            loadTableFieldsSimple(task);
            return;
        }
        if (task.inputData.trimmed().isEmpty())
            return;
        // A table that is missing or empty keeps the fields the task already has.
        if (const FieldList fields = tables->fieldsOf(task.inputData.trimmed()); !fields.isEmpty())
            task.setOutputFields(fields);
    };
    const int migrated = loadDocumentInto(
        flow_, document, session_.mode, loadFields, mayReadImportSource,
        [this](UiViewMode mode) {
            workspace_.viewMode = mode;
            // A loaded document is no stored macro: its first save asks for a name and stores a new one.
            workspace_.currentMacroName.reset();
            workspace_.currentMacroId.reset();
        },
        [this] {
            resetHistory();
            setSaved(true);
        });
    reportMigratedExportTasks(migrated);
}

void BuilderController::reportMigratedExportTasks(int count) {
    if (count > 0)
        dialogs_.showMessage(QStringLiteral("Export tasks updated"),
                             QStringLiteral("KTO now combines Export to Excel and Export to CSV into a single Export "
                                            "Data task. Your existing export tasks have been updated automatically "
                                            "and their settings have been preserved. No action is required."));
}

int BuilderController::loadDocumentInto(BuilderFlow &flow, const Json &document, AppMode mode,
                                        const std::function<void(RaruzazizTask &)> &loadFields,
                                        const std::function<bool(const RaruzazizTask &)> &mayReadImportSource,
                                        const std::function<void(UiViewMode)> &setViewMode,
                                        const std::function<void()> &resetHistory) {
    WorkflowJsonLoaderCallbacks c;
    c.addConnection = [&flow](const TaskConnection &connection) { flow.connections.append(connection); };
    c.addTask = [&flow](const RaruzazizTask &task) { flow.tasks.append(task); };
    c.clearFlow = [&flow] {
        flow.tasks.clear();
        flow.connections.clear();
        flow.groups = Json::array();
    };
    c.connections = [&flow]() -> QList<TaskConnection> & { return flow.connections; };
    c.tasks = [&flow]() -> QList<RaruzazizTask> & { return flow.tasks; };
    int migrated = 0;
    c.reportMigratedExportTasks = [&migrated](int count) { migrated = count; };
    c.loadTableFields = loadFields;
    c.resetHistory = resetHistory;
    c.setGroups = [&flow](const Json &groups) { flow.groups = groups.is_array() ? groups : Json::array(); };
    c.setLiveDataView = [&flow](const LiveDataViewSettings &settings) {
        flow.liveDataView = settings;
        flow.liveDataFollowTaskId.reset();
    };
    c.setTaskCounter = [&flow](qint64 counter) { flow.taskCounter = counter; };
    c.setViewMode = setViewMode;
    c.setFlowName = [&flow](const QString &name) { flow.flowName = name; };
    c.runStateUpdate = [](const std::function<void()> &update) { update(); };
    std::function<void()> completion;
    c.scheduleCompletion = [&completion](const std::function<void()> &step) { completion = step; };
    c.restoreImportDataOutputFields = [&mayReadImportSource](RaruzazizTask &task) {
        if (!mayReadImportSource || mayReadImportSource(task))
            restoreImportDataOutputFieldsIfNeeded(task);
    };
    c.reconcileFieldPropagation = [&flow, &loadFields, &mayReadImportSource] {
        FieldPropagationManager::reconcileWorkflowFieldPropagation(flow.tasks, flow.connections, loadFields,
                                                                   mayReadImportSource);
    };
    c.refreshVariables = [&flow] { VariablePropagation::refresh(flow.tasks, flow.connections); };
    WorkflowJsonLoaderHandler::loadWorkflowFromJson(c, joinConfigSummary, document);
    // Stored names may predate a rename or a rule change; the flow's own rules decide them.
    updateOutputTableNames(flow.tasks, mode);
    // The field work runs at once, so a run started right after a load sees the loaded fields.
    if (completion)
        completion();
    return migrated;
}

void BuilderController::restoreFromSnapshot(const QList<Json> &taskMaps, const QList<Json> &connectorMaps) {
    // A snapshot holds no run states: a task the restore gives back as it stands keeps the one it has, so an undo
    // of one edit leaves the other tiles' completed borders.
    QHash<QString, std::pair<Json, TaskStatus>> standing;
    const Snapshot current = Snapshot::fromAppState(flow_.tasks, {}, Json::array());
    for (qsizetype i = 0; i < flow_.tasks.size(); ++i)
        standing.insert(flow_.tasks[i].id, {current.tasks().value(i), flow_.tasks[i].status});
    try {
        SnapshotLoader::loadFromSnapshot(
            connectorMaps, [this](const TaskConnection &connection) { flow_.connections.append(connection); },
            [this](const RaruzazizTask &task) { flow_.tasks.append(task); }, [this] { flow_.connections.clear(); },
            [this] {
                flow_.tasks.clear();
                workspace_.selectedTaskIds.clear();
            },
            [](const std::function<void()> &update) { update(); }, taskMaps);
    } catch (const std::exception &error) {
        printLine(QStringLiteral("Undo restore failed: ") + QString::fromUtf8(error.what()));
    }
    for (const Json &map : taskMaps) {
        const auto kept = standing.constFind(jsonString(map, "id"));
        if (kept == standing.constEnd() || kept->first != map)
            continue;
        if (RaruzazizTask *task = flow_.task(kept.key()))
            task->status = kept->second;
    }
}

void BuilderController::recomputeFieldsAfterRestore() {
    // A restore reads table fields in the Korvel mode only; the ACL mode keeps the restored ones.
    const std::function<void(RaruzazizTask &)> loader = [this](RaruzazizTask &task) {
        if (session_.isQuindle())
            loadTableFieldsSimple(task);
    };
    try {
        for (RaruzazizTask &task : flow_.tasks)
            if (task.type == QLatin1String("Open Table") && task.outputFieldList.isEmpty() &&
                !task.inputData.trimmed().isEmpty())
                loader(task);
        const bool untouched = history_->cursor() == 0 &&
                               std::all_of(flow_.tasks.begin(), flow_.tasks.end(), [](const RaruzazizTask &task) {
                                   return task.getOutputFields().isEmpty() && task.inputFieldLists.isEmpty() &&
                                          task.fieldPropagationStatus == kFieldFlowNeedsAttention;
                               });
        if (!untouched)
            FieldPropagationManager::reconcileWorkflowFieldPropagation(flow_.tasks, flow_.connections, loader,
                                                                       aiAnswerImportReadable(flow_.flowId));
        FieldPropagationManager::refreshTaskScalarVariables(flow_.tasks, flow_.connections,
                                                            session_.mode == AppMode::ACL_Raruzaziz);
    } catch (const std::exception &error) {
        // The restored tasks stay as they are.
        printLine(QStringLiteral("Field propagation after undo failed: ") + QString::fromUtf8(error.what()));
    }
}

} // namespace kto
