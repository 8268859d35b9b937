#pragma once

#include "sqlgen/task_sql_context.h"

#include <QStringList>

namespace kto {

// Random rows, a systematic sample or a monetary unit sample of the input table.
QString generateSampleSql(const TaskSqlContext &context);
// Older mode words rewritten to the current parts.
QStringList _normalizeSampleConfigParts(const QStringList &parts);

} // namespace kto
