#pragma once

#include "sqlgen/task_sql_context.h"

namespace kto {

// Steps that do little or no table work of their own.
QString generateOpenTableSql(const TaskSqlContext &context);
QString generateCommentsSql(const TaskSqlContext &context);
QString generateExternalScriptSql(const TaskSqlContext &context);
QString generatePythonSql(const TaskSqlContext &context);
// The seed of a macro's input table, which a calling flow fills with its own fields.
QString generateMacroInputSql(const TaskSqlContext &context);
QString generateMacroOutputSqlStub(const TaskSqlContext &context);

} // namespace kto
