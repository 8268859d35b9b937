#include "importers/excel/excel_workbook_loader.h"

#include "interpreter/script_failure.h"
#include "platform/console.h"
#include "xlsx/xlsx_workbook_stream.h"

#include <QFileInfo>

namespace kto {

namespace {

bool isLegacyWorkbook(const QString &path) {
    const QString lower = path.toLower();
    return lower.endsWith(QLatin1String(".xls")) && !lower.endsWith(QLatin1String(".xlsx"));
}

} // namespace

ExcelWorkbookData loadExcelSheetIndex(const QString &path) {
    ExcelWorkbookData data;
    data.filePath = path;
    if (isLegacyWorkbook(path)) {
        data.error = kLegacyWorkbookMessage;
        return data;
    }
    if (!QFileInfo(path).isFile()) {
        data.error = QStringLiteral("File not found.");
        return data;
    }
    try {
        const auto workbook = XlsxWorkbookStream::openFile(path);
        data.sheetNames = workbook->sheetNames();
        if (data.sheetNames.isEmpty())
            data.error = QStringLiteral("No sheets found in this workbook.");
    } catch (const std::exception &error) {
        data.error = QStringLiteral("Could not read workbook: ") + QString::fromUtf8(error.what());
        printLine(QStringLiteral("[ExcelImport] ") + data.error);
    }
    return data;
}

std::optional<TextGrid> loadExcelSheetPreview(const QString &path, const QString &sheetName) {
    try {
        return XlsxWorkbookStream::openFile(path)->previewGrid(sheetName, 50);
    } catch (const std::exception &error) {
        printLine(QStringLiteral("[ExcelImport] loadSheetPreview failed for \"") + sheetName + QStringLiteral("\": ") +
                  failureText(error));
        return std::nullopt;
    }
}

} // namespace kto
