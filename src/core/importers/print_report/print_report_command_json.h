#pragma once

#include <QString>

namespace kto {

// The task name as a table name: every character outside A-Z, a-z, 0-9 and "_" (blanks too) as "_".
QString taskNameAsTableName(const QString &taskName);

// The table an Import Data task's print report goes into. A table named in the definition's "import"
// object wins over an output name that is only the task's default; without one, the output name or the
// task name made a table name.
QString resolvePrintReportOutputTableName(const QString &outputTableName, const QString &printReportJson,
                                          const QString &taskName);

// The definition as the IMPORT PRINT REPORT command carries it: without "formatVersion", "sourceType" and
// the import's "toFil" and "toTable", indented by two blanks. Unreadable text comes back unchanged.
QString printReportJsonForSqlCommand(const QString &printReportJson);

} // namespace kto
