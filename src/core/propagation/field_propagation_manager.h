#pragma once

#include "model/task/raruzaziz_task.h"

#include <functional>
#include <optional>

namespace kto {

class DuckDbManager;

// The front door of field propagation: keeps every task's input and output field lists and status in
// agreement with its upstream tasks. Works in place on the builder page's task and connection lists.
struct FieldPropagationManager {
    using TableFieldLoader = std::function<void(RaruzazizTask &)>;

    static void applyFieldPropagationRules(RaruzazizTask &task);
    static void refreshAllTaskFields(QList<RaruzazizTask> &allTasks, const QList<TaskConnection> &connections,
                                     bool aclMode = false);
    // After a load, undo/redo or "Clear All Errors": reload Open Table fields, restore Import Data fields,
    // drop pending comparison lists, then a full refresh.
    // `mayReadImportSource`, when given, says of each Import Data task whether its fields may be read from its
    // source; a task it refuses keeps the fields it has.
    static void
    reconcileWorkflowFieldPropagation(QList<RaruzazizTask> &allTasks, const QList<TaskConnection> &connections,
                                      const TableFieldLoader &loadTableFields = {},
                                      const std::function<bool(const RaruzazizTask &)> &mayReadImportSource = {});
    static void handleConnectionReconnection(RaruzazizTask &source, RaruzazizTask &target,
                                             QList<RaruzazizTask> &allTasks, const QList<TaskConnection> &connections);
    static void reconcileJoinTableAfterConnectionChange(RaruzazizTask &task, QList<RaruzazizTask> &allTasks,
                                                        const QList<TaskConnection> &connections);
    static void acceptJoinTableIncomingFieldChanges(RaruzazizTask &task, QList<RaruzazizTask> &allTasks,
                                                    const QList<TaskConnection> &connections);
    static void updateTaskFieldPropagationStatus(RaruzazizTask &task, const QList<RaruzazizTask> &allTasks);
    static void propagateFieldsToConnectedTasksRespectingModifiers(RaruzazizTask &task, QList<RaruzazizTask> &allTasks,
                                                                   const QList<TaskConnection> &connections);
    static void refreshTaskScalarVariables(QList<RaruzazizTask> &allTasks, const QList<TaskConnection> &connections,
                                           bool aclMode = false);
    // Quindle mode with a project: Set Variable types from the database. On a failure it reports it and
    // falls back to the plain refresh.
    static void refreshTaskScalarVariablesAligned(QList<RaruzazizTask> &allTasks,
                                                  const QList<TaskConnection> &connections,
                                                  const std::optional<QString> &projectPath, DuckDbManager &manager);

    // Every task, each after all tasks it reads from (upstream first); tasks on a cycle come in list order.
    static QList<RaruzazizTask *> _getTasksInExecutionOrder(QList<RaruzazizTask> &allTasks);
    static void _resyncTasksFromUpstreamOutputs(QList<RaruzazizTask> &allTasks);
    static void _syncPrimaryInputFromFirstSource(RaruzazizTask &task, const QList<RaruzazizTask> &allTasks);
    static void _rebuildAppendInputFieldLists(RaruzazizTask &task, const QList<RaruzazizTask> &allTasks);
    static void _clearStaleJoinComparisonFields(RaruzazizTask &task, const QList<RaruzazizTask> &allTasks);
    static void _syncFindReplacePortsAfterConnectionChange(RaruzazizTask &task);
};

} // namespace kto
