#pragma once

#include "importers/csv/csv_import_sql.h"
#include "importers/csv/csv_import_task_encoding.h"
#include "importers/importer_registry.h"
#include "model/task/raruzaziz_task.h"

#include <QList>
#include <QMap>
#include <QString>
#include <optional>

namespace kto {

class DuckDbManager;

// The column specs of an Import Data task's saved fields, as its step reads the file: the ignored fields
// left out, each field read at its position.
QList<CsvColumnImportSpec> csvSpecsFromFields(const FieldList &fields);

// The values a typed column's casts leave empty although the file has text there are counted in two passes
// that leave the import's own speed alone (the casts are most of its time): the file's non-blank texts of
// each typed column, read as text, before the load; then the values the loaded table holds, after it.

// A count of non-blank texts for each typed column, by the column's index in the table.
using CsvTextValueCounts = QMap<qsizetype, qint64>;

// The query (no closing ";") of the first pass over `specs` (bound to the engine's columns); none when no
// column is typed.
std::optional<QString> csvTextValuesSql(const QList<CsvColumnImportSpec> &specs, const CsvImportTaskInput &input);
std::optional<CsvTextValueCounts> countCsvTextValues(DuckDbManager &manager, const QList<CsvColumnImportSpec> &specs,
                                                     const CsvImportTaskInput &input);
// The second pass, over the table the load made: the columns that lost values, in column order.
QList<ImportUnreadColumn> csvUnreadValues(DuckDbManager &manager, const QList<CsvColumnImportSpec> &specs,
                                          const CsvTextValueCounts &textValues, const QString &tableName);
// Both passes for an Import Data task's saved fields, bound to the file's columns as its step binds them,
// once its step has made `tableName`.
QList<ImportUnreadColumn> countCsvUnreadValues(DuckDbManager &manager, const FieldList &fields,
                                               const CsvImportTaskInput &input, const QString &tableName);

} // namespace kto
