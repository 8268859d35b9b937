#pragma once

#include "sqlgen/task_sql_context.h"

namespace kto {

// A copy of the input table in the configured order.
QString generateSortDataSql(const TaskSqlContext &context);
// One table of every input stacked by column name (UNION ALL BY NAME).
QString generateAppendSql(const TaskSqlContext &context);

} // namespace kto
