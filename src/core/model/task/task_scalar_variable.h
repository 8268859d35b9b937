#pragma once

#include "text/json_fwd.h"

#include <QHash>
#include <QList>
#include <QString>
#include <optional>

namespace kto {

// A scalar value that a task produces (a count, a statistic, a variable it sets), as carried along the
// connections to the tasks downstream. Treated as a value: changes go through copyWith.
struct TaskScalarVariable {
    QString baseVariableName; // e.g. vCount
    QString qualifiedName;    // Korvel mode: base, "." and the task key (vCount.Task3); ACL mode: COUNT1_Task3
    QString sourceTaskId;     // the producing task's key, not its id
    QString sourceTableName;  // the same key: the table a placeholder is read from
    QString sourceColumnName;
    QString dataType; // "Integer", "Decimal", "Logical", "Date", "DateTime" or "Text"

    bool operator==(const TaskScalarVariable &other) const = default;

    TaskScalarVariable copyWith(const std::optional<QString> &newDataType) const;
    // What the pickers search besides the label.
    QString sqlSourceHint() const;
    QString displayLabel() const;
    Json toJson() const;
};

// The trimmed name without its last "." part; the whole trimmed name when its only "." comes first.
QString baseNameFromQualifiedOrPlain(const QString &name);
// The trimmed part after the last "."; absent without a "." or when the "." ends the name.
std::optional<QString> taskKeySuffixFromQualifiedName(const QString &name);
// Task002 gives 2, task10b gives 10; absent for any other key or a digit run too long for 64 bits.
std::optional<qint64> taskOrdinalFromTaskKey(const QString &key);
// Whether the name ends in ".TaskN" (optionally followed by "_TaskN" groups), letter case ignored.
bool isTaskQualifiedFlowVariableName(const QString &name);

// Display order: by task ordinal, then keys without an ordinal by key, then by base name.
int compareFlowVariableDisplayKeys(const QString &a, const QString &b,
                                   const std::optional<QString> &fallbackTaskKeyA = std::nullopt,
                                   const std::optional<QString> &fallbackTaskKeyB = std::nullopt);
int compareTaskScalarVariablesForDisplay(const TaskScalarVariable &x, const TaskScalarVariable &y);
void sortTaskScalarVariablesForDisplay(QList<TaskScalarVariable> &variables);

// liveTypes maps a lower-cased, trimmed session-variable name to its DuckDB type text.
QList<TaskScalarVariable> mergePropagatedWithLiveFlowVariableNames(const QList<TaskScalarVariable> &variables,
                                                                   const QHash<QString, QString> &liveTypes);

} // namespace kto
