// The builder controller's operations behind the task editors: what an editor's Save and Delete do to
// the flow.

#include "builder/builder_controller.h"
#include "tour/ftx_controller.h"

#include "editors/task_edit_apply.h"
#include "editors/task_editor_registry.h"
#include "model/task/task_type_info.h"
#include "platform/console.h"
#include "project/duckdb_manager.h"
#include "propagation/field_propagation_status.h"
#include "propagation/field_propagation_manager.h"
#include "sqlgen/extract_append.h"
#include "text/sql_quoting.h"
#include "variables/variable_propagation.h"

namespace kto {

namespace {

// An Extract Data task that appends to a table of its own choosing, checked against that table's columns
// before the undo snapshot; a table that cannot be described (not there yet) and every failure of the
// check give nothing.
std::optional<QString> extractAppendMismatch(DuckDbManager &manager, const QString &projectPath,
                                             const RaruzazizTask &task) {
    if (!shouldGenerateExtractAppend(task.filter, task.outputTableName, task.name))
        return std::nullopt;
    try {
        // Read beside the run, so saving the editor during a run never waits for its statement.
        QList<DescribeRow> rows;
        for (const ResultRow &row :
             manager.readBesideRun(projectPath, QStringLiteral("DESCRIBE SELECT * FROM ") +
                                                    quoteTableName(task.outputTableName.trimmed()))) {
            DescribeRow described;
            for (int i = 0; i < row.size(); ++i)
                described.insert(row.names().at(i), row.values().at(i).toString());
            rows.append(described);
        }
        if (const std::optional<ExtractAppendSchemaMismatch> mismatch =
                compareExtractAppendSchemas(rows, task.getOutputFields(), task.outputTableName.trimmed()))
            return mismatch->message;
    } catch (...) {}
    return std::nullopt;
}

// The variables a member of a looping group offers: the loop's two first, then the task's own without
// those names.
QList<TaskScalarVariable> withGroupLoopVariables(const QList<FlowGroupConfig> &groups,
                                                 const QList<TaskScalarVariable> &variables, const QString &taskId) {
    const auto group = std::find_if(groups.begin(), groups.end(),
                                    [&](const FlowGroupConfig &g) { return g.memberTaskIds.contains(taskId); });
    if (group == groups.end() || group->loopMode == MacroLoopMode::none)
        return variables;
    const QString table = group->driverTable.isEmpty() ? group->name : group->driverTable;
    const QString column = group->sourceColumn.isEmpty() ? QStringLiteral("variable_value") : group->sourceColumn;
    QList<TaskScalarVariable> merged{
        {QStringLiteral("vGroupField"), QStringLiteral("vGroupField"), group->id, table, column,
         QStringLiteral("Character")},
        {QStringLiteral("vGroupLoopOrd"), QStringLiteral("vGroupLoopOrd"), group->id, table,
         QStringLiteral("loop_ordinal"), QStringLiteral("Integer")},
    };
    for (const TaskScalarVariable &variable : variables)
        if (variable.qualifiedName.compare(QLatin1String("vGroupField"), Qt::CaseInsensitive) != 0 &&
            variable.qualifiedName.compare(QLatin1String("vGroupLoopOrd"), Qt::CaseInsensitive) != 0)
            merged.append(variable);
    return merged;
}

} // namespace

void BuilderController::prepareTaskEditor(const QString &taskId) {
    if (!flow_.task(taskId) || session_.mode == AppMode::NotSelected)
        return;
    try {
        FieldPropagationManager::refreshTaskScalarVariables(flow_.tasks, flow_.connections,
                                                            session_.mode == AppMode::ACL_Raruzaziz);
    } catch (const std::exception &error) {
        printLine(QStringLiteral("Task variable refresh before an editor failed: ") + QString::fromUtf8(error.what()));
    }
    if (session_.isQuindle()) {
        const QList<FlowGroupConfig> groups = flow_.groupConfigs();
        if (!groups.isEmpty()) {
            RaruzazizTask *task = flow_.task(taskId);
            task->scalarVariables = withGroupLoopVariables(groups, task->scalarVariables, taskId);
        }
    }
}

bool BuilderController::applyTaskEdit(const QString &taskId, const TaskEditResult &result) {
    RaruzazizTask *task = flow_.task(taskId);
    if (!task)
        return false;
    const TaskEditorEntry *found = TaskEditorRegistry::find(task->type);
    const TaskEditorEntry &entry = found ? *found : TaskEditorRegistry::generic();
    TaskApplyContext context{flow_.tasks, flow_.connections, session_.mode == AppMode::ACL_Raruzaziz,
                             [this](RaruzazizTask &target) { loadTableFieldsSimple(target); }};
    applyTaskEditResult(entry, taskId, result, context);
    if (result.fromModel)
        markTaskFromModel(taskId);
    if (entry.editor == TaskEditorId::setVariable && session_.isQuindle() && session_.hasKtoProject())
        FieldPropagationManager::refreshTaskScalarVariablesAligned(flow_.tasks, flow_.connections,
                                                                   session_.ktoProjectPath, manager_);
    if (entry.editor == TaskEditorId::extractData && session_.isQuindle() && session_.hasKtoProject())
        if (const std::optional<QString> mismatch =
                extractAppendMismatch(manager_, session_.ktoProjectPath->trimmed(), *flow_.task(taskId))) {
            flow_.task(taskId)->fieldPropagationStatus = kFieldFlowNeedsAttention;
            showNotice(*mismatch, NoticeTone::warning, 6);
        }
    ensureConsistentFieldState();
    if (entry.editor == TaskEditorId::extractData && session_.isQuindle())
        FtxController::instance().onExtractFilterConfigured(result.filter.value_or(QString()));
    resetTaskAndDownstreamStatuses(taskId);
    markEdited();
    maybeAutoContinueAfterTaskSave(taskId);
    return true;
}

bool BuilderController::applyPrintReportFromImportEditor(const QString &taskId, const QString &outputTableName,
                                                         const QStringList &columnNames,
                                                         const QString &printReportJson) {
    TaskApplyContext context{flow_.tasks, flow_.connections, session_.mode == AppMode::ACL_Raruzaziz};
    if (!kto::applyPrintReportFromImportEditor(taskId, outputTableName, columnNames, printReportJson, context))
        return false;
    ensureConsistentFieldState();
    resetTaskAndDownstreamStatuses(taskId);
    markEdited();
    maybeAutoContinueAfterTaskSave(taskId);
    return true;
}

void BuilderController::refreshFieldErrorMarks(bool runEnded) {
    const bool checksAppends = session_.isQuindle() && session_.hasKtoProject();
    for (RaruzazizTask &task : flow_.tasks) {
        const QString derived = FieldPropagationStatus::_determineFieldPropagationStatus(task, flow_.tasks);
        if (derived == kFieldFlowNeedsAttention) {
            task.fieldPropagationStatus = derived;
            continue;
        }
        // A mark the rule does not give may still stand for a field update its task has yet to take; one the run
        // has just completed without fault has none left.
        if (task.fieldPropagationStatus == derived || !runEnded || task.status != TaskStatus::completed)
            continue;
        if (checksAppends && task.type == QLatin1String("Extract Data") &&
            extractAppendMismatch(manager_, session_.ktoProjectPath->trimmed(), task))
            continue;
        task.fieldPropagationStatus = derived;
    }
}

void BuilderController::ensureConsistentFieldState() {
    const bool acl = session_.mode == AppMode::ACL_Raruzaziz;
    try {
        FieldPropagationManager::refreshAllTaskFields(flow_.tasks, flow_.connections, acl);
    } catch (const std::exception &error) {
        try {
            FieldPropagationManager::refreshTaskScalarVariables(flow_.tasks, flow_.connections, acl);
        } catch (...) {}
        showNotice(QStringLiteral("Error ensuring field state consistency: ") + QString::fromUtf8(error.what()),
                   NoticeTone::error, 5);
        return;
    }
    if (!session_.isQuindle() || !session_.hasKtoProject())
        return;
    // Quiet: an append target that no longer fits only marks its task.
    for (RaruzazizTask &task : flow_.tasks)
        if (task.type == QLatin1String("Extract Data") && task.fieldPropagationStatus != kFieldFlowNeedsAttention &&
            extractAppendMismatch(manager_, session_.ktoProjectPath->trimmed(), task))
            task.fieldPropagationStatus = kFieldFlowNeedsAttention;
}

} // namespace kto
