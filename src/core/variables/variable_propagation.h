#pragma once

#include "model/task/raruzaziz_task.h"

#include <QList>
#include <QString>
#include <optional>

namespace kto {

class DuckDbManager;

// Fills every task's scalarVariables with the variables produced upstream of it and its own, each
// qualified name once, in display order. Rebuilt from scratch on every call.
struct VariablePropagation {
    static void refresh(QList<RaruzazizTask> &tasks, const QList<TaskConnection> &connections, bool aclMode = false);
    // refresh in the Quindle mode, then Set Variable types without a stored type taken from the database.
    // Failures of the database probes reach the caller.
    static void refreshAligned(QList<RaruzazizTask> &tasks, const QList<TaskConnection> &connections,
                               const std::optional<QString> &projectPath, DuckDbManager &manager);

    // Kahn's method, smallest ready id (as text) first; tasks left on or after a cycle follow in list order.
    static QList<RaruzazizTask *> _topologicalOrder(QList<RaruzazizTask> &tasks,
                                                    const QList<TaskConnection> &connections);
    static QStringList _incomingSourceIds(const RaruzazizTask &task, const QList<TaskConnection> &connections);
    static void _replacePropagatedVariablesInPlace(RaruzazizTask &task, const QList<TaskScalarVariable> &list);
};

} // namespace kto
