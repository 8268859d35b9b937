#pragma once

#include "sqlgen/task_sql_context.h"

namespace kto {

// The step of an Import Data task: a CREATE OR REPLACE TABLE over read_csv / read_parquet for files, an
// application command for Excel and print reports, comment lines only for sources imported before the
// script runs (REST API, JSON file, Google Sheets). Reads the task and the file system, never the project
// database: a typed CSV step asks the engine, on a private in-memory database, for the file's column
// names and reads each field's column by position. Throws std::runtime_error when a CSV or Parquet source
// is missing, no local file, or unreadable to the engine (its message naming the file), and
// std::invalid_argument when a task leaves every column out or its delimiter is longer than the engine
// takes.
QString generateImportDataSql(const TaskSqlContext &context);

} // namespace kto
