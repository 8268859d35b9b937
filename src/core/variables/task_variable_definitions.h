#pragma once

#include "model/task/raruzaziz_task.h"
#include "model/task/task_scalar_variable.h"

#include <QList>
#include <optional>

namespace kto {

class DuckDbManager;

// Which scalar variables each task type produces, in the Quindle mode and in the ACL mode.
struct TaskVariableDefinitions {
    static QList<TaskScalarVariable> variablesProducedBy(const RaruzazizTask &task, bool aclMode);
    // The trimmed task name, or the id when the name is blank.
    static QString taskOutputTableKey(const RaruzazizTask &task);
    // The Set Variable definitions with types that are not stored worked out against the database: the
    // value's own expression type first, then the session variable's type on the project connection.
    static QList<TaskScalarVariable> setVariableDefinitionsAligned(const RaruzazizTask &task,
                                                                   const std::optional<QString> &projectPath,
                                                                   DuckDbManager &manager);
    // The table a variable's value could be probed against: the first upstream task (in input order) with
    // an output table name, or an Open Table task's table.
    static std::optional<QString> sourceTableForVariableProbe(const RaruzazizTask &task,
                                                              const QList<RaruzazizTask> &allTasks);
};

} // namespace kto
