#pragma once

#include "sqlgen/task_sql_context.h"

namespace kto {

// A call of a saved script or flow is one statement naming its target; the interpreter runs it.
QString generateDoScriptSql(const TaskSqlContext &context);
QString generateDoFlowSql(const TaskSqlContext &context);

} // namespace kto
