#include "propagation/field_propagation_engine.h"

#include "propagation/field_propagation_manager.h"
#include "propagation/field_propagation_rules.h"
#include "propagation/field_propagation_status.h"
#include "propagation/field_rule_helpers.h"
#include "propagation/task_field_rules.h"
#include "propagation/task_rule_groups.h"
#include "variables/variable_propagation.h"
#include "text/json.h"

#include <QSet>
#include <mutex>

namespace kto {

namespace {

// The variables subsystem's propagation unless a caller installs another.
VariableRefresh &installedRefresh() {
    static VariableRefresh refresh = &VariablePropagation::refresh;
    return refresh;
}

// Run paths install the refresh on worker threads while the page may be propagating.
std::mutex &refreshMutex() {
    static std::mutex mutex;
    return mutex;
}

QSet<QString> nameSet(const FieldList &fields) {
    QSet<QString> names;
    for (const AclField &field : fields)
        names.insert(field.name());
    return names;
}

void walkFrom(RaruzazizTask &source, QList<RaruzazizTask> &allTasks, const QList<TaskConnection> &connections,
              PropagationWalk &walk);

void handleMultiInputTarget(const RaruzazizTask &source, RaruzazizTask &target, QList<RaruzazizTask> &allTasks,
                            const QList<TaskConnection> &connections, PropagationWalk &walk) {
    FieldPropagationRules::smartSetIncomingFields(target, source.id, source.getOutputFields());
    const bool isJoin = target.type == QLatin1String("Join Table");
    if (!target.inputData.isEmpty()) {
        if (isJoin)
            FieldPropagationEngine::_recalculateTaskOutputFields(target);
        else
            FieldPropagationManager::applyFieldPropagationRules(target);
    }
    FieldPropagationStatus::updateTaskFieldPropagationStatus(target, allTasks);
    if (target.getOutputFields().isEmpty())
        return;
    const bool ready =
        isJoin ? FieldPropagationRules::isJoinTaskComplete(target, allTasks) : target.inputConnections.size() >= 2;
    if (ready)
        walkFrom(target, allTasks, connections, walk);
}

void handleAppendTarget(RaruzazizTask &target, QList<RaruzazizTask> &allTasks, const QList<TaskConnection> &connections,
                        PropagationWalk &walk) {
    target.clearInputFieldLists();
    for (const QString &id : target.inputConnections) {
        const RaruzazizTask *upstream = findTaskById(allTasks, id);
        if (!upstream)
            propagationDiagnostic(QStringLiteral("WARNING: Append input ") + id + QStringLiteral(" of ") + target.name +
                                  QStringLiteral(" not found"));
        else if (upstream->hasOutputFields())
            target.addInputFieldList(upstream->getOutputFields());
    }
    FieldPropagationManager::applyFieldPropagationRules(target);
    FieldPropagationStatus::updateTaskFieldPropagationStatus(target, allTasks);
    walkFrom(target, allTasks, connections, walk);
}

void handleSingleInputTarget(const RaruzazizTask &source, RaruzazizTask &target, QList<RaruzazizTask> &allTasks,
                             const QList<TaskConnection> &connections, PropagationWalk &walk) {
    const FieldList old = target.getPrimaryInputFields();
    const FieldList incoming = source.getOutputFields();
    const bool differ = source.type == QLatin1String("Append")
                            ? !FieldPropagationStatus::areFieldListsEqualByUniqueNames(old, incoming)
                            : !FieldPropagationEngine::_areFieldListsEqual(old, incoming);
    if (differ && !old.isEmpty() && nameSet(old) != nameSet(incoming)) {
        target.fieldPropagationStatus = kFieldFlowNeedsAttention;
        return;
    }
    target.setPrimaryInputFields(incoming);
    if (FieldPropagationEngine::_shouldRecalculateOutputAfterInputUpdate(target))
        FieldPropagationEngine::_recalculateTaskOutputFields(target);
    FieldPropagationStatus::updateTaskFieldPropagationStatus(target, allTasks);
    walkFrom(target, allTasks, connections, walk);
}

// A source that gives no fields leaves none with the one-input tasks it feeds: they hold nothing stale to
// offer, their output follows from no input, and the emptiness goes on down. Their own status rule then
// says they need attention.
void handleTargetOfEmptySource(const RaruzazizTask &source, RaruzazizTask &target, QList<RaruzazizTask> &allTasks,
                               const QList<TaskConnection> &connections, PropagationWalk &walk) {
    if (TaskRuleGroups::isVariableInputTask(target.type)) {
        handleAppendTarget(target, allTasks, connections, walk);
        return;
    }
    if (TaskRuleGroups::isMultiInputTask(target.type) || TaskRuleGroups::ignoresUpstreamPropagatedFields(target.type) ||
        target.inputConnections.value(0) != source.id || target.getPrimaryInputFields().isEmpty())
        return;
    target.setPrimaryInputFields({});
    if (!TaskRuleGroups::isExportTask(target.type))
        target.setOutputFields(FieldPropagationRules::calculateOutputFields(target, {}));
    FieldPropagationStatus::updateTaskFieldPropagationStatus(target, allTasks);
    walkFrom(target, allTasks, connections, walk);
}

void walkFrom(RaruzazizTask &source, QList<RaruzazizTask> &allTasks, const QList<TaskConnection> &connections,
              PropagationWalk &walk) {
    const FieldList outputs = source.getOutputFields();
    const auto passed = walk.passedOn.constFind(source.id);
    if (passed != walk.passedOn.cend() && (*passed == outputs || walk.walks.value(source.id) > allTasks.size()))
        return;
    walk.passedOn.insert(source.id, outputs);
    ++walk.walks[source.id];
    const QString sourceId = source.id;
    for (const TaskConnection &connection : connections) {
        if (connection.sourceTaskId != sourceId)
            continue;
        RaruzazizTask *target = findTaskById(allTasks, connection.targetTaskId);
        if (!target) {
            propagationDiagnostic(QStringLiteral("ERROR: Target task ") + connection.targetTaskId +
                                  QStringLiteral(" not found in allTasks list"));
            continue;
        }
        try {
            if (outputs.isEmpty())
                handleTargetOfEmptySource(source, *target, allTasks, connections, walk);
            else if (TaskRuleGroups::isMultiInputTask(target->type))
                handleMultiInputTarget(source, *target, allTasks, connections, walk);
            else if (TaskRuleGroups::isVariableInputTask(target->type))
                handleAppendTarget(*target, allTasks, connections, walk);
            else
                handleSingleInputTarget(source, *target, allTasks, connections, walk);
        } catch (const std::exception &error) {
            propagationDiagnostic(QStringLiteral("ERROR processing connection ") + sourceId + QStringLiteral(" -> ") +
                                  connection.targetTaskId + QStringLiteral(": ") + QString::fromUtf8(error.what()));
        }
    }
}

} // namespace

void setVariableRefresh(VariableRefresh refresh) {
    std::lock_guard lock(refreshMutex());
    installedRefresh() = std::move(refresh);
}

void refreshWorkflowVariables(QList<RaruzazizTask> &tasks, const QList<TaskConnection> &connections, bool aclMode) {
    VariableRefresh refresh;
    {
        std::lock_guard lock(refreshMutex());
        refresh = installedRefresh();
    }
    if (!refresh)
        return;
    try {
        refresh(tasks, connections, aclMode);
    } catch (const std::exception &error) {
        propagationDiagnostic(QStringLiteral("Variable refresh failed: ") + QString::fromUtf8(error.what()));
    }
}

void FieldPropagationEngine::propagateFieldsToConnectedTasksRespectingModifiers(
    RaruzazizTask &source, QList<RaruzazizTask> &allTasks, const QList<TaskConnection> &connections,
    PropagationWalk *walk) {
    if (walk) {
        walkFrom(source, allTasks, connections, *walk);
        return;
    }
    PropagationWalk rootWalk;
    try {
        walkFrom(source, allTasks, connections, rootWalk);
    } catch (...) {
        refreshWorkflowVariables(allTasks, connections, false);
        throw;
    }
    refreshWorkflowVariables(allTasks, connections, false);
}

bool FieldPropagationEngine::_shouldRecalculateOutputAfterInputUpdate(const RaruzazizTask &task) {
    static const QSet<QString> always = {"Extract Data", "Sort Data",        "Count",   "Total",
                                         "Statistics",   "Benford Analysis", "Comments"};
    return !task.inputData.isEmpty() || always.contains(task.type);
}

bool FieldPropagationEngine::_areFieldListsEqual(const FieldList &a, const FieldList &b) {
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (a.at(i).name() != b.at(i).name() || a.at(i).type() != b.at(i).type() ||
            a.at(i).decimals() != b.at(i).decimals())
            return false;
    return true;
}

void FieldPropagationEngine::_recalculateTaskOutputFields(RaruzazizTask &task) {
    static const QSet<QString> byTaskRules = {"Cross Tab", "Crosstab", "Duplicates",      "Summarize",
                                              "Unpivot",   "Unique",   "Text to Columns", "Extract Data",
                                              "Sort Data", "Python",   "Append"};
    if (task.type == QLatin1String("Join Table")) {
        FieldList all;
        for (const FieldList &list : task.inputFieldLists)
            all += list;
        if (!all.isEmpty())
            task.setOutputFields(FieldPropagationRules::calculateOutputFields(task, all));
        return;
    }
    if (byTaskRules.contains(task.type)) {
        const FieldList primary = task.getPrimaryInputFields();
        if (!primary.isEmpty() || task.type == QLatin1String("Append"))
            task.setOutputFields(FieldPropagationRules::calculateOutputFields(task, primary));
        return;
    }
    FieldPropagationRules::applyTypeRules(task);
}

} // namespace kto
