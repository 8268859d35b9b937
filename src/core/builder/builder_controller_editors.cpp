// The builder controller's operations behind the task editors: what an editor's Save and Delete do to
// the flow.

#include "builder/builder_controller.h"

#include "editors/task_edit_apply.h"
#include "editors/task_editor_registry.h"
#include "model/task_type_info.h"
#include "platform/console.h"
#include "project/duckdb_manager.h"
#include "propagation/field_propagation_manager.h"
#include "sqlgen/extract_append.h"
#include "sqlgen/sql_utils.h"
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
        const bool opened = manager.ensureOpen(projectPath);
        QList<DescribeRow> rows;
        try {
            for (const ResultRow &row :
                 manager.query(QStringLiteral("DESCRIBE SELECT * FROM ") + quoteTableName(task.outputTableName.trimmed()))) {
                DescribeRow described;
                for (int i = 0; i < row.size(); ++i)
                    described.insert(row.names().at(i), row.values().at(i).toString());
                rows.append(described);
            }
        } catch (...) {
            if (opened)
                manager.closeProject();
            return std::nullopt;
        }
        if (opened)
            manager.closeProject();
        if (const std::optional<ExtractAppendSchemaMismatch> mismatch =
                compareExtractAppendSchemas(rows, task.getOutputFields(), task.outputTableName.trimmed()))
            return mismatch->message;
    } catch (...) {
    }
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
        {QStringLiteral("vGroupField"), QStringLiteral("vGroupField"), group->id, table, column, QStringLiteral("Character")},
        {QStringLiteral("vGroupLoopOrd"), QStringLiteral("vGroupLoopOrd"), group->id, table, QStringLiteral("loop_ordinal"),
         QStringLiteral("Integer")},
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
    if (entry.editor == TaskEditorId::setVariable && session_.isQuindle() && session_.hasKtoProject())
        FieldPropagationManager::refreshTaskScalarVariablesAligned(flow_.tasks, flow_.connections,
                                                                   session_.ktoProjectPath, manager_);
    if (entry.editor == TaskEditorId::extractData && session_.isQuindle() && session_.hasKtoProject())
        if (const std::optional<QString> mismatch =
                extractAppendMismatch(manager_, session_.ktoProjectPath->trimmed(), *flow_.task(taskId))) {
            flow_.task(taskId)->fieldPropagationStatus = kFieldFlowNeedsAttention;
            showNotice(*mismatch, NoticeTone::warning, 6);
        }
    resetTaskAndDownstreamStatuses(taskId);
    markEdited();
    maybeAutoContinueAfterTaskSave(taskId);
    return true;
}

bool BuilderController::deleteEditedTask(const QString &taskId) {
    const RaruzazizTask *task = flow_.task(taskId);
    if (!task)
        return false;
    const QStringList sources = task->inputConnections;
    const QStringList targets = task->outputConnections;
    // A task with several inputs merges them; joining its sources to its targets would not mean the same.
    const bool bridges = sources.size() == 1 && TaskTypeInfo::getStyle(TaskTypeInfo::getTaskTypeFromString(task->type))
                                                        .maxInputs == 1;
    flow_.connections.erase(std::remove_if(flow_.connections.begin(), flow_.connections.end(),
                                           [&](const TaskConnection &c) {
                                               return c.sourceTaskId == taskId || c.targetTaskId == taskId;
                                           }),
                            flow_.connections.end());
    flow_.tasks.erase(std::remove_if(flow_.tasks.begin(), flow_.tasks.end(),
                                     [&](const RaruzazizTask &t) { return t.id == taskId; }),
                      flow_.tasks.end());
    for (RaruzazizTask &other : flow_.tasks) {
        other.outputConnections.removeAll(taskId);
        if (const qsizetype at = other.inputConnections.indexOf(taskId); at >= 0) {
            other.inputConnections.removeAt(at);
            if (at < other.inputFieldLists.size())
                other.inputFieldLists.removeAt(at);
            if (other.inputFields)
                other.inputFields->remove(taskId);
        }
    }
    workspace_.selectedTaskIds.remove(taskId);
    try {
        for (const QString &target : targets) {
            RaruzazizTask *to = flow_.task(target);
            if (!to)
                continue;
            if (bridges && TaskTypeInfo::acceptsAnotherInput(TaskTypeInfo::getTaskTypeFromString(to->type),
                                                             int(to->inputConnections.size())) &&
                flow_.connect(sources.first(), target) == BuilderFlow::ConnectRefusal::none) {
                FieldPropagationManager::handleConnectionReconnection(*flow_.task(sources.first()), *flow_.task(target),
                                                                      flow_.tasks, flow_.connections);
            } else {
                FieldPropagationManager::applyFieldPropagationRules(*to);
                FieldPropagationManager::updateTaskFieldPropagationStatus(*to, flow_.tasks);
            }
        }
        FieldPropagationManager::refreshTaskScalarVariables(flow_.tasks, flow_.connections,
                                                            session_.mode == AppMode::ACL_Raruzaziz);
    } catch (const std::exception &error) {
        printLine(QStringLiteral("Field propagation after a task delete failed: ") + QString::fromUtf8(error.what()));
    }
    if (flow_.liveDataFollowTaskId == taskId)
        flow_.liveDataFollowTaskId.reset();
    markEdited();
    return true;
}

} // namespace kto
