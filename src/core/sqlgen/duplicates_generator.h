#pragma once

#include "sqlgen/task_sql_context.h"

namespace kto {

// The records that duplicate each other, grouped: the legacy, exact / no-match or fuzzy form.
QString generateDuplicatesSql(const TaskSqlContext &context);

} // namespace kto
