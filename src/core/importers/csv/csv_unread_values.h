#pragma once

#include "importers/csv/csv_import_sql.h"
#include "importers/csv/csv_import_task_encoding.h"
#include "importers/importer_registry.h"
#include "model/task/raruzaziz_task.h"
#include "project/duckdb_manager.h"

#include <QList>
#include <QMap>
#include <QString>
#include <functional>
#include <optional>

namespace kto {

// The column specs of an Import Data task's saved fields, as its step reads the file: the ignored fields
// left out, each field read at its position.
QList<CsvColumnImportSpec> csvSpecsFromFields(const FieldList &fields);

// The values a typed column's casts left empty although the file has text there are counted after the load,
// from the table first: a typed column that holds a value in every row lost none, and the file is not read
// again. Only for the columns that hold empty values are the file's non-blank texts counted, read as text,
// and the difference is what the casts refused. The load itself chose the width of each Numeric column
// (chooseCsvNumericWidths), so an amount past 18 digits is in the table already, or counted here.

// The times of day a Date column's cast dropped from the file's date-times ("2024-01-31 13:45:10" read as
// 2024-01-31): how many, and the first column that lost one.
struct CsvDroppedTimes {
    qint64 count = 0;
    QString firstColumn;
};
// "1 time of day in a Date column was dropped (column paid)", "3 times of day in Date columns were dropped
// (first: column paid)"; empty when none was.
QString csvDroppedTimesText(const CsvDroppedTimes &dropped);

// The columns of the table `tableName` that the load of `specs` (bound to the engine's columns) made, which
// lost values, in column order. `bindSpecs` binds the specs to the file's columns when they are not yet;
// it is called only when the file must be read. With `dropped`, a Date column's file texts are read as well,
// and the times of day its cast dropped are counted there. `readingFile` is called before the file is read again.
QList<ImportUnreadColumn> countCsvUnreadValues(DuckDbManager &manager, QList<CsvColumnImportSpec> specs,
                                               const CsvImportTaskInput &input, const QString &tableName,
                                               const std::function<void(QList<CsvColumnImportSpec> &)> &bindSpecs = {},
                                               CsvDroppedTimes *dropped = nullptr,
                                               const std::function<void()> &readingFile = {});
// The same for an Import Data task's saved fields, bound to the file's columns as its step binds them,
// once its step has made `tableName`.
QList<ImportUnreadColumn> countCsvUnreadValues(DuckDbManager &manager, const FieldList &fields,
                                               const CsvImportTaskInput &input, const QString &tableName,
                                               CsvDroppedTimes *dropped = nullptr);
// The query (no closing ";") that counts the file's non-blank texts of the table's columns `columns`, as
// "c<column>"; for each of `dateColumns` the dates read from a text with a time of day, as "t<column>"; none
// when both are empty.
std::optional<QString> csvTextValuesSql(const QList<CsvColumnImportSpec> &specs, const QList<qsizetype> &columns,
                                        const CsvImportTaskInput &input, const QList<qsizetype> &dateColumns = {});

} // namespace kto
