#pragma once

#include "sqlgen/task_sql_context.h"

namespace kto {

// Splits one text field into numbered columns beside the input columns, one row per input row.
QString generateTextToColumnsSql(const TaskSqlContext &context);

// Splits one text field into one row per piece, keeping the listed other fields, in input row order.
QString generateFlattenFileSql(const TaskSqlContext &context);

} // namespace kto
