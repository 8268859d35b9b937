#pragma once

#include "model/codecs/crosstab_config.h"
#include "sqlgen/task_sql_context.h"

namespace kto {

// One row per group of the input with the configured aggregates, carried fields and a record count.
QString generateSummarizeSql(const TaskSqlContext &context);
// A PIVOT of the input; falls back to the Summarize form when rows or columns are missing.
QString generateCrosstabSql(const TaskSqlContext &context);
// The aggregate of one value, with " AS " and the quoted alias when one is given. inputOrder: the input is a
// table whose rowid gives the order that first, last, concat and the ties of longest and shortest follow.
QString crosstabAggregateSql(const CrosstabAggSpec &spec, const QString &alias = {}, bool inputOrder = false);

} // namespace kto
