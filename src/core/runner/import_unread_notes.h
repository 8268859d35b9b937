#pragma once

#include "model/task/raruzaziz_task.h"

#include <QList>
#include <QStringList>
#include <optional>

namespace kto {

class DuckDbManager;

// What a run's delimited-text Import Data tasks left empty: one line for each task with typed columns
// whose text did not read as their type ("Import Data task \"Sales\": 3 values of column amount (Numeric)
// did not read as their type and were left empty."), or why that could not be counted. The load itself
// keeps such values as empty ones; these lines are how the run says so.
// With `flowId`, each line is also kept in the command-log row of the task's load, as a warning of its summary.
QStringList csvImportUnreadNotes(DuckDbManager &manager, const QList<RaruzazizTask> &tasks,
                                 const std::optional<QString> &flowId = std::nullopt);

// Keeps `note` in the command-log row that the import of table `tableName` wrote itself (its summary reads
// "Imported N rows into table ..."), the latest such row, as a warning of its summary.
void noteInTableImportLogRow(DuckDbManager &manager, const QString &tableName, const QString &note);

} // namespace kto
