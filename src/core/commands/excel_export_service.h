#pragma once

#include "interpreter/commands/export_excel_options.h"
#include "project/result_row.h"

#include <QDateTime>
#include <QString>

namespace kto {

class DuckDbManager;

struct ExcelExportResult {
    QString path;
    QString sheetKey;
    qint64 dataRows = 0;
    int columns = 0;
    bool mergedIntoExisting = false;
};

// Writes one project table as one worksheet of an .xlsx workbook, creating the workbook or replacing
// that sheet of an existing one while the other sheets stay as they were.
class ExcelExportService {
public:
    // Throws ExportExcelValidationException for options that cannot be exported, the database layer's
    // failure for a missing table or column, and a ScriptFailure for file errors.
    static ExcelExportResult execute(const ExportExcelOptions &options, DuckDbManager &manager,
                                     const QDateTime &now = QDateTime::currentDateTime());

    static QString excelSheetName(const ExportExcelOptions &options);
    static QString outputFileName(const ExportExcelOptions &options, const QDateTime &now);
    // "A1" without columns, else from A1 to the last column and the last data row.
    static QString excelDataRangeRef(int columnCount, qint64 dataRowCount);
    static bool sameGroupValue(const QVariant &previous, const QVariant &current);
    // Widths from the header and the first 100 rows.
    static QList<double> columnWidthsFromSample(const QStringList &columns, const QList<QVariantList> &rows,
                                                bool autoFilter);
};

} // namespace kto
