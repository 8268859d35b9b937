#pragma once

#include "importers/csv/csv_import_sql.h"

#include <QList>
#include <QString>

namespace kto {

// Chooses how each Numeric column of a load is read (CsvColumnImportSpec::narrowNumeric), before its one read of
// the file: into DECIMAL(18, d), the engine's fast type, unless the file may hold an amount in that column past
// its 18 digits, which DECIMAL(38, d) keeps. The whole-file scan knows where the long numbers are; the lines of
// the first thousands (LongNumbers::kKeptOffsets) are split to find their columns, and a column is read wide when
// one of them lies in it, when there are more than those, or when a line does not split into the file's
// `engineColumns` columns. So the
// guess may be wide without need, never narrow where an amount needs the room. The specs are bound to the
// engine's columns.
// Whether the specs hold a Numeric column, whose width chooseCsvNumericWidths chooses from the file's long numbers.
bool csvSpecsHoldNumeric(const QList<CsvColumnImportSpec> &specs);
void chooseCsvNumericWidths(QList<CsvColumnImportSpec> &specs, const QString &path, const QString &delimiter,
                            qsizetype engineColumns);

} // namespace kto
