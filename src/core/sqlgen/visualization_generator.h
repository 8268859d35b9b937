#pragma once

#include "sqlgen/task_sql_context.h"

namespace kto {

// The chart's query over the task's input table. On a run (a visualization store in the context) the
// chart is first saved into the project's visualizations; generation for viewing leaves them untouched.
QString generateVisualizationSql(const TaskSqlContext &context);

} // namespace kto
