#pragma once

#include "model/task/task_type.h"

#include <QString>

namespace kto {

// The named groups of task display names that field propagation tests (exact, case-sensitive).
struct TaskRuleGroups {
    static bool isExportTask(const QString &type);
    static bool isFirstPointTask(const QString &type);
    static bool isVariableInputTask(const QString &type);
    static bool isMultiInputTask(const QString &type);
    static bool ignoresUpstreamPropagatedFields(const QString &type);
};

// The task type whose field rules object serves a display name. Unlike the builder's lookup it knows
// neither "Crosstab" nor "Import Data"; those, like any unknown name, give openTable.
TaskType fieldRulesTaskTypeFromString(const QString &type);

} // namespace kto
