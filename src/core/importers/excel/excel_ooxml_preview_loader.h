#pragma once

#include "importers/excel/excel_workbook_loader.h"

#include <QByteArray>

namespace kto {

// The fallback reader of a workbook already in memory, for one the streaming reader refuses: every worksheet
// part read whole with a lenient XML reader, no styles. Its display rules are the parts' own texts: numbers
// and dates as written (serials), booleans "TRUE"/"FALSE", formulas by their cached value, strings with their
// phonetic readings. Rows below `maxRowsPerSheet` (all when negative). A sheet that cannot be read gets an
// empty grid; the result's error says why nothing could be read. Never throws.
ExcelWorkbookData tryLoadExcelOoxml(const QByteArray &bytes, const QString &path, int maxRowsPerSheet = -1);

} // namespace kto
