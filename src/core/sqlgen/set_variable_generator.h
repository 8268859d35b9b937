#pragma once

#include "sqlgen/task_sql_context.h"

namespace kto {

// One SET VARIABLE statement (or field shorthand) per complete entry. A flow run qualifies the names
// with the task's name; an ad hoc run keeps them bare. The task creates no table.
QString generateSetVariableSql(const TaskSqlContext &context);

} // namespace kto
