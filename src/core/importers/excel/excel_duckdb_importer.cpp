#include "importers/excel/excel_duckdb_importer.h"

#include "engine/duckdb_exception.h"
#include "importers/excel/excel_ooxml_preview_loader.h"
#include "importers/excel/excel_workbook_loader.h"
#include "importers/import_creation_record.h"
#include "importers/import_column_names.h"
#include "importers/import_text_rows.h"
#include "importers/import_kto_commands.h"
#include "interpreter/script_failure.h"
#include "platform/console.h"
#include "project/duckdb_manager.h"
#include "project/duckdb_type_inference.h"
#include "project/sql_logger.h"
#include "secrets/secret_resolver.h"
#include "text/text_date_format.h"
#include "xlsx/xlsx_workbook_stream.h"
#include "xlsx/xml_byte_scanner.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <stdexcept>

namespace kto {

namespace {

const char *const kNoProject = "No Zadidedir Ezadav project is currently open.";
const char *const kAllIgnored = "Excel import has no columns to import (all columns are Ignore).";
constexpr int kSampleLimit = 80;

[[noreturn]] void fail(const QString &message) { throw std::runtime_error(message.toStdString()); }

// The rows of the sheet being imported, streamed or from the fallback reader's grid.
struct SheetRows {
    QString sheet;
    bool date1904 = false;
    std::function<void(const XlsxWorkbookStream::RowHandler &)> read;
};

QString requireSheet(const QStringList &names, const QString &sheetName) {
    for (Qt::CaseSensitivity cs : {Qt::CaseSensitive, Qt::CaseInsensitive})
        for (const QString &name : names)
            if (name.compare(sheetName, cs) == 0)
                return name;
    fail(QStringLiteral("Sheet not found: ") + sheetName);
}

// The sheet as the fallback reader gives it, for a workbook the streaming reader refused with `streamError`.
SheetRows fallbackRows(const QString &path, const QString &sheetName, const QString &streamError) {
    // The fallback reads the whole file, and reads only zip packages: a file that is none is refused here.
    if (const std::optional<QString> reason = excelNotAWorkbookReason(path))
        fail(QStringLiteral("Could not read Excel file: ") + *reason);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        fail(QStringLiteral("Could not read Excel file: ") + streamError);
    printLine(QStringLiteral("[ExcelImport] reader failed (") + streamError +
              QStringLiteral("); trying the OOXML fallback"));
    const ExcelWorkbookData data = tryLoadExcelOoxml(file.readAll(), path);
    if (data.hasError() || data.sheetNames.isEmpty())
        fail(QStringLiteral("Could not read Excel file: ") + streamError +
             (data.hasError() ? QStringLiteral(" OOXML fallback: ") + data.error : QString()));
    const QString sheet = requireSheet(data.sheetNames, sheetName);
    const TextGrid grid = data.rowsBySheet.value(sheet);
    return {sheet, false, [grid](const XlsxWorkbookStream::RowHandler &onRow) {
                QList<QByteArray> texts;
                QList<XlsxRowCell> cells;
                for (qsizetype row = 0; row < grid.size(); ++row) {
                    texts.clear();
                    cells.clear();
                    for (const QString &text : grid[row])
                        texts.append(text.toUtf8());
                    for (qsizetype column = 0; column < texts.size(); ++column)
                        if (!texts[column].isEmpty())
                            cells.append({int(column), texts[column]});
                    if (!onRow(row, cells))
                        return;
                }
            }};
}

// Runs `load` over the sheet's rows from the streaming reader; when that reader refuses the workbook (for
// anything but its size), `load` runs again over the fallback reader's rows. A load rolls back on a failure,
// so the second run starts from the project as it was.
template <typename Load>
auto withSheetRows(const QString &path, const QString &sheetName, Load &&load) {
    if (!QFileInfo(path).isFile())
        fail(QStringLiteral("Excel file not found: ") + path);
    QString streamError;
    try {
        const std::unique_ptr<XlsxWorkbookStream> workbook = XlsxWorkbookStream::openFile(path);
        const QString sheet = requireSheet(workbook->sheetNames(), sheetName);
        return load(SheetRows{sheet, workbook->date1904(),
                              [&](const XlsxWorkbookStream::RowHandler &onRow) { workbook->readRows(sheet, onRow); }});
    } catch (const XlsxTooLargeFailure &error) {
        fail(QStringLiteral("Could not read Excel file: ") + error.message());
    } catch (const ScriptFailure &error) {
        streamError = error.message();
    }
    return load(fallbackRows(path, sheetName, streamError));
}

bool keepsFlowId(const QString &source) {
    return source == QLatin1String("Visual Flow") || source == QLatin1String("Flow");
}

} // namespace

ExcelImportConfig excelConfigWithResolvedPath(const ExcelImportConfig &config,
                                              const std::function<QString(const QString &)> &resolve) {
    if (!config.filePath.contains(QLatin1String("{{")))
        return config;
    const QString resolved = resolve(config.filePath).trimmed();
    if (resolved.isEmpty())
        fail(QStringLiteral("Excel file path resolved to empty after substituting variables in \"") + config.filePath +
             QStringLiteral("\"."));
    return config.copyWith({.filePath = resolved});
}

qint64 importExcelConfigToDuckDb(DuckDbManager &manager, const ExcelImportConfig &given, const QString &source,
                                 bool writeCommandLog, const std::optional<QString> &flowId, bool typesInferred,
                                 qint64 *unreadValues, const std::optional<QString> &scriptId) {
    if (!manager.isOpen())
        fail(QString::fromUtf8(kNoProject));
    const ExcelImportConfig config = excelConfigWithResolvedPath(
        given, [&](const QString &path) { return ImportPlaceholderResolver::resolve(path, manager); });
    const QStringList &types = config.columns.columnTypes;
    const qsizetype configured = config.columns.columnNames.size();
    bool anyKept = false;
    for (qsizetype i = 0; i < configured; ++i)
        anyKept = anyKept || types.value(i, QStringLiteral("string")) != QLatin1String("ignore");
    if (!anyKept)
        fail(QString::fromUtf8(kAllIgnored));
    const qint64 skip = std::max(config.ignoreFirstRows, 0);
    const qint64 firstData = skip + (config.useFirstRowAsHeader ? 1 : 0);
    const int columns = int(configured);

    const ImportCreationRecord creation{config.tableName, source, buildImportExcelSqlCommand(config),
                                        keepsFlowId(source) ? flowId : std::nullopt, scriptId};
    bool recorded = false;
    bool logged = false;
    const qint64 rows = withSheetRows(config.filePath, config.sheetName, [&](const SheetRows &sheetRows) {
        const QString &sheet = sheetRows.sheet;
        return loadTextRowsToDuckDb(
            manager, config.tableName, config.columns,
            [&](TextRowSink &sink, const std::atomic<bool> &cancelled) {
                QList<QByteArrayView> values(columns);
                const QList<QByteArrayView> blankRow(columns);
                qint64 next = firstData; // the grid index the next data row has
                qint64 pendingBlank = 0; // blank rows kept only when data follows them
                int widest = 0;
                sheetRows.read([&](qint64 row, const QList<XlsxRowCell> &cells) {
                    if (cancelled.load(std::memory_order_relaxed))
                        throw DuckDbException(QStringLiteral("Query cancelled by user."), true);
                    if (row < skip)
                        return true;
                    for (const XlsxRowCell &cell : cells)
                        widest = std::max(widest, cell.column + 1);
                    if (row < firstData)
                        return true;
                    pendingBlank += std::max<qint64>(row - next, 0); // rows the sheet leaves out
                    next = row + 1;
                    bool blank = true;
                    values.fill(QByteArrayView());
                    for (const XlsxRowCell &cell : cells)
                        if (cell.column < columns) {
                            values[cell.column] = cell.text;
                            blank = blank && isBlankImportText(cell.text);
                        }
                    if (blank) {
                        ++pendingBlank;
                        return true;
                    }
                    for (; pendingBlank > 0; --pendingBlank)
                        sink.rowUtf8(blankRow);
                    sink.rowUtf8(values);
                    return true;
                });
                if (widest < columns)
                    fail(QStringLiteral("Excel sheet \"%1\" exposes %2 column(s), but the import is configured for %3. "
                                        "Re-open the import wizard for this file to refresh column detection.")
                             .arg(sheet)
                             .arg(widest)
                             .arg(columns));
            },
            sheetRows.date1904, typesInferred, unreadValues,
            [&](Connection &connection, qint64 loaded) {
                recorded = writeImportCreationInLoad(connection, creation);
                if (SqlLogger *logger = manager.sqlLogger(); logger && writeCommandLog)
                    logged = logger->writeImportEntryInLoad(
                        connection, SqlLogger::excelImportEntry(creation.command, config.tableName, loaded, source));
            });
    });

    if (!recorded)
        recordImportCreation(manager, creation,
                             QStringLiteral("Warning: Failed to record Excel import table metadata: "));
    if (writeCommandLog && !logged) {
        if (SqlLogger *logger = manager.sqlLogger()) {
            try {
                logger->logExcelImport(creation.command, config.tableName, rows, source);
            } catch (const std::exception &error) {
                printLine(QStringLiteral("Warning: Failed to log the Excel import: ") +
                          QString::fromUtf8(error.what()));
            }
        }
    }
    return rows;
}

QStringList inferExcelTypeKeys(const TextGrid &rows, int columnCount) {
    QStringList keys;
    for (int i = 0; i < columnCount; ++i) {
        QStringList samples;
        for (const QStringList &row : rows) {
            if (samples.size() >= kSampleLimit)
                break;
            const QString cell = row.value(i).trimmed();
            if (!cell.isEmpty())
                samples.append(cell);
        }
        QString key = QStringLiteral("string");
        if (!samples.isEmpty()) {
            switch (inferTextColumnKind(samples)) {
            case InferredTextColumnKind::numeric: key = QStringLiteral("numeric"); break;
            case InferredTextColumnKind::date: key = QStringLiteral("date"); break;
            case InferredTextColumnKind::dateTime: key = QStringLiteral("datetime"); break;
            case InferredTextColumnKind::string: break;
            }
        }
        keys.append(key);
    }
    return keys;
}

ExcelImportConfig excelConfigForSheet(const QString &filePath, const QString &sheetName, const QString &tableName,
                                      int ignoreFirstRows, bool useFirstRowAsHeader) {
    const qint64 skip = std::max(ignoreFirstRows, 0);
    QStringList headerRow;
    TextGrid samples; // per column, up to the sample limit of non-blank texts
    int widest = 0;
    const QString sheet = withSheetRows(filePath, sheetName, [&](const SheetRows &sheetRows) {
        headerRow.clear();
        samples.clear();
        widest = 0;
        sheetRows.read([&](qint64 row, const QList<XlsxRowCell> &cells) {
            if (row < skip)
                return true;
            for (const XlsxRowCell &cell : cells)
                widest = std::max(widest, cell.column + 1);
            if (useFirstRowAsHeader && row == skip) {
                for (const XlsxRowCell &cell : cells) {
                    while (headerRow.size() <= cell.column)
                        headerRow.append(QString());
                    headerRow[cell.column] = cell.toString();
                }
                return true;
            }
            for (const XlsxRowCell &cell : cells) {
                while (samples.size() <= cell.column)
                    samples.append(QStringList());
                QStringList &column = samples[cell.column];
                const QString trimmed = cell.toString().trimmed();
                if (column.size() < kSampleLimit && !trimmed.isEmpty())
                    column.append(trimmed);
            }
            return true;
        });
        return sheetRows.sheet;
    });
    QStringList headers, types, dateFormats;
    for (int i = 0; i < widest; ++i) {
        const QString header = headerRow.value(i).trimmed();
        headers.append(header.isEmpty() ? QStringLiteral("Column ") + QString::number(i + 1) : header);
        const QStringList column = samples.value(i);
        TextGrid asRows;
        for (const QString &value : column)
            asRows.append(QStringList{value});
        types.append(inferExcelTypeKeys(asRows, 1).front());
        dateFormats.append(types.last() == QLatin1String("date") ? storageId(inferTextDateFormat(column)) : QString());
    }
    ExcelImportConfig config;
    config.filePath = filePath;
    config.sheetName = sheet;
    config.tableName = tableName;
    config.ignoreFirstRows = ignoreFirstRows;
    config.useFirstRowAsHeader = useFirstRowAsHeader;
    config.columns = ImportColumnLists::withDefaults(sanitizeImportColumnNames(headers), types, dateFormats);
    return config;
}

qint64 importExcelSheetToDuckDb(DuckDbManager &manager, const QString &filePath, const QString &sheetName,
                                const QString &tableName, int ignoreFirstRows, bool useFirstRowAsHeader,
                                const QString &source, bool writeCommandLog, const std::optional<QString> &flowId,
                                const std::optional<QString> &scriptId) {
    if (!manager.isOpen())
        fail(QString::fromUtf8(kNoProject));
    const ExcelImportConfig config =
        excelConfigForSheet(filePath, sheetName, tableName, ignoreFirstRows, useFirstRowAsHeader);
    return importExcelConfigToDuckDb(manager, config, source, writeCommandLog, flowId, true, nullptr, scriptId);
}

} // namespace kto
