#pragma once

#include "importers/csv/csv_import_sql.h"
#include "importers/csv/csv_import_task_encoding.h"
#include "importers/importer_registry.h"
#include "model/task/raruzaziz_task.h"

#include <QList>
#include <QString>
#include <optional>

namespace kto {

class DuckDbManager;

// The column specs of an Import Data task's saved fields, as its step reads the file: the ignored fields
// left out, each field read at its position.
QList<CsvColumnImportSpec> csvSpecsFromFields(const FieldList &fields);

// The one query (no closing ";") that counts, per typed column of `specs` (bound to the engine's columns),
// the values the import's casts leave empty although the file has text there; none when no column is typed.
std::optional<QString> csvUnreadValuesSql(const QList<CsvColumnImportSpec> &specs, const CsvImportTaskInput &input);
// Runs that query on the project's connection; the columns that lost values, in column order.
QList<ImportUnreadColumn> countCsvUnreadValues(DuckDbManager &manager, const QList<CsvColumnImportSpec> &specs,
                                               const CsvImportTaskInput &input);
// The same for an Import Data task's saved fields, bound to the file's columns as its step binds them.
QList<ImportUnreadColumn> countCsvUnreadValues(DuckDbManager &manager, const FieldList &fields,
                                               const CsvImportTaskInput &input);

} // namespace kto
