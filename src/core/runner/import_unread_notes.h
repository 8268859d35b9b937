#pragma once

#include "model/task/raruzaziz_task.h"

#include <QList>
#include <QStringList>

namespace kto {

class DuckDbManager;

// What a run's delimited-text Import Data tasks left empty: one line for each task with typed columns
// whose text did not read as their type ("Import Data task \"Sales\": 3 values of column amount (Numeric)
// did not read as their type and were left empty."), or why that could not be counted. The load itself
// keeps such values as empty ones; these lines are how the run says so.
QStringList csvImportUnreadNotes(DuckDbManager &manager, const QList<RaruzazizTask> &tasks);

} // namespace kto
