#pragma once

#include "importers/excel/excel_import_config.h"

#include <QHash>
#include <optional>

namespace kto {

// A workbook as a wizard knows it: the sheet names and the rows read so far, by sheet name.
struct ExcelWorkbookData {
    QString filePath;
    QStringList sheetNames;
    QHash<QString, TextGrid> rowsBySheet;
    QString error; // empty on success
    bool hasError() const { return !error.isEmpty(); }
};

inline const QString kLegacyWorkbookMessage = QStringLiteral(
    "Excel 97\u20132003 (.xls) files are not supported for preview. Please save the file as .xlsx and try again.");

// The sheet names only, from the workbook part and its relationships. A legacy .xls name is refused
// without opening the file; never throws.
ExcelWorkbookData loadExcelSheetIndex(const QString &path);
// The first 50 rows of one sheet through the streaming reader: an empty grid for a sheet that is not
// there, none (after logging) when the workbook cannot be read.
std::optional<TextGrid> loadExcelSheetPreview(const QString &path, const QString &sheetName);

} // namespace kto
