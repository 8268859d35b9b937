#pragma once

#include "sqlgen/task_sql_context.h"

namespace kto {

// The records on both sides of each gap of more than 1 in a whole-number field.
QString generateSequenceSql(const TaskSqlContext &context);
// A RunningTotal_<field> cumulative sum per chosen field, restarting at the break fields.
QString generateRunningTotalsSql(const TaskSqlContext &context);

} // namespace kto
