// The flow canvas's operations of the builder controller: placing and inserting tasks, the propagation
// around new and removed connections, tile drags, deletions and output table names.

#include "builder/builder_controller.h"
#include "tour/ftx_controller.h"

#include "acl/acl_table_names.h"
#include "canvas/connection_rules.h"
#include "canvas/flow_canvas_geometry.h"
#include "canvas/flow_group_topology.h"
#include "history/app_state_manager.h"
#include "model/codecs/append_input_resolution.h"
#include "model/task/task_traversal.h"
#include "platform/console.h"
#include "propagation/connection_manager.h"
#include "propagation/field_propagation_manager.h"
#include "propagation/field_propagation_status.h"
#include "propagation/import_data_flow_display.h"

#include <QRegularExpression>

namespace kto {

namespace {

bool isOneOf(const QString &type, std::initializer_list<const char *> names) {
    for (const char *name : names)
        if (type == QLatin1String(name))
            return true;
    return false;
}

bool isJoinOrFindReplace(const QString &type) { return isOneOf(type, {"Join Table", "Find and Replace"}); }

// The output table a new task starts with.
QString initialOutputTableName(const QString &type, const QString &name, const QString &inputData) {
    if (isOneOf(type, {"Extract Data",   "Append",    "Sort Data",      "Join Table",      "Find and Replace",
                       "Duplicates",     "Summarize", "Running Totals", "Sequence",        "Sample",
                       "Flatten File",   "Count",     "Total",          "Statistics",      "Benford Analysis",
                       "Cleanse Fields", "Unpivot",   "Unique",         "Text to Columns", "Crosstab",
                       "Macro"}))
        return name;
    if (type == QLatin1String("Open Table"))
        return inputData;
    if (type == QLatin1String("Import Data")) {
        QString table = name;
        table.replace(QLatin1Char(' '), QLatin1Char('_'));
        static const QRegularExpression other(QStringLiteral("[^a-zA-Z0-9_]"));
        return table.replace(other, QStringLiteral("_"));
    }
    return {};
}

int indexOfTask(const QList<RaruzazizTask> &tasks, const QString &id) {
    for (int i = 0; i < tasks.size(); ++i)
        if (tasks.at(i).id == id)
            return i;
    return -1;
}

} // namespace

QString BuilderController::addCanvasTask(const QString &type, const QPointF &position, const QString &tableName,
                                         const QString &scriptName) {
    if (type == QLatin1String("Python"))
        return {};
    const QString name = flow_.takeNextTaskName();
    QString inputData;
    if (type == QLatin1String("Sample"))
        inputData = QStringLiteral("Random Rows|100|");
    if (!tableName.isEmpty())
        inputData = tableName;
    if (!scriptName.isEmpty())
        inputData = scriptName;
    const QString output = tableName.isEmpty() ? initialOutputTableName(type, name, inputData) : tableName;
    QString id =
        addTask({.type = type, .position = position, .name = name, .inputData = inputData, .outputTableName = output});
    maybeFollowLiveDataOnTaskAdded(id);
    // An Open Table task that names its table has nothing to run.
    if (!tableName.isEmpty())
        onOpenTableConfiguredWithKnownTable(id);
    if (session_.isQuindle())
        FtxController::instance().notifyTaskAdded(type);
    return id;
}

bool BuilderController::opensEditorForNewTask(const QString &type) const {
    if (!settings_.openNewTasksForEdit || isOneOf(type, {"Join Table", "Append", "Find and Replace"}))
        return false;
    if (type == QLatin1String("Open Table")) {
        const bool acl = session_.aclProjectPath && !session_.aclProjectPath->trimmed().isEmpty();
        return acl || session_.hasKtoProject();
    }
    return true;
}

void BuilderController::propagateNewConnection(const QString &sourceId, const QString &targetId) {
    try {
        RaruzazizTask &source = *flow_.task(sourceId);
        RaruzazizTask &target = *flow_.task(targetId);
        if (target.type == QLatin1String("Append"))
            target.inputData = syncedAppendInputData(target.inputData, target.inputConnections);
        if (isJoinOrFindReplace(target.type)) {
            FieldPropagationManager::reconcileJoinTableAfterConnectionChange(target, flow_.tasks, flow_.connections);
        } else {
            if (!target.getPrimaryInputFields().isEmpty() || target.hasOutputFields())
                FieldPropagationManager::handleConnectionReconnection(source, target, flow_.tasks, flow_.connections);
            else
                ConnectionManager::handleNewConnection(source, target, flow_.tasks, flow_.connections);
            // The source may have had no fields yet; once it has, the target's list for it must match.
            if (source.outputFieldList.isEmpty())
                FieldPropagationManager::applyFieldPropagationRules(source);
            const FieldList outputs = source.getOutputFields();
            if (!outputs.isEmpty()) {
                const qsizetype at = target.inputConnections.indexOf(sourceId);
                const FieldList current =
                    at >= 0 && at < target.inputFieldLists.size() ? target.inputFieldLists.at(at) : FieldList();
                if (at >= 0 && !FieldPropagationStatus::_areFieldListsEqual(current, outputs))
                    FieldPropagationManager::handleConnectionReconnection(source, target, flow_.tasks,
                                                                          flow_.connections);
            }
        }
    } catch (const std::exception &error) {
        // The connection stands; its fields are worked out again on the next edit or load.
        printLine(QStringLiteral("\u26A0\uFE0F CONNECTION: field propagation after a new connection failed: ") +
                  QString::fromUtf8(error.what()));
    }
    FieldPropagationManager::refreshTaskScalarVariables(flow_.tasks, flow_.connections,
                                                        session_.mode == AppMode::ACL_Raruzaziz);
    updateAllOutputTableNames();
}

void BuilderController::deleteConnector(const TaskConnection &connection) {
    RaruzazizTask *source = flow_.task(connection.sourceTaskId);
    RaruzazizTask *target = flow_.task(connection.targetTaskId);
    for (qsizetype i = 0; i < flow_.connections.size(); ++i)
        if (flow_.connections.at(i).sourceTaskId == connection.sourceTaskId &&
            flow_.connections.at(i).targetTaskId == connection.targetTaskId) {
            flow_.connections.removeAt(i);
            break;
        }
    if (source)
        source->outputConnections.removeOne(connection.targetTaskId);
    if (!target)
        return;
    target->inputConnections.removeOne(connection.sourceTaskId);
    try {
        if (target->type == QLatin1String("Append"))
            target->inputData = syncedAppendInputData(target->inputData, target->inputConnections);
        ConnectionManager::handleConnectionDeletion(*target, flow_.tasks, flow_.connections);
        if (isJoinOrFindReplace(target->type)) {
            FieldPropagationManager::reconcileJoinTableAfterConnectionChange(*target, flow_.tasks, flow_.connections);
        } else if (target->type == QLatin1String("Append")) {
            target->clearInputFieldLists();
            for (const QString &inputId : target->inputConnections)
                if (const RaruzazizTask *input = flow_.task(inputId); input && input->hasOutputFields())
                    target->addInputFieldList(input->getOutputFields());
            FieldPropagationManager::applyFieldPropagationRules(*target);
            FieldPropagationStatus::updateTaskFieldPropagationStatus(*target, flow_.tasks);
            FieldPropagationManager::propagateFieldsToConnectedTasksRespectingModifiers(*target, flow_.tasks,
                                                                                        flow_.connections);
        }
        // Other targets keep their lists, so reconnecting the same source restores the flow.
    } catch (const std::exception &error) {
        printLine(QStringLiteral("\u26A0\uFE0F CONNECTION: field clean-up after a removed connection failed: ") +
                  QString::fromUtf8(error.what()));
    }
    FieldPropagationManager::refreshTaskScalarVariables(flow_.tasks, flow_.connections,
                                                        session_.mode == AppMode::ACL_Raruzaziz);
    updateAllOutputTableNames();
}

bool BuilderController::removeConnection(const TaskConnection &connection) {
    const bool present = std::any_of(flow_.connections.begin(), flow_.connections.end(), [&](const TaskConnection &c) {
        return c.sourceTaskId == connection.sourceTaskId && c.targetTaskId == connection.targetTaskId;
    });
    if (!present)
        return false;
    deleteConnector(connection);
    markEdited();
    return true;
}

bool BuilderController::insertTaskOnConnection(const QString &type, const QPointF &dropPoint,
                                               const TaskConnection &connection, QString *newTaskId,
                                               const QString &tableName, const QString &scriptName,
                                               const std::optional<DoFlowConfig> &doFlow) {
    if (!flow_.task(connection.sourceTaskId) || !flow_.task(connection.targetTaskId))
        return false;
    // An inserted task is not followed on its own: the run after the insertion shows what it changed.
    const std::optional<QString> follow = flow_.liveDataFollowTaskId;
    const QString id = addCanvasTask(type, flow_geometry::insertedTaskPosition(dropPoint), tableName, scriptName);
    flow_.liveDataFollowTaskId = follow;
    if (newTaskId)
        *newTaskId = id;
    if (id.isEmpty())
        return false;
    // A flow from the sidebar: the task calls that flow before it takes its place in the connection.
    if (doFlow && doFlow->isConfigured()) {
        RaruzazizTask &task = *flow_.task(id);
        task.name = DoFlowConfig::canvasTaskName(doFlow->flowName);
        task.inputData = doFlow->encode();
        task.updateSettingsStatus();
    }
    const RaruzazizTask source = *flow_.task(connection.sourceTaskId);
    const RaruzazizTask target = *flow_.task(connection.targetTaskId);
    const RaruzazizTask inserted = *flow_.task(id);
    if (!canConnectTasks(source, inserted, flow_.connections, flow_.tasks) ||
        !canConnectTasks(inserted, target, flow_.connections, flow_.tasks)) {
        showNotice(QStringLiteral("Cannot insert \"") + type + QStringLiteral("\" on this connection (") + source.name +
                       QStringLiteral(" \u2192 ") + target.name + QStringLiteral(")."),
                   NoticeTone::warning);
        return false;
    }
    // The new task takes the replaced input's place, so a Join Table's left input stays its left input.
    const qsizetype inputPlace = target.inputConnections.indexOf(source.id);
    deleteConnector(connection);
    if (flow_.connect(source.id, id) == BuilderFlow::ConnectRefusal::none) {
        propagateNewConnection(source.id, id);
        if (session_.isQuindle())
            FtxController::instance().onExtractTaskConnected(source.type, type);
    }
    if (RaruzazizTask *task = flow_.task(id)) {
        FieldPropagationManager::applyFieldPropagationRules(*task);
        FieldPropagationStatus::updateTaskFieldPropagationStatus(*task, flow_.tasks);
    }
    if (flow_.connect(id, target.id) == BuilderFlow::ConnectRefusal::none) {
        RaruzazizTask &after = *flow_.task(target.id);
        if (inputPlace >= 0 && inputPlace < after.inputConnections.size() - 1) {
            after.inputConnections.move(after.inputConnections.size() - 1, inputPlace);
            if (after.type == QLatin1String("Append")) {
                const AppendInputResolution stored = parseAppendInputData(after.inputData);
                after.inputData = formatAppendInputData(after.inputConnections, stored.includeSourceTable);
            }
            if (after.inputFieldLists.size() == after.inputConnections.size())
                after.inputFieldLists.move(after.inputFieldLists.size() - 1, inputPlace);
        }
        propagateNewConnection(id, target.id);
        RaruzazizTask &targetNow = *flow_.task(target.id);
        FieldPropagationStatus::updateTaskFieldPropagationStatus(targetNow, flow_.tasks);
    }
    FieldPropagationManager::refreshTaskScalarVariables(flow_.tasks, flow_.connections,
                                                        session_.mode == AppMode::ACL_Raruzaziz);
    RaruzazizTask &task = *flow_.task(id);
    const bool configuredOpenTable = task.type == QLatin1String("Open Table") &&
                                     (!task.inputData.trimmed().isEmpty() || !task.outputTableName.trimmed().isEmpty());
    if (!configuredOpenTable)
        task.status = TaskStatus::notProcessed;
    for (const RaruzazizTask *downstream : TaskTraversal::findDownstreamTasks(flow_.connections, flow_.tasks, task))
        if (RaruzazizTask *each = flow_.task(downstream->id))
            each->status = TaskStatus::notProcessed;
    addInsertedTaskToEdgeGroup(id, source.id, target.id);
    markEdited();
    showNotice(QStringLiteral("Inserted ") + task.name + QStringLiteral(" between ") + source.name +
                   QStringLiteral(" and ") + target.name,
               NoticeTone::success, 2);
    return true;
}

void BuilderController::moveTasksDuringDrag(const QHash<QString, QPointF> &positions) {
    bool moved = false;
    // A loop's member stops where its frame's header strip still shows on the canvas; one a stored flow
    // placed higher goes no higher, so a drag never pushes it down.
    const bool anyHigh = std::any_of(positions.begin(), positions.end(),
                                     [](const QPointF &p) { return p.y() < FlowGroupLayout::kMinimumMemberY; });
    QSet<QString> members;
    if (anyHigh && session_.isQuindle())
        for (const FlowGroupConfig &group : flowGroups())
            members.unite(QSet<QString>(group.memberTaskIds.begin(), group.memberTaskIds.end()));
    for (auto it = positions.begin(); it != positions.end(); ++it) {
        RaruzazizTask *task = flow_.task(it.key());
        if (!task)
            continue;
        QPointF to = it.value();
        if (members.contains(it.key()))
            to.setY(std::max(to.y(), std::min(FlowGroupLayout::kMinimumMemberY, task->position.y())));
        if (task->position == to)
            continue;
        task->position = to;
        moved = true;
        // An Append keeps its stored input order while its connections are redrawn.
        if (task->type == QLatin1String("Append") && !task->inputData.isEmpty()) {
            const AppendInputResolution order = resolveAppendInputs(task->inputData, task->inputConnections);
            task->inputConnections = order.inputTaskIds;
            task->inputData = formatAppendInputData(order.inputTaskIds, order.includeSourceTable);
        }
    }
    if (moved)
        emit flowChanged();
}

void BuilderController::endTaskDrag() {
    appState_->pushCurrentStateDebounced();
    setSaved(false);
    emit historyChanged();
}

void BuilderController::setTaskSelection(const QStringList &taskIds) {
    const QSet<QString> selection(taskIds.begin(), taskIds.end());
    if (selection == workspace_.selectedTaskIds)
        return;
    workspace_.selectedTaskIds = selection;
    emit workspaceChanged();
}

namespace {

const std::initializer_list<const char *> kNamedOutputTypes{"Extract Data", "Benford Analysis", "Cleanse Fields"};
const std::initializer_list<const char *> kOwnTableTypes{
    "Append",   "Sort Data", "Join Table",   "Find and Replace", "Duplicates", "Summarize", "Running Totals",
    "Sequence", "Sample",    "Flatten File", "Crosstab",         "Unpivot",    "Unique",    "Text to Columns",
    "Python",   "Macro"};

// A task whose table is its own (or its source's); the others pass their input's table on.
bool ownsOutputTableName(const QString &type) {
    return isOneOf(type, kNamedOutputTypes) || isOneOf(type, kOwnTableTypes) || type == QLatin1String("Open Table") ||
           type == QLatin1String("Import Data");
}

} // namespace

void BuilderController::updateAllOutputTableNames() { updateOutputTableNames(flow_.tasks, session_.mode); }

void BuilderController::updateOutputTableNames(QList<RaruzazizTask> &tasks, AppMode mode) {
    for (RaruzazizTask &task : tasks) {
        const QString &type = task.type;
        if (isOneOf(type, kNamedOutputTypes)) {
            if (task.outputTableName.isEmpty() || task.outputTableName == task.name)
                task.outputTableName = task.name;
            else if (mode == AppMode::ACL_Raruzaziz && type == QLatin1String("Extract Data"))
                // ACL writes the table under the name it can read; tasks downstream and the record counts
                // look for that one.
                task.outputTableName = aclTableName(task.outputTableName);
        } else if (isOneOf(type, kOwnTableTypes)) {
            task.outputTableName = task.name;
        } else if (type == QLatin1String("Open Table")) {
            task.outputTableName = task.inputData;
        } else if (type == QLatin1String("Import Data")) {
            const QString label = importDataFlowDisplay(task).tableLabel;
            if (!label.isEmpty())
                task.outputTableName = label;
        } else if (task.inputConnections.isEmpty()) {
            task.outputTableName.clear();
        }
    }
    // The rest pass their input's table on. A chain of them may stand in the list in any order (an
    // imported workflow's does), so the names are carried along until none changes; a cycle ends too.
    for (qsizetype round = 0; round <= tasks.size(); ++round) {
        bool changed = false;
        for (RaruzazizTask &task : tasks) {
            if (task.inputConnections.isEmpty() || ownsOutputTableName(task.type))
                continue;
            const int at = indexOfTask(tasks, task.inputConnections.first());
            const QString input = tasks.at(at >= 0 ? at : 0).outputTableName;
            if (task.outputTableName != input) {
                task.outputTableName = input;
                changed = true;
            }
        }
        if (!changed)
            break;
    }
}

} // namespace kto
