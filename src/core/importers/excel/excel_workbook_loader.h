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

// Why a file that the workbook reader refused cannot be a workbook at all, told by its first bytes
// ("book.xlsx is not an .xlsx workbook: it holds a PDF document."); none when it begins as a zip package,
// which the fallback reader may still read. The file is never read whole to find this out.
std::optional<QString> excelNotAWorkbookReason(const QString &path);

// The whole workbook, every sheet a rectangular grid of display texts (its rows below `maxRowsPerSheet` when
// that is not negative): through the streaming reader, and through the fallback reader when the streaming
// one refuses the file (a workbook refused for its size is not tried again). Never throws.
ExcelWorkbookData loadExcelWorkbook(const QString &path, int maxRowsPerSheet = -1);

// The sheet names only, from the workbook part and its relationships. A legacy .xls name is refused
// without opening the file; never throws.
ExcelWorkbookData loadExcelSheetIndex(const QString &path);
// What the wizard opens a workbook with: the sheet index, or, when the index cannot be read, the whole
// workbook with its first 50 rows per sheet (through the fallback reader when need be). Never throws.
ExcelWorkbookData loadExcelWorkbookForWizard(const QString &path);
// The first 50 rows of one sheet through the streaming reader, and through the fallback reader when the
// streaming one refuses the workbook (for anything but its size), as the import does: an empty grid for a
// sheet that is not there; throws, saying why, when the workbook cannot be read.
TextGrid loadExcelSheetPreview(const QString &path, const QString &sheetName);
// The number of rows of one sheet as a grid of the whole sheet would hold them, for saying how much of it a
// preview shows; none when the streaming reader cannot read the workbook (never throws).
std::optional<qint64> countExcelSheetRows(const QString &path, const QString &sheetName);

} // namespace kto
