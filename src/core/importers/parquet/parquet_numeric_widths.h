#pragma once

#include "importers/parquet/parquet_import_sql.h"

#include <QList>
#include <QString>

namespace kto {

class DuckDbManager;

// Chooses how each Numeric column of a load is read (ParquetColumnImportSpec::narrowNumeric), before its one read of
// the file: into DECIMAL(18, d), the engine's fast type, where the file's own type for the column cannot hold more
// than 18 - d integer digits (a DECIMAL whose precision says so, a small integer), or where one read of the column
// finds its values short enough; into DECIMAL(38, d) otherwise. The guess may be wide without need, never narrow
// where an amount needs the room.
void chooseParquetNumericWidths(DuckDbManager &manager, QList<ParquetColumnImportSpec> &specs, const QString &path);

// The most integer digits a value of the engine's type `duckDbType` can hold; none for a type of no bound known here
// (floating types, text).
std::optional<int> parquetIntegerDigitsOfType(const QString &duckDbType);

} // namespace kto
