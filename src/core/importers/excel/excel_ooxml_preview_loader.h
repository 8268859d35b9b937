#pragma once

#include "importers/excel/excel_workbook_loader.h"

#include <QByteArray>
#include <QHash>
#include <QStringList>
#include <map>

namespace kto {

// The fallback reader of a workbook already in memory, for one the streaming reader refuses: every worksheet
// part read whole with a lenient XML reader, no styles. Its display rules are the parts' own texts: numbers
// and dates as written (serials), booleans "TRUE"/"FALSE", formulas by their cached value, strings with their
// phonetic readings. Rows below `maxRowsPerSheet` (all when negative). A sheet that cannot be read gets an
// empty grid; the result's error says why nothing could be read. Never throws.
ExcelWorkbookData tryLoadExcelOoxml(const QByteArray &bytes, const QString &path, int maxRowsPerSheet = -1);

// One worksheet's cells as the fallback reader holds them: row index to column index to text, only the cells the
// part holds, in order.
using ExcelOoxmlSheetCells = std::map<qint64, std::map<int, QString>>;

struct ExcelOoxmlCells {
    QStringList sheetNames;
    QHash<QString, ExcelOoxmlSheetCells> cellsBySheet;
    // The formula cells whose workbook holds no result of them (their texts empty), to be named by the import.
    QHash<QString, ExcelOoxmlSheetCells> formulasWithoutResultBySheet;
    QHash<QString, QString> sheetErrors; // why a sheet holds no cells when it could not be read
    QString error;                       // empty on success
};

// The same read without the grids, for the import, which takes each row's cells as they come: a sparse sheet
// costs its cells, never the grid up to its farthest one (a lone cell at XFD1048576 would be 17 billion texts).
ExcelOoxmlCells tryLoadExcelOoxmlCells(const QByteArray &bytes, const QString &path, int maxRowsPerSheet = -1);

} // namespace kto
