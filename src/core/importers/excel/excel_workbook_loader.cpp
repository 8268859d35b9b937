/*
 * Opens workbooks for display and turns their sheets into grids of text, with errors returned as
 * messages in most cases. The streaming reader goes first; when it fails for a reason other than
 * size, loadExcelWorkbook and loadExcelSheetPreview turn to the OOXML fallback. The wizard asks
 * for the sheet index first and loads rows only if that cannot be read. The functions share no
 * state: each takes a path and opens the file anew.
 */
#include "importers/excel/excel_workbook_loader.h"

#include "importers/excel/excel_ooxml_preview_loader.h"
#include "interpreter/script_failure.h"
#include "platform/console.h"
#include "xlsx/file_signature.h"
#include "xlsx/xlsx_workbook_stream.h"
#include "xlsx/xml_byte_scanner.h"

#include <QFile>
#include <QFileInfo>

namespace kto {

namespace {

// Judged by the name alone, in any case, so the file need not exist or be opened.
bool isLegacyWorkbook(const QString &path) {
    const QString lower = path.toLower();
    return lower.endsWith(QLatin1String(".xls")) && !lower.endsWith(QLatin1String(".xlsx"));
}

void excelLog(const QString &message) { printLine(QStringLiteral("[ExcelImport] ") + message); }

// Every row of a sheet through the streaming reader, each as long as the sheet's longest row.
TextGrid streamedGrid(XlsxWorkbookStream &workbook, const QString &sheet, int maxRows) {
    TextGrid grid;
    qsizetype width = 0;
    workbook.readRows(sheet, [&](qint64 row, const QList<XlsxRowCell> &cells) {
        // Rows from the limit on add nothing to the grid; a limit of 50 keeps indexes 0 to 49.
        if (maxRows >= 0 && row >= maxRows)
            return false;
        // A row number may jump ahead, so the gap is filled with empty rows to keep grid index and
        // sheet row equal: row 4 straight after row 1 adds 2, 3 and 4.
        while (grid.size() <= row)
            grid.append(QStringList());
        QStringList &texts = grid[row];
        for (const XlsxRowCell &cell : cells) {
            // Columns can have gaps too; the row is padded up to the cell's column before the text
            // is stored.
            while (texts.size() <= cell.column)
                texts.append(QString());
            texts[cell.column] = cell.toString();
        }
        width = std::max(width, texts.size());
        return true;
    });
    // Padding to a common width needs a second pass, as the longest row is known only when the
    // last one has been read.
    for (QStringList &row : grid)
        while (row.size() < width)
            row.append(QString());
    return grid;
}

// The first rows of one sheet through the fallback reader, for a workbook the streaming reader refused with
// `streamError`: an empty grid for a sheet the fallback does not list, none when it cannot read the workbook.
std::optional<TextGrid> fallbackSheetPreview(const QString &path, const QString &sheetName,
                                             const QString &streamError) {
    QFile file(path);
    // A file known to be something else, or one that cannot be opened, is not tried again; the
    // caller then reports the streaming reader's error.
    if (excelNotAWorkbookReason(path) || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    excelLog(QStringLiteral("reader failed (") + streamError + QStringLiteral("); trying the OOXML fallback"));
    const ExcelWorkbookData data = tryLoadExcelOoxml(file.readAll(), path, 50);
    if (data.hasError())
        return std::nullopt;
    // An exact name wins over one that differs in case: with sheets "Data" and "data", asking for
    // "data" gives the second.
    for (Qt::CaseSensitivity cs : {Qt::CaseSensitive, Qt::CaseInsensitive})
        for (const QString &sheet : data.sheetNames)
            if (sheet.compare(sheetName, cs) == 0)
                return data.rowsBySheet.value(sheet);
    return TextGrid();
}

void logSheets(const ExcelWorkbookData &data, const QString &from) {
    for (const QString &sheet : data.sheetNames) {
        // The first row's length stands for the column count, which holds because the rows of a
        // grid are equally long.
        const TextGrid &grid = data.rowsBySheet[sheet];
        excelLog(QStringLiteral("sheet \"%1\"%2 rows=%3 columns=%4")
                     .arg(sheet, from)
                     .arg(grid.size())
                     .arg(grid.isEmpty() ? 0 : grid.front().size()));
    }
}

} // namespace

std::optional<QString> excelNotAWorkbookReason(const QString &path) {
    const std::optional<QString> kind = nonZipFileKind(path);
    if (!kind)
        return std::nullopt;
    return QFileInfo(path).fileName() + QStringLiteral(" is not an .xlsx workbook: it holds ") + *kind +
           QLatin1Char('.');
}

// The error is empty on success and otherwise says why. Cheap checks come first (name, existence,
// opening, first bytes), then the streaming reader, then the fallback on the same bytes.
ExcelWorkbookData loadExcelWorkbook(const QString &path, int maxRowsPerSheet) {
    ExcelWorkbookData data;
    data.filePath = path;
    excelLog(QStringLiteral("load start path=") + path);
    if (isLegacyWorkbook(path)) {
        data.error = kLegacyWorkbookMessage;
        return data;
    }
    QFile file(path);
    // isFile() is false for a folder as well, so a folder is also reported as not found.
    if (!QFileInfo(path).isFile()) {
        excelLog(QStringLiteral("file not found: ") + path);
        data.error = QStringLiteral("File not found.");
        return data;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        data.error = QStringLiteral("Could not read Excel file: ") + file.errorString();
        return data;
    }
    // A file that does not begin as a zip package is refused from its first bytes, unless the reader
    // finds a package in it all the same (it reads only the directory at the end).
    if (const std::optional<QString> reason = excelNotAWorkbookReason(path)) {
        try {
            // The opened stream is thrown away; what counts is whether opening throws. If it does
            // not, loading goes on in spite of the first bytes.
            XlsxWorkbookStream::openFile(path);
        } catch (const std::exception &) {
            excelLog(*reason);
            data.error = QStringLiteral("Could not read Excel file: ") + *reason;
            return data;
        }
    }
    // Held in memory so that the fallback can read the same content without opening the file
    // again.
    const QByteArray bytes = file.readAll();
    excelLog(QStringLiteral("read %1 bytes").arg(bytes.size()));
    QString readerError;
    try {
        const auto workbook = XlsxWorkbookStream::openBytes(bytes);
        if (workbook->sheetNames().isEmpty()) {
            data.error = QStringLiteral("No sheets found in this workbook.");
            return data;
        }
        for (const QString &sheet : workbook->sheetNames())
            data.rowsBySheet.insert(sheet, streamedGrid(*workbook, sheet, maxRowsPerSheet));
        // Set only after each sheet has been read. If one throws midway, the names are still empty
        // and the partial rows are either cleared below or left behind with the fallback's result
        // returned instead.
        data.sheetNames = workbook->sheetNames();
        logSheets(data, QString());
        return data;
    } catch (const XlsxTooLargeFailure &error) {
        // Caught ahead of the general handler and returned here, so a workbook refused for its
        // size does not reach the fallback, which would read its parts whole.
        data.rowsBySheet.clear();
        data.error = QStringLiteral("Could not read Excel file: ") + error.message();
        return data;
    } catch (const std::exception &error) {
        readerError = QString::fromUtf8(error.what());
    }
    excelLog(QStringLiteral("reader failed (") + readerError + QStringLiteral("); trying the OOXML fallback"));
    ExcelWorkbookData fallback = tryLoadExcelOoxml(bytes, path, maxRowsPerSheet);
    if (!fallback.hasError() && !fallback.sheetNames.isEmpty()) {
        logSheets(fallback, QStringLiteral(" (OOXML fallback)"));
        return fallback;
    }
    data.rowsBySheet.clear();
    // The streaming reader's reason leads, and the fallback's is added when it has one, so the
    // message shows both attempts.
    data.error = QStringLiteral("Could not read Excel file: ") + readerError;
    if (fallback.hasError())
        data.error += QStringLiteral(" OOXML fallback: ") + fallback.error;
    return data;
}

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

ExcelWorkbookData loadExcelWorkbookForWizard(const QString &path) {
    ExcelWorkbookData index = loadExcelSheetIndex(path);
    // The prefix is how an unreadable index is recognised, and it must stay the same as the one
    // loadExcelSheetIndex writes. A missing file, a legacy name or a workbook without sheets has
    // another message and is returned as it is.
    if (!index.error.startsWith(QLatin1String("Could not read workbook: ")))
        return index;
    return loadExcelWorkbook(path, 50);
}

TextGrid loadExcelSheetPreview(const QString &path, const QString &sheetName) {
    QString streamError;
    try {
        return XlsxWorkbookStream::openFile(path)->previewGrid(sheetName, 50);
    } catch (const XlsxTooLargeFailure &error) {
        // No fallback for a size refusal: control goes straight to the log line and the throw
        // below.
        streamError = error.message();
    } catch (const std::exception &error) {
        const auto *failure = dynamic_cast<const ScriptFailure *>(&error);
        streamError = failure ? failure->message() : QString::fromUtf8(error.what());
        // A sheet the streaming reader refuses is read by the fallback reader, as the import then reads it: the
        // preview shows what the import loads.
        if (std::optional<TextGrid> grid = fallbackSheetPreview(path, sheetName, streamError))
            return *grid;
    }
    excelLog(QStringLiteral("loadSheetPreview failed for \"") + sheetName + QStringLiteral("\": ") + streamError);
    // Whatever was caught, callers get a std::runtime_error carrying the streaming reader's
    // message.
    throw std::runtime_error(streamError.toStdString());
}

std::optional<qint64> countExcelSheetRows(const QString &path, const QString &sheetName) {
    try {
        // There is no fallback here, so a sheet may have a preview and still no count.
        return XlsxWorkbookStream::openFile(path)->sheetRowCount(sheetName);
    } catch (const std::exception &error) {
        excelLog(QStringLiteral("countSheetRows failed for \"") + sheetName + QStringLiteral("\": ") +
                 failureText(error));
        return std::nullopt;
    }
}

} // namespace kto
