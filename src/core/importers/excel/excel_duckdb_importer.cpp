#include "importers/excel/excel_duckdb_importer.h"

#include "engine/database.h"
#include "engine/duckdb_exception.h"
#include "importers/import_column_names.h"
#include "importers/json/json_row_loader.h"
#include "interpreter/commands/import_kto_commands.h"
#include "interpreter/script_failure.h"
#include "platform/console.h"
#include "project/duckdb_manager.h"
#include "project/duckdb_type_inference.h"
#include "project/sql_logger.h"
#include "project/table_metadata_registry.h"
#include "text/duckdb_cast_sql.h"
#include "text/sql_text.h"
#include "text/text_date_format.h"
#include "xlsx/xlsx_workbook_stream.h"

#include <QFileInfo>
#include <algorithm>
#include <stdexcept>

namespace kto {

namespace {

const char *const kNoProject = "No Zadidedir Ezadav project is currently open.";
const char *const kAllIgnored = "Excel import has no columns to import (all columns are Ignore).";
constexpr int kSampleLimit = 80;

[[noreturn]] void fail(const QString &message) { throw std::runtime_error(message.toStdString()); }

QString entryOr(const QStringList &list, qsizetype i, const QString &fallback = {}) {
    return i < list.size() ? list[i] : fallback;
}

std::unique_ptr<XlsxWorkbookStream> openWorkbook(const QString &path) {
    if (!QFileInfo(path).isFile())
        fail(QStringLiteral("Excel file not found: ") + path);
    try {
        return XlsxWorkbookStream::openFile(path);
    } catch (const ScriptFailure &error) {
        fail(QStringLiteral("Could not read Excel file: ") + error.message());
    }
}

QString requireSheet(const XlsxWorkbookStream &workbook, const QString &sheetName) {
    const std::optional<QString> sheet = workbook.findSheet(sheetName);
    if (!sheet)
        fail(QStringLiteral("Sheet not found: ") + sheetName);
    return *sheet;
}

// Serial days, the fraction dropped, from the date system's day zero, for 1 <= x < 6000000.
QString serialDateExpr(const QString &s, bool date1904) {
    const QString zero = date1904 ? QStringLiteral("1904-01-01") : QStringLiteral("1899-12-30");
    return QStringLiteral("(CASE WHEN TRY_CAST(%1 AS DATE) IS NOT NULL THEN TRY_CAST(%1 AS DATE) "
                          "WHEN TRY_CAST(%1 AS DOUBLE) >= 1 AND TRY_CAST(%1 AS DOUBLE) < 6000000 "
                          "THEN CAST('%2' AS DATE) + CAST(FLOOR(TRY_CAST(%1 AS DOUBLE)) AS INTEGER) "
                          "WHEN TRY_CAST(%1 AS TIMESTAMP) IS NOT NULL THEN CAST(TRY_CAST(%1 AS TIMESTAMP) AS DATE) "
                          "ELSE NULL END)")
        .arg(s, zero);
}

QString serialDateTimeExpr(const QString &s, bool date1904) {
    const QString zero = date1904 ? QStringLiteral("1904-01-01") : QStringLiteral("1899-12-30");
    return QStringLiteral("(CASE WHEN TRY_CAST(%1 AS TIMESTAMP) IS NOT NULL THEN TRY_CAST(%1 AS TIMESTAMP) "
                          "WHEN TRY_CAST(%1 AS DOUBLE) >= 1 AND TRY_CAST(%1 AS DOUBLE) < 6000000 "
                          "THEN CAST('%2' AS TIMESTAMP) + TRY_CAST(%1 AS DOUBLE) * INTERVAL 1 DAY "
                          "WHEN TRY_CAST(%1 AS DATE) IS NOT NULL THEN CAST(TRY_CAST(%1 AS DATE) AS TIMESTAMP) "
                          "ELSE NULL END)")
        .arg(s, zero);
}

// The configured columns with their settings read by index, defaults where a list is short.
struct ColumnPlan {
    QStringList names;
    QStringList types;
    QStringList dateFormats;
    QStringList dateTimeFormats;
    QList<int> decimals;
    QList<int> included;

    explicit ColumnPlan(const ExcelImportConfig &config) {
        const ImportColumnLists &c = config.columns;
        names = sanitizeImportColumnNames(c.columnNames);
        for (qsizetype i = 0; i < c.columnNames.size(); ++i) {
            types.append(entryOr(c.columnTypes, i, QStringLiteral("string")));
            dateFormats.append(entryOr(c.columnDateFormats, i));
            dateTimeFormats.append(entryOr(c.columnDateTimeFormats, i));
            decimals.append(i < c.columnDecimals.size() ? c.columnDecimals[i] : 2);
            if (types.last() != QLatin1String("ignore"))
                included.append(static_cast<int>(i));
        }
    }
    int count() const { return static_cast<int>(names.size()); }
};

bool keepsFlowId(const QString &source) {
    return source == QLatin1String("Visual Flow") || source == QLatin1String("Flow");
}

} // namespace

QString excelCastExprForType(const QString &source, const QString &typeKey, const QString &dateFormatId,
                             const QString &dateTimeFormatId, int decimals, bool date1904) {
    if (typeKey == QLatin1String("numeric")) {
        const QString type = QStringLiteral("DECIMAL(18, %1)").arg(std::clamp(decimals, 0, 8));
        // Exact decimal text first; exponent forms through DOUBLE.
        return QStringLiteral("COALESCE(TRY_CAST(TRIM(%1) AS %2), TRY_CAST(TRY_CAST(%1 AS DOUBLE) AS %2))").arg(source, type);
    }
    if (typeKey == QLatin1String("date")) {
        const std::optional<TextDateFormat> format = textDateFormatFromStorageId(dateFormatId);
        // The general text rule reads a bare number as a serial of the 1900 system.
        if (date1904 && !format)
            return QStringLiteral("(COALESCE(") + serialDateExpr(source, true) + QStringLiteral(", ") +
                   duckDbStringColumnToDateExpr(source) + QStringLiteral("))");
        return QStringLiteral("(COALESCE(") + duckDbStringColumnToDateExpr(source, format) + QStringLiteral(", ") +
               serialDateExpr(source, date1904) + QStringLiteral("))");
    }
    if (typeKey == QLatin1String("datetime"))
        return QStringLiteral("(COALESCE(") +
               duckDbStringColumnToTimestampExpr(
                   source, textDateTimeFormatFromStorageId(dateTimeFormatId).value_or(TextDateTimeFormat::isoDateTime)) +
               QStringLiteral(", ") + serialDateTimeExpr(source, date1904) + QStringLiteral("))");
    return QStringLiteral("CAST(") + source + QStringLiteral(" AS VARCHAR)");
}

qint64 importExcelConfigToDuckDb(DuckDbManager &manager, const ExcelImportConfig &config, const QString &source,
                                 bool writeCommandLog, const std::optional<QString> &flowId) {
    if (!manager.isOpen())
        fail(QString::fromUtf8(kNoProject));
    const ColumnPlan plan(config);
    if (plan.included.isEmpty())
        fail(QString::fromUtf8(kAllIgnored));
    const std::unique_ptr<XlsxWorkbookStream> workbook = openWorkbook(config.filePath);
    const QString sheet = requireSheet(*workbook, config.sheetName);
    const qint64 skip = std::max(config.ignoreFirstRows, 0);
    const qint64 firstData = skip + (config.useFirstRowAsHeader ? 1 : 0);
    const QString stage = QStringLiteral("kto_excel_stage_%1").arg(reinterpret_cast<quintptr>(&plan), 0, 16);

    qint64 rows = 0;
    manager.runInTransaction([&](Connection &connection, const std::atomic<bool> &cancelled) {
        QStringList staged;
        for (int i : plan.included)
            staged.append(QStringLiteral("c%1 VARCHAR").arg(i));
        connection.execute(QStringLiteral("CREATE TABLE main.") + sqlQuoteIdentifier(stage) + QStringLiteral(" (") +
                           staged.join(QStringLiteral(", ")) + QLatin1Char(')'));
        Appender appender(connection, stage, QStringLiteral("main"));
        const int columns = plan.count();
        QStringList values(columns);
        qint64 next = firstData; // the grid index the next data row has
        qint64 pendingBlank = 0;
        int widest = 0;
        const auto appendBlank = [&] {
            for (qsizetype k = 0; k < plan.included.size(); ++k)
                appender.append(QVariant());
            appender.endRow();
            ++rows;
        };
        workbook->readRows(sheet, [&](qint64 row, const QList<XlsxRowCell> &cells) {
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
            for (QString &value : values)
                value.clear();
            for (const XlsxRowCell &cell : cells)
                if (cell.column < columns) {
                    values[cell.column] = cell.text;
                    blank = blank && cell.text.trimmed().isEmpty();
                }
            if (blank) {
                ++pendingBlank;
                return true;
            }
            for (; pendingBlank > 0; --pendingBlank)
                appendBlank();
            for (int i : plan.included) {
                QString &text = values[i];
                if (text.contains(QChar(u'\0')))
                    text.remove(QChar(u'\0')); // the engine's text holds no NUL
                appender.append(text.isEmpty() ? QVariant() : QVariant(text));
            }
            appender.endRow();
            ++rows;
            return true;
        });
        if (widest < columns)
            fail(QStringLiteral("Excel sheet \"%1\" exposes %2 column(s), but the import is configured for %3. "
                                "Re-open the import wizard for this file to refresh column detection.")
                     .arg(sheet)
                     .arg(widest)
                     .arg(columns));
        appender.close();
        QStringList items;
        for (int i : plan.included)
            items.append(QStringLiteral("  ") +
                         excelCastExprForType(QStringLiteral("c%1").arg(i), plan.types[i], plan.dateFormats[i],
                                              plan.dateTimeFormats[i], plan.decimals[i], workbook->date1904()) +
                         QStringLiteral(" AS ") + sqlQuoteIdentifier(plan.names[i]));
        connection.execute(QStringLiteral("CREATE OR REPLACE TABLE main.") + sqlQuoteIdentifier(config.tableName) +
                           QStringLiteral(" AS\nSELECT\n") + items.join(QStringLiteral(",\n")) +
                           QStringLiteral("\nFROM main.") + sqlQuoteIdentifier(stage) + QStringLiteral(";\n"));
        connection.execute(QStringLiteral("DROP TABLE main.") + sqlQuoteIdentifier(stage));
    });

    const QString command = buildImportExcelSqlCommand(config);
    try {
        TableMetadataRegistry::recordCreation(manager, config.tableName, source, command,
                                              keepsFlowId(source) ? flowId : std::nullopt);
    } catch (const std::exception &error) {
        printLine(QStringLiteral("Warning: Failed to record Excel import table metadata: ") +
                  QString::fromUtf8(error.what()));
    }
    if (writeCommandLog) {
        if (SqlLogger *logger = manager.sqlLogger()) {
            try {
                logger->logExcelImport(command, config.tableName, rows, source);
            } catch (const std::exception &error) {
                printLine(QStringLiteral("Warning: Failed to log the Excel import: ") + QString::fromUtf8(error.what()));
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
    const std::unique_ptr<XlsxWorkbookStream> workbook = openWorkbook(filePath);
    const QString sheet = requireSheet(*workbook, sheetName);
    const qint64 skip = std::max(ignoreFirstRows, 0);
    QStringList headerRow;
    TextGrid samples; // per column, up to the sample limit of non-blank texts
    int widest = 0;
    workbook->readRows(sheet, [&](qint64 row, const QList<XlsxRowCell> &cells) {
        if (row < skip)
            return true;
        for (const XlsxRowCell &cell : cells)
            widest = std::max(widest, cell.column + 1);
        if (useFirstRowAsHeader && row == skip) {
            for (const XlsxRowCell &cell : cells) {
                while (headerRow.size() <= cell.column)
                    headerRow.append(QString());
                headerRow[cell.column] = cell.text;
            }
            return true;
        }
        for (const XlsxRowCell &cell : cells) {
            while (samples.size() <= cell.column)
                samples.append(QStringList());
            QStringList &column = samples[cell.column];
            const QString trimmed = cell.text.trimmed();
            if (column.size() < kSampleLimit && !trimmed.isEmpty())
                column.append(trimmed);
        }
        return true;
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
                                const QString &source, bool writeCommandLog, const std::optional<QString> &flowId) {
    if (!manager.isOpen())
        fail(QString::fromUtf8(kNoProject));
    const ExcelImportConfig config =
        excelConfigForSheet(filePath, sheetName, tableName, ignoreFirstRows, useFirstRowAsHeader);
    return importExcelConfigToDuckDb(manager, config, source, writeCommandLog, flowId);
}

} // namespace kto
