#pragma once

#include "importers/csv/csv_import_task_encoding.h"
#include "importers/import_config_json.h"
#include "model/flow/flow_field_list.h"
#include "model/task/raruzaziz_task.h"

namespace kto {

// Where a delimited-text Import Data task reads from: the "CSV|" form decoded, or a plain path read with
// ",". No path for the keywords of the other sources and for Parquet.
using ImportDataInput = CsvImportTaskInput;
ImportDataInput parseImportDataInput(const QString &inputData);

// Rebuilds an Import Data task's output fields from its saved import configuration when it has none
// (fields of type "Ignore" not counted). Returns whether it restored anything. Throws, with the engine's
// message naming the file, when the engine cannot read a delimited file.
bool restoreImportDataOutputFieldsIfNeeded(RaruzazizTask &task);

// The fields of a delimited file as the import names its columns: the engine's names for the file read
// after `ignoreRows` lines with a header line, in file order. Empty for a missing or empty file and for a
// delimiter the engine refuses; throws with the engine's message when the engine cannot read the file.
FieldList aclFieldsFromCsvPath(const QString &path, const QString &delimiter, int ignoreRows = 0);
// One line split at the delimiter outside quotes; kept for previews, never for column names.
QStringList _parseCsvLine(const QString &line, const QString &delimiter);

// The fields of a saved wizard configuration (its columnNames, columnTypes and columnDecimals), each text
// read by its own configuration record; empty for a text that record cannot read.
FieldList aclFieldsFromImportColumns(const ImportColumnLists &columns);
FieldList aclFieldsFromGoogleSheetsImportJson(const QString &json);
FieldList aclFieldsFromJsonImportJson(const QString &json);
FieldList aclFieldsFromRestApiImportJson(const QString &json);
FieldList aclFieldsFromExcelImportJson(const QString &json);
// The fields of a print report definition, in record order: Number, Date, DateTime, Boolean and String
// as Numeric (with its decimals), Date, Datetime, Logical and Character.
FieldList aclFieldsFromPrintReportJson(const QString &json);

} // namespace kto
