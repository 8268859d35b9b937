#pragma once

#include "sqlgen/task_sql_context.h"

namespace kto {

// The records that duplicate each other, grouped (legacy, exact / no-match forms; the fuzzy form is pending).
QString generateDuplicatesSql(const TaskSqlContext &context);

} // namespace kto
