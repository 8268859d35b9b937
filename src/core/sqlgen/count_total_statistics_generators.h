#pragma once

#include "sqlgen/task_sql_context.h"

namespace kto {

// Each writes the task's result table over its (optionally filtered) input, then copies every result into a
// session variable: qualified by the task name in a flow, bare when run ad hoc from the View Tables page.
QString generateCountSql(const TaskSqlContext &context);
QString generateTotalSql(const TaskSqlContext &context);
QString generateStatisticsSql(const TaskSqlContext &context);

} // namespace kto
