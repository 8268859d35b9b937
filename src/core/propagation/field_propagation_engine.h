#pragma once

#include "model/task/raruzaziz_task.h"

#include <QHash>
#include <functional>

namespace kto {

// Recomputes the task variables of a whole workflow; VariablePropagation::refresh unless replaced.
using VariableRefresh =
    std::function<void(QList<RaruzazizTask> &tasks, const QList<TaskConnection> &connections, bool aclMode)>;
void setVariableRefresh(VariableRefresh refresh);
void refreshWorkflowVariables(QList<RaruzazizTask> &tasks, const QList<TaskConnection> &connections, bool aclMode);

// The state of one walk: the output fields each task last passed on. A task is walked from again when it
// is reached with other output fields than it passed on before (as the join of a diamond is), so no task
// downstream keeps stale fields; a bound on repeats ends any cycle.
struct PropagationWalk {
    QHash<QString, FieldList> passedOn;
    QHash<QString, int> walks;
};

struct FieldPropagationEngine {
    // Carries the task's output fields downstream along its connections, depth first. A single-input task
    // whose field names would change keeps its fields and is marked "Needs attention".
    static void propagateFieldsToConnectedTasksRespectingModifiers(RaruzazizTask &source,
                                                                   QList<RaruzazizTask> &allTasks,
                                                                   const QList<TaskConnection> &connections,
                                                                   PropagationWalk *walk = nullptr);
    static bool _shouldRecalculateOutputAfterInputUpdate(const RaruzazizTask &task);
    // Ordered comparison of name, stored type text and decimals.
    static bool _areFieldListsEqual(const FieldList &a, const FieldList &b);
    static void _recalculateTaskOutputFields(RaruzazizTask &task);
};

} // namespace kto
