#pragma once

#include "sqlgen/task_sql_context.h"

namespace kto {

// Delimited and Parquet exports are COPY statements; Excel and PNG exports are application commands
// that the interpreter carries out.
QString generateExportToDelimitedSql(const TaskSqlContext &context);
QString generateExportToParquetSql(const TaskSqlContext &context);
QString generateExportToExcelSql(const TaskSqlContext &context);
QString generateExportToPngSql(const TaskSqlContext &context);

// The configured PNG path trimmed, with the platform's separators and a ".png" ending; empty stays empty.
QString _normalizePngPath(const QString &path);

} // namespace kto
