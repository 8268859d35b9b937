#include "propagation/field_propagation_manager.h"

#include "model/codecs/find_replace_config.h"
#include "propagation/connection_manager.h"
#include "propagation/field_propagation_engine.h"
#include "propagation/field_propagation_rules.h"
#include "propagation/field_propagation_status.h"
#include "propagation/field_rule_helpers.h"
#include "importers/import_data_output_fields.h"
#include "propagation/task_field_rules.h"
#include "propagation/task_rule_groups.h"
#include "text/json.h"
#include "variables/variable_propagation.h"

#include <QSet>
#include <iostream>

namespace kto {

namespace {

bool isJoinOrFindReplace(const QString &type) { return TaskRuleGroups::isMultiInputTask(type); }

QSet<QString> nameSet(const FieldList &fields) {
    QSet<QString> names;
    for (const AclField &field : fields)
        names.insert(field.name());
    return names;
}

} // namespace

void FieldPropagationManager::applyFieldPropagationRules(RaruzazizTask &task) {
    const QString &type = task.type;
    static const QSet<QString> byPrimary = {"Duplicates", "Summarize", "Cross Tab",      "Crosstab",
                                            "Unpivot",    "Unique",    "Text to Columns"};
    if (type == QLatin1String("Join Table")) {
        FieldList all;
        for (const FieldList &list : task.inputFieldLists)
            all += list;
        if (!all.isEmpty())
            task.setOutputFields(FieldPropagationRules::calculateOutputFields(task, all));
    } else if (byPrimary.contains(type)) {
        const FieldList primary = task.getPrimaryInputFields();
        if (!primary.isEmpty())
            task.setOutputFields(FieldPropagationRules::calculateOutputFields(task, primary));
    } else if (type == QLatin1String("Append")) {
        if (!task.inputFieldLists.isEmpty())
            task.setOutputFields(FieldPropagationRules::calculateOutputFields(task, {}));
    } else {
        FieldPropagationRules::applyTypeRules(task);
    }
}

void FieldPropagationManager::refreshAllTaskFields(QList<RaruzazizTask> &allTasks,
                                                   const QList<TaskConnection> &connections, bool aclMode) {
    const TaskIdIndexScope index(allTasks);
    // One walk from every seed: a task downstream of many seeds is walked from once, not once per seed.
    QList<RaruzazizTask *> seeds;
    for (RaruzazizTask &task : allTasks)
        if (task.inputConnections.isEmpty() ||
            (TaskRuleGroups::ignoresUpstreamPropagatedFields(task.type) && !task.getOutputFields().isEmpty()))
            seeds.append(&task);
    try {
        FieldPropagationEngine::walkFromSeeds(seeds, allTasks, connections);
    } catch (const std::exception &error) {
        propagationDiagnostic(QStringLiteral("Field refresh failed: ") + QString::fromUtf8(error.what()));
    }
    _resyncTasksFromUpstreamOutputs(allTasks);
    for (RaruzazizTask &task : allTasks)
        if (isJoinOrFindReplace(task.type))
            _clearStaleJoinComparisonFields(task, allTasks);
    ConnectionManager::updateAllTaskFieldPropagationStatus(allTasks);
    refreshTaskScalarVariables(allTasks, connections, aclMode);
}

QList<RaruzazizTask *> FieldPropagationManager::_getTasksInExecutionOrder(QList<RaruzazizTask> &allTasks) {
    QList<RaruzazizTask *> order;
    QSet<QString> visiting, finished;
    std::function<void(const QString &)> visit = [&](const QString &id) {
        if (visiting.contains(id) || finished.contains(id))
            return;
        RaruzazizTask *task = findTaskById(allTasks, id);
        if (!task)
            return;
        visiting.insert(id);
        for (const QString &upstream : task->inputConnections)
            visit(upstream);
        order.append(task);
        visiting.remove(id);
        finished.insert(id);
    };
    // Every task starts a visit (not only those without inputs), so the order holds the whole flow.
    for (const RaruzazizTask &task : allTasks)
        visit(task.id);
    return order;
}

void FieldPropagationManager::_resyncTasksFromUpstreamOutputs(QList<RaruzazizTask> &allTasks) {
    for (RaruzazizTask *task : _getTasksInExecutionOrder(allTasks)) {
        if (isJoinOrFindReplace(task->type)) {
            if (task->inputConnections.isEmpty()) {
                FieldPropagationRules::rebuildJoinTableInputFieldLists(*task, allTasks);
                continue;
            }
            // Fields with other names wait for the user's approval as pending lists.
            for (const QString &id : task->inputConnections)
                if (const RaruzazizTask *upstream = findTaskById(allTasks, id))
                    FieldPropagationRules::smartSetIncomingFields(*task, id, upstream->getOutputFields());
            if (task->inputConnections.size() >= 2 && task->inputFieldLists.size() >= 2)
                applyFieldPropagationRules(*task);
        } else if (task->type == QLatin1String("Append")) {
            _rebuildAppendInputFieldLists(*task, allTasks);
            if (!task->inputConnections.isEmpty())
                applyFieldPropagationRules(*task);
        } else if (!TaskRuleGroups::isFirstPointTask(task->type) && !TaskRuleGroups::isExportTask(task->type) &&
                   !task->inputConnections.isEmpty()) {
            _syncPrimaryInputFromFirstSource(*task, allTasks);
            if (!task->getPrimaryInputFields().isEmpty())
                applyFieldPropagationRules(*task);
        }
    }
}

void FieldPropagationManager::_syncPrimaryInputFromFirstSource(RaruzazizTask &task,
                                                               const QList<RaruzazizTask> &allTasks) {
    if (TaskRuleGroups::isFirstPointTask(task.type) || task.inputConnections.isEmpty())
        return;
    const RaruzazizTask *upstream = findTaskById(allTasks, task.inputConnections.first());
    if (!upstream || !upstream->hasOutputFields())
        return;
    const FieldList incoming = upstream->getOutputFields();
    const FieldList held = task.getPrimaryInputFields();
    // A task that holds fields of other names waits for the user's approval; it keeps them.
    if (!held.isEmpty() && nameSet(held) != nameSet(incoming))
        return;
    task.setPrimaryInputFields(incoming);
}

void FieldPropagationManager::_rebuildAppendInputFieldLists(RaruzazizTask &task, const QList<RaruzazizTask> &allTasks) {
    if (task.type != QLatin1String("Append"))
        return;
    task.clearInputFieldLists();
    for (const QString &id : task.inputConnections)
        if (const RaruzazizTask *upstream = findTaskById(allTasks, id); upstream && upstream->hasOutputFields())
            task.addInputFieldList(upstream->getOutputFields());
}

void FieldPropagationManager::_clearStaleJoinComparisonFields(RaruzazizTask &task,
                                                              const QList<RaruzazizTask> &allTasks) {
    if (task.incomingComparisonFields.isEmpty())
        return;
    try {
        QMap<QString, FieldList> kept;
        for (auto it = task.incomingComparisonFields.cbegin(); it != task.incomingComparisonFields.cend(); ++it) {
            const qsizetype index = task.inputConnections.indexOf(it.key());
            const RaruzazizTask *upstream = findTaskById(allTasks, it.key());
            const bool stale = index < 0 || !upstream || index >= task.inputFieldLists.size() ||
                               FieldPropagationStatus::_areFieldListsEqual(task.inputFieldLists.at(index),
                                                                           upstream->getOutputFields());
            if (!stale)
                kept.insert(it.key(), it.value());
        }
        task.incomingComparisonFields = kept;
    } catch (const std::exception &error) {
        propagationDiagnostic(QStringLiteral("Join reconcile: could not clear comparison fields: ") +
                              QString::fromUtf8(error.what()));
    }
}

void FieldPropagationManager::reconcileWorkflowFieldPropagation(
    QList<RaruzazizTask> &allTasks, const QList<TaskConnection> &connections, const TableFieldLoader &loadTableFields,
    const std::function<bool(const RaruzazizTask &)> &mayReadImportSource) {
    const TaskIdIndexScope index(allTasks);
    if (loadTableFields)
        for (RaruzazizTask &task : allTasks)
            if (task.type == QLatin1String("Open Table"))
                loadTableFields(task);
    for (RaruzazizTask &task : allTasks)
        if (task.type == QLatin1String("Import Data") && (!mayReadImportSource || mayReadImportSource(task)))
            restoreImportDataOutputFieldsIfNeeded(task);
    for (RaruzazizTask &task : allTasks)
        task.incomingComparisonFields.clear();
    refreshAllTaskFields(allTasks, connections);
}

void FieldPropagationManager::handleConnectionReconnection(RaruzazizTask &source, RaruzazizTask &target,
                                                           QList<RaruzazizTask> &allTasks,
                                                           const QList<TaskConnection> &connections) {
    if (isJoinOrFindReplace(target.type))
        reconcileJoinTableAfterConnectionChange(target, allTasks, connections);
    else
        ConnectionManager::handleConnectionReconnection(source, target, allTasks, connections);
}

void FieldPropagationManager::reconcileJoinTableAfterConnectionChange(RaruzazizTask &task,
                                                                      QList<RaruzazizTask> &allTasks,
                                                                      const QList<TaskConnection> &connections) {
    if (!isJoinOrFindReplace(task.type))
        return;
    const TaskIdIndexScope index(allTasks);
    if (task.type == QLatin1String("Find and Replace"))
        _syncFindReplacePortsAfterConnectionChange(task);
    FieldPropagationRules::rebuildJoinTableInputFieldLists(task, allTasks);
    _clearStaleJoinComparisonFields(task, allTasks);
    applyFieldPropagationRules(task);
    updateTaskFieldPropagationStatus(task, allTasks);
    if (task.fieldPropagationStatus != kFieldFlowComplete)
        return;
    propagateFieldsToConnectedTasksRespectingModifiers(task, allTasks, connections);
    const QString id = task.id;
    for (RaruzazizTask &other : allTasks)
        if (other.id != id)
            updateTaskFieldPropagationStatus(other, allTasks);
}

void FieldPropagationManager::_syncFindReplacePortsAfterConnectionChange(RaruzazizTask &task) {
    try {
        const auto [config, ids] = FindReplaceConfig::syncPortsToLiveConnections(
            FindReplaceConfig::parse(task.inputData), task.inputConnections);
        task.inputData = config.encode();
        task.inputConnections = ids;
    } catch (const std::exception &error) {
        propagationDiagnostic(QStringLiteral("Find and Replace port sync failed: ") + QString::fromUtf8(error.what()));
    }
}

void FieldPropagationManager::acceptJoinTableIncomingFieldChanges(RaruzazizTask &task, QList<RaruzazizTask> &allTasks,
                                                                  const QList<TaskConnection> &connections) {
    if (!isJoinOrFindReplace(task.type))
        return;
    const QStringList ids =
        task.incomingComparisonFields.isEmpty() ? task.inputConnections : task.incomingComparisonFields.keys();
    for (const QString &id : ids) {
        const qsizetype index = task.inputConnections.indexOf(id);
        if (index < 0)
            continue;
        FieldList accepted;
        if (task.incomingComparisonFields.contains(id))
            accepted = task.incomingComparisonFields.value(id);
        else if (const RaruzazizTask *upstream = findTaskById(allTasks, id))
            accepted = upstream->getOutputFields();
        else
            continue;
        while (task.inputFieldLists.size() <= index)
            task.inputFieldLists.append(FieldList{});
        task.inputFieldLists[index] = accepted;
        if (!task.inputFields)
            task.inputFields.emplace();
        task.inputFields->insert(id, accepted);
    }
    task.incomingComparisonFields.clear();
    applyFieldPropagationRules(task);
    updateTaskFieldPropagationStatus(task, allTasks);
    if (task.fieldPropagationStatus == kFieldFlowComplete && task.hasOutputFields())
        propagateFieldsToConnectedTasksRespectingModifiers(task, allTasks, connections);
}

void FieldPropagationManager::updateTaskFieldPropagationStatus(RaruzazizTask &task,
                                                               const QList<RaruzazizTask> &allTasks) {
    FieldPropagationStatus::updateTaskFieldPropagationStatus(task, allTasks);
}

void FieldPropagationManager::propagateFieldsToConnectedTasksRespectingModifiers(
    RaruzazizTask &task, QList<RaruzazizTask> &allTasks, const QList<TaskConnection> &connections) {
    FieldPropagationEngine::propagateFieldsToConnectedTasksRespectingModifiers(task, allTasks, connections);
}

void FieldPropagationManager::refreshTaskScalarVariables(QList<RaruzazizTask> &allTasks,
                                                         const QList<TaskConnection> &connections, bool aclMode) {
    refreshWorkflowVariables(allTasks, connections, aclMode);
}

} // namespace kto

namespace kto {

void FieldPropagationManager::refreshTaskScalarVariablesAligned(QList<RaruzazizTask> &allTasks,
                                                                const QList<TaskConnection> &connections,
                                                                const std::optional<QString> &projectPath,
                                                                DuckDbManager &manager) {
    try {
        VariablePropagation::refreshAligned(allTasks, connections, projectPath, manager);
    } catch (const std::exception &error) {
        std::cerr << "\u26A0\uFE0F refreshTaskScalarVariablesAligned failed: " << error.what() << std::endl;
        VariablePropagation::refresh(allTasks, connections, false);
    }
}

} // namespace kto
