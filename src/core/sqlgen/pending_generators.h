#pragma once

#include "sqlgen/task_sql_context.h"

namespace kto {

// Stands in for a task type whose generator is not written yet: the comment its generator writes for an
// unconfigured task, and no statement, so the step can never run wrong SQL.
QString generatePendingTaskSql(const TaskSqlContext &context);

} // namespace kto
