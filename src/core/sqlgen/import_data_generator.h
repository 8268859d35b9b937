#pragma once

#include "sqlgen/task_sql_context.h"

namespace kto {

// The step of an Import Data task: a CREATE OR REPLACE TABLE over read_csv / read_parquet for files, an
// application command for Excel and print reports, comment lines only for sources imported before the
// script runs (REST API, JSON file, Google Sheets). Reads the task and the file system, never the
// database. Throws std::runtime_error when a CSV or Parquet source file is missing, and
// std::invalid_argument when a Parquet task leaves every column out.
QString generateImportDataSql(const TaskSqlContext &context);

} // namespace kto
