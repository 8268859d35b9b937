#pragma once

#include "model/task/raruzaziz_task.h"

#include <functional>

namespace kto {

// Recomputes the task variables of a whole workflow; VariablePropagation::refresh unless replaced.
using VariableRefresh =
    std::function<void(QList<RaruzazizTask> &tasks, const QList<TaskConnection> &connections, bool aclMode)>;
void setVariableRefresh(VariableRefresh refresh);
void refreshWorkflowVariables(QList<RaruzazizTask> &tasks, const QList<TaskConnection> &connections, bool aclMode);

struct FieldPropagationEngine {
    // Carries the task's output fields downstream along its connections, each task after all its inputs in
    // the walk, then refreshes the task variables. A single-input task whose field names would change keeps
    // its fields and is marked "Needs attention", and the walk does not go on from it.
    static void propagateFieldsToConnectedTasksRespectingModifiers(RaruzazizTask &source,
                                                                   QList<RaruzazizTask> &allTasks,
                                                                   const QList<TaskConnection> &connections);
    // One walk from all the seeds at once, without the variable refresh: each task downstream of several
    // seeds is walked from once. Costs about the connections and tasks it reaches.
    static void walkFromSeeds(const QList<RaruzazizTask *> &seeds, QList<RaruzazizTask> &allTasks,
                              const QList<TaskConnection> &connections);
    static bool _shouldRecalculateOutputAfterInputUpdate(const RaruzazizTask &task);
    // Ordered comparison of name, stored type text and decimals.
    static bool _areFieldListsEqual(const FieldList &a, const FieldList &b);
    static void _recalculateTaskOutputFields(RaruzazizTask &task);
};

} // namespace kto
