#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <optional>

namespace kto {

inline constexpr qint64 kXlsxMaxRows = 1048576;
inline constexpr qint64 kXlsxMaxColumns = 16384;

// What one worksheet shows: a header row, the data rows below it, and its presentation.
struct XlsxSheetData {
    QStringList header;
    bool headerStyled = false; // bold on a grey fill
    QList<QVariantList> rows;  // values: integers, reals, booleans, dates, date-times, text; invalid = empty
    QList<bool> bandedRows;    // per data row, shaded when true; empty for no banding
    bool freezeTopRow = false;
    std::optional<QString> autoFilterRef;
    QList<double> columnWidths; // per column; empty for the default widths
};

// Throws ExportExcelValidationException when a header and that many data rows or columns do not fit.
void checkXlsxSheetSize(qint64 dataRows, qint64 columns);

struct XlsxWriteResult {
    QByteArray bytes;
    QString sheetKey; // the stored name of the sheet that was written
    bool mergedIntoExisting = false;
};

// Writes one sheet. Without existing bytes the result is a new workbook holding only that sheet. With
// them, the sheet whose name matches (exactly, else ignoring case) is replaced, or a new sheet is added;
// every other part keeps its bytes, except the workbook, its relationships and the content types when a
// sheet is added, the styles part when the sheet needs styles that the workbook lacks, and the calculation
// chain when it lists formula cells of the replaced sheet.
// Throws ExportExcelValidationException beyond the worksheet's size limits, a state ScriptFailure for an
// existing file that is not a workbook.
XlsxWriteResult writeXlsxSheet(const std::optional<QByteArray> &existing, const QString &sheetName,
                               const XlsxSheetData &data);

} // namespace kto
