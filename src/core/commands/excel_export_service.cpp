#include "commands/excel_export_service.h"

#include "interpreter/script_failure.h"
#include "platform/console.h"
#include "project/duckdb_manager.h"
#include "text/sql_quoting.h"
#include "text/sql_text.h"
#include "xlsx/xlsx_workbook_reader.h"
#include "xlsx/xlsx_workbook_writer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <cmath>

namespace kto {

namespace {

constexpr int kMaxSheetNameLength = 31;
constexpr int kWidthSampleRows = 100;

QStringList orderedColumnNames(DuckDbManager &manager, const QString &table) {
    const QString name = QString(table).remove(QLatin1Char('"')).trimmed();
    ResultRows rows = manager.query(
        QStringLiteral("SELECT column_name FROM information_schema.columns WHERE table_catalog = current_database() "
                       "AND table_schema = 'main' AND lower(table_name) = ") +
        duckDbSqlStringLiteral(name.toLower()) + QStringLiteral(" ORDER BY ordinal_position"));
    if (rows.isEmpty())
        rows = manager.query(QStringLiteral("DESCRIBE ") + quoteTableName(name));
    QStringList columns;
    for (const ResultRow &row : rows) {
        if (row.isEmpty())
            continue;
        columns.push_back(row.contains("column_name") ? row.value("column_name").toString()
                                                      : row.values().first().toString());
    }
    return columns;
}

QString sheetNameFrom(QString name) {
    for (QChar c : {':', '\\', '/', '?', '*', '[', ']'})
        name.replace(c, QLatin1Char('_'));
    name = name.left(kMaxSheetNameLength);
    return name.isEmpty() ? QStringLiteral("Sheet1") : name;
}

QVariant printedIfOther(const QVariant &value) {
    switch (value.metaType().id()) {
    case QMetaType::UnknownType:
    case QMetaType::Bool:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::QDate:
    case QMetaType::QDateTime:
    case QMetaType::QString: return value;
    default: return value.toString();
    }
}

bool isNumber(const QVariant &value) {
    const int id = value.metaType().id();
    return id == QMetaType::LongLong || id == QMetaType::ULongLong || id == QMetaType::Double;
}

QByteArray readExisting(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw plainFailure(QStringLiteral("Cannot read ") + path + QStringLiteral(": ") + file.errorString());
    return file.readAll();
}

void writeFile(const QString &path, const QByteArray &bytes) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw plainFailure(QStringLiteral("Cannot write ") + path + QStringLiteral(": ") + file.errorString());
}

} // namespace

QString ExcelExportService::excelSheetName(const ExportExcelOptions &options) {
    if (options.worksheetNameFromTable)
        return sheetNameFrom(QString(options.sourceTableName).remove(QLatin1Char('"')));
    const QString name = options.worksheetName.value_or(QString()).trimmed();
    return sheetNameFrom(name.isEmpty() ? QStringLiteral("Sheet1") : name);
}

QString ExcelExportService::outputFileName(const ExportExcelOptions &options, const QDateTime &now) {
    QString base = options.fileName.trimmed();
    if (base.endsWith(QLatin1String(".xlsx"), Qt::CaseInsensitive))
        base.chop(5);
    if (options.includeDateTime)
        base += QStringLiteral(" on ") + now.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" at ") +
                now.toString(QStringLiteral("HH-mm-ss"));
    return base + QStringLiteral(".xlsx");
}

QString ExcelExportService::excelDataRangeRef(int columnCount, qint64 dataRowCount) {
    if (columnCount <= 0)
        return QStringLiteral("A1");
    return QStringLiteral("A1:") + xlsxColumnLetters(columnCount - 1) + QString::number(dataRowCount + 1);
}

bool ExcelExportService::sameGroupValue(const QVariant &previous, const QVariant &current) {
    if (!previous.isValid() || !current.isValid())
        return previous.isValid() == current.isValid();
    if (isNumber(previous) && isNumber(current))
        return previous.toDouble() == current.toDouble();
    return previous.toString() == current.toString();
}

QList<double> ExcelExportService::columnWidthsFromSample(const QStringList &columns, const QList<QVariantList> &rows,
                                                         bool autoFilter) {
    QList<double> widths;
    const qsizetype sample = std::min<qsizetype>(rows.size(), kWidthSampleRows);
    for (int j = 0; j < columns.size(); ++j) {
        qsizetype characters =
            autoFilter ? static_cast<qsizetype>(std::ceil(columns[j].size() * 1.15)) + 3 : columns[j].size();
        for (qsizetype i = 0; i < sample; ++i) {
            const QVariant value = rows[i].value(j);
            characters = std::max<qsizetype>(characters, value.isValid() ? value.toString().size() : 0);
        }
        const double width = std::floor((characters * 7.0 + 9.0) / 7.0 * 256.0) / 256.0;
        widths.push_back(std::clamp(width, 8.43, 84.3));
    }
    return widths;
}

ExcelExportResult ExcelExportService::execute(const ExportExcelOptions &options, DuckDbManager &manager,
                                              const QDateTime &now) {
    options.validate();
    const QStringList columns =
        options.includeAllFields ? orderedColumnNames(manager, options.sourceTableName) : options.selectedFieldNames;
    if (columns.isEmpty())
        throw ExportExcelValidationException(QStringLiteral("No columns to export"));
    const QString groupField = options.groupField.value_or(QString()).trimmed();
    const bool grouping = options.groupingMode == ExportGroupingMode::alternatingGroups && !groupField.isEmpty();
    qsizetype groupColumn = -1;
    for (qsizetype j = 0; grouping && j < columns.size() && groupColumn < 0; ++j)
        if (columns[j].compare(groupField, Qt::CaseInsensitive) == 0)
            groupColumn = j;
    if (grouping && groupColumn < 0)
        throw ExportExcelValidationException(QStringLiteral("Alternating row groups requires \"") + groupField +
                                             QStringLiteral("\" to be included in the exported fields."));

    QStringList quoted;
    for (const QString &column : columns)
        quoted.push_back(quoteFieldName(column));
    const QString table = quoteTableName(options.sourceTableName);
    // Counted first so that a table too large for one worksheet is refused before it is read.
    const qint64 rowCount =
        manager.query(QStringLiteral("SELECT COUNT(*) AS n FROM ") + table).first().value("n").toLongLong();
    checkXlsxSheetSize(rowCount, columns.size());
    const ResultRows result = manager.query(QStringLiteral("SELECT ") + quoted.join(", ") + QStringLiteral(" FROM ") +
                                            table + QStringLiteral(" ORDER BY rowid"));

    XlsxSheetData data;
    data.header = columns;
    data.headerStyled = options.freezeTopRow;
    data.freezeTopRow = options.freezeTopRow;
    bool band = false;
    for (qsizetype i = 0; i < result.size(); ++i) {
        QVariantList values;
        for (const QVariant &value : result[i].values())
            values.push_back(printedIfOther(value));
        if (grouping) {
            if (i > 0 && !sameGroupValue(data.rows.last().value(groupColumn), values.value(groupColumn)))
                band = !band;
            data.bandedRows.push_back(band);
        }
        data.rows.push_back(values);
    }
    if (options.autoFilterHeaderRow)
        data.autoFilterRef = excelDataRangeRef(columns.size(), data.rows.size());
    if (options.autoColumnWidths)
        data.columnWidths = columnWidthsFromSample(columns, data.rows, options.autoFilterHeaderRow);

    // Absolute, so that the log and the summary say where a relative folder put the file.
    const QString path = QDir::cleanPath(
        QFileInfo(QDir(options.outputFolder).filePath(outputFileName(options, now))).absoluteFilePath());
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder))
        throw plainFailure(QStringLiteral("Cannot create the folder ") + folder);
    // A link there would have the sheet merged into, and the workbook written over, whatever file it names,
    // wherever that is: the workbook goes to the path the export names, or nowhere.
    if (const QFileInfo target(path); target.isSymLink())
        throw plainFailure(QStringLiteral("Cannot write ") + path + QStringLiteral(": it is a symbolic link (to ") +
                           target.symLinkTarget() +
                           QStringLiteral("), and the workbook is written to the file at that path, never through a "
                                          "link. Nothing was written; remove the link, or choose another file name."));
    const bool exists = QFileInfo::exists(path);
    const XlsxWriteResult written = writeXlsxSheet(
        exists ? std::optional<QByteArray>(readExisting(path)) : std::nullopt, excelSheetName(options), data);
    writeFile(path, written.bytes);
    printLine(QStringLiteral("[ExcelExportService] Wrote %1 sheet=\"%2\" (%3 data rows, %4 columns%5)")
                  .arg(path, written.sheetKey)
                  .arg(data.rows.size())
                  .arg(columns.size())
                  .arg(written.mergedIntoExisting ? QStringLiteral(", merged into existing workbook") : QString()));
    return {path, written.sheetKey, data.rows.size(), static_cast<int>(columns.size()), written.mergedIntoExisting};
}

} // namespace kto
