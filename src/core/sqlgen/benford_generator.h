#pragma once

#include "sqlgen/task_sql_context.h"

namespace kto {

// One row per possible leading-digit value of the configured field: observed and expected counts and
// percentages, z-score, chi-square component and a risk flag. The project's table registry recognises the
// statement text as a Benford results table, so its CTE names and first cast are part of its format.
QString generateBenfordAnalysisSql(const TaskSqlContext &context);

} // namespace kto
