#pragma once

#include <QString>

namespace kto {

// A scalar value that a task produces (a count, a statistic, a variable it sets), as carried along the
// connections to the tasks downstream. The field propagation computes these; the task records only hold
// and copy them.
struct TaskScalarVariable {
    QString baseVariableName; // e.g. vCount
    QString qualifiedName;    // the base name, "." and the producing task's key, e.g. vCount.Task3
    QString sourceTaskId;
    QString sourceTableName;
    QString sourceColumnName;
    QString dataType; // "Integer", "Decimal", "Logical", "Date", "DateTime" or "Text"

    bool operator==(const TaskScalarVariable &other) const = default;
};

} // namespace kto
