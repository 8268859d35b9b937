#include "sqlgen/export_generators.h"

#include "interpreter/commands/export_excel_kto_command.h"
#include "interpreter/commands/export_excel_options.h"
#include "model/codecs/benford_task_config.h"
#include "model/codecs/export_data_config.h"
#include "model/task/task_type_info.h"
#include "sqlgen/sql_utils.h"
#include "text/json.h"
#include "text/sql_text.h"
#include "visualization/export_png_options.h"
#include "visualization/visualization_record.h"

#include <QDir>
#include <QRegularExpression>

namespace kto {

namespace {

// The delimited and Parquet payload, read as written: the path stem, the fields, the date-time flag,
// and for delimited files the delimiter and quote character.
struct CopyExport {
    QString stem;
    QString fields;
    bool includeDateTime = false;
    QString delimiter;
    QString quote;
};

QString segmentOr(const QStringList &segments, qsizetype index, const QString &fallback) {
    return index < segments.size() && !segments[index].isEmpty() ? segments[index] : fallback;
}

// Field names from the configuration are identifiers, never SQL: each is quoted. "*" alone, like an
// empty list, is every field.
QString selectList(const QString &fields) {
    if (fields.trimmed() == QLatin1String("*"))
        return QStringLiteral("*");
    QStringList names;
    for (const QString &name : fields.split(QLatin1Char(',')))
        if (!name.trimmed().isEmpty())
            names.append(name.trimmed());
    return names.isEmpty() ? QStringLiteral("*") : quoteFieldNames(names).join(QStringLiteral(", "));
}

CopyExport copyExportOf(const QString &inputData, const QString &extension, const QString &databasePath) {
    const QStringList segments = ExportDataConfig::payloadWithoutFormat(inputData).split(QLatin1Char('|'));
    return {ExportDataConfig::exportFileStem(segmentOr(segments, 0, QStringLiteral("export")), extension, databasePath),
            selectList(segmentOr(segments, 1, QString())),
            segmentOr(segments, 2, QString()) == QLatin1String("datetime"), segmentOr(segments, 3, QStringLiteral(",")),
            segmentOr(segments, 4, QStringLiteral("\""))};
}

// A path without a folder of its own would be written into whatever folder the program was started in,
// where nobody looks for it, and the run would still report success.
bool namesItsFolder(const QString &path) { return ExportDataConfig::pathNamesItsFolder(path); }

// The engine would create a file whose name holds the line break; a NUL byte would be dropped or cut the
// name short on its way to the file system, writing a file under another name than the one configured.
std::optional<QString> unwritablePathSql(const TaskSqlContext &context, const QString &path) {
    QString what;
    if (path.contains(QLatin1Char('\n')) || path.contains(QLatin1Char('\r')))
        what = QStringLiteral("a line break");
    else if (path.contains(QChar(u'\0')))
        what = QStringLiteral("a NUL character");
    else
        return std::nullopt;
    return failingStepSql(QStringLiteral("Export Data ") + context.task.name +
                          QStringLiteral(": the file path must not contain ") + what + QLatin1Char('.'));
}

// A database connection given as the path would become a local file named after it, password and all,
// while the table it names is never written. The message names the table, never the connection.
std::optional<QString> databaseTargetSql(const TaskSqlContext &context, const QString &path) {
    const QString filename = context.task.exportFilename.value_or(QString());
    if (!ExportDataConfig::pathIsDatabaseConnection(path) && !ExportDataConfig::pathIsDatabaseConnection(filename))
        return std::nullopt;
    const QString table = filename.contains(QStringLiteral("|||"))
                              ? filename.section(QStringLiteral("|||"), 1).trimmed()
                              : path.section(QStringLiteral("|||"), 1).trimmed();
    return failingStepSql(QStringLiteral("Export Data ") + context.task.name +
                          QStringLiteral(" writes into a database through a connection") +
                          (table.isEmpty() ? QString() : QStringLiteral(", into the table \"") + table + u'"') +
                          QStringLiteral(": writing into a database is not converted — export to a file (choose its "
                                         "folder and name in the task), then load it into that table."));
}

// A path without a folder fails the step; `label` names the kind of task in the message.
std::optional<QString> noFolderSql(const TaskSqlContext &context, const QString &label, const QString &path,
                                   const QString &extension) {
    if (namesItsFolder(path))
        return std::nullopt;
    const QString file = path.trimmed().isEmpty() ? QStringLiteral("export") : path.trimmed();
    return failingStepSql(label + context.task.name + QStringLiteral(": no export location is selected for \"") + file +
                          extension + QStringLiteral("\" — choose the folder to write to in the task before running."));
}

std::optional<QString> refusedPathSql(const TaskSqlContext &context, const QString &path, const QString &extension) {
    if (auto database = databaseTargetSql(context, path))
        return database;
    if (auto unwritable = unwritablePathSql(context, path))
        return unwritable;
    return noFolderSql(context, QStringLiteral("Export Data "), path, extension);
}

// What the delimited and Parquet steps write differently around the same COPY statement.
struct CopyFormat {
    QString label; // in the "high" task line
    QString extension;
    QString stampedNote; // after the extension in the comment of a date-stamped file
    bool forwardSlashes; // the comment shows the stem with "\\" turned into "/"
};

QString copySql(const TaskSqlContext &context, const CopyFormat &format, const CopyExport &copy, const QString &target,
                const QString &options) {
    QString sql;
    if (context.high())
        sql += sqlCommentLine(QStringLiteral("Task: ") + context.task.name + QStringLiteral(" - Export Data (") +
                              format.label + QLatin1Char(')'));
    if (const auto refused = refusedPathSql(context, copy.stem, format.extension))
        return sql + *refused;
    QString stem = copy.stem;
    if (format.forwardSlashes)
        stem.replace(QLatin1Char('\\'), QLatin1Char('/'));
    sql += copy.includeDateTime ? QStringLiteral("-- Exporting to: <path> on <date> at <time>") + format.extension +
                                      format.stampedNote + QLatin1Char('\n')
                                : sqlCommentLine(QStringLiteral("Exporting to: ") + stem + format.extension);
    const QString source = quoteTableName(getTableNameForTask(context.task, context.upstream, &context.allTasks));
    return sql + QStringLiteral("COPY (\n  SELECT ") + copy.fields + QStringLiteral("\n  FROM ") + source +
           QStringLiteral("\n  ORDER BY rowid\n)\nTO ") + target + QLatin1Char(' ') + options + QStringLiteral(";\n");
}

// An image that cannot be written stops the run at its step: a statement that does nothing in its place
// would report an image that was never made.
QString notConfigured(const TaskSqlContext &context, const QString &sql, const QString &reason) {
    return sql + reason + QLatin1Char('\n') +
           failingStepSql(QStringLiteral("Export to PNG \"") + context.task.name +
                          QStringLiteral("\" wrote no image. ") + reason.mid(3));
}

// The table that feeds a chart or Benford task, found the way that task's own step finds it.
QString inputTableOf(const generator::RaruzazizTask &task, const QList<generator::RaruzazizTask> &allTasks) {
    return getTableNameForTask(task, immediatePredecessorTask(task, allTasks), &allTasks);
}

// The payload on one line of the script. The statement splitter reads a double quote as the start or end
// of a quoted name, so an escaped quote inside a JSON string is written \u0022: otherwise a ";" after it
// would end the statement in the middle of the payload.
QString scriptJson(const Json &payload) {
    const QString json = fromStd(payload.dump());
    QString out;
    for (qsizetype i = 0; i < json.size(); ++i) {
        if (json[i] == QLatin1Char('\\') && i + 1 < json.size()) {
            out += json[i + 1] == QLatin1Char('"') ? QStringLiteral("\\u0022") : json.mid(i, 2);
            ++i;
            continue;
        }
        out += json[i];
    }
    return out;
}

} // namespace

QString generateExportToDelimitedSql(const TaskSqlContext &context) {
    const CopyExport copy = copyExportOf(context.task.inputData, QStringLiteral(".csv"), context.databasePath);
    const CopyFormat csv{QStringLiteral("CSV"), QStringLiteral(".csv"),
                         QStringLiteral(" (strftime(now(), ...) when COPY runs; same as Export Data Excel SQL)"), true};
    return copySql(context, csv, copy, duckDbCopyToCsvTarget(copy.stem, copy.includeDateTime),
                   QStringLiteral("(FORMAT CSV, DELIMITER ") + duckDbSqlStringLiteral(copy.delimiter) +
                       QStringLiteral(", QUOTE ") + duckDbSqlStringLiteral(copy.quote) + QLatin1Char(')'));
}

QString generateExportToParquetSql(const TaskSqlContext &context) {
    const CopyExport copy = copyExportOf(context.task.inputData, QStringLiteral(".parquet"), context.databasePath);
    const CopyFormat parquet{QStringLiteral("Parquet"), QStringLiteral(".parquet"), QString(), false};
    return copySql(context, parquet, copy, duckDbCopyToParquetTarget(copy.stem, copy.includeDateTime),
                   QStringLiteral("(FORMAT PARQUET)"));
}

QString generateExportToExcelSql(const TaskSqlContext &context) {
    QString sql;
    if (context.high())
        sql += sqlCommentLine(QStringLiteral("Task: ") + context.task.name + QStringLiteral(" - Export Data (Excel)")) +
               QStringLiteral("-- KTO application command (not database). Interpreter routes EXPORT TO EXCEL to "
                              "ExcelExportService.\n");
    const QString path =
        ExportDataConfig::payloadWithoutFormat(context.task.inputData).section(QLatin1Char('|'), 0, 0).trimmed();
    const QString extension = QStringLiteral(".xlsx");
    if (const auto refused =
            refusedPathSql(context, ExportDataConfig::exportFileStem(path, extension, context.databasePath), extension))
        return sql + *refused;
    return sql +
           buildExportExcelCommand(ExportExcelOptions::fromExportExcelTask(
               context.task, getTableNameForTask(context.task, context.upstream, &context.allTasks),
               context.databasePath)) +
           QLatin1Char('\n');
}

QString _normalizePngPath(const QString &path) {
    QString target = path.trimmed();
    if (target.isEmpty())
        return target;
    target.replace(QLatin1Char('\\'), QDir::separator()).replace(QLatin1Char('/'), QDir::separator());
    if (!target.endsWith(QLatin1String(".png"), Qt::CaseInsensitive))
        target += QStringLiteral(".png");
    return target;
}

QString generateExportToPngSql(const TaskSqlContext &context) {
    const ExportPngOptions options = ExportPngOptions::fromFieldConfig(context.task.inputData);
    const QString path = options.path.isEmpty() ? QString()
                                                : _normalizePngPath(ExportDataConfig::exportFileStem(
                                                      options.path, QStringLiteral(".png"), context.databasePath));
    QString sql;
    if (context.commentLevel != QLatin1String("none")) {
        sql += sqlCommentLine(QStringLiteral("Export to PNG: ") + context.task.name);
        if (!path.isEmpty()) {
            sql += sqlCommentLine(QStringLiteral("Target: ") + path);
            if (options.includeDateTime)
                sql += QStringLiteral("-- Filename includes date and time at export\n");
            if (options.includeMetadataFooter)
                sql += QStringLiteral("-- Include metadata footer on image\n");
        }
    }
    if (path.isEmpty())
        return notConfigured(context, sql,
                             QStringLiteral("-- Export to PNG is not configured (missing path/filename)."));
    if (const auto refused = noFolderSql(context, QStringLiteral("Export to PNG "), path, QString()))
        return (sql + *refused).trimmed();
    const generator::RaruzazizTask *source = context.upstream;
    if (!source)
        return notConfigured(context, sql,
                             QStringLiteral("-- Export to PNG requires a Visualization or Benford Analysis input."));

    Json payload = Json::object();
    payload["path"] = toStd(path);
    payload["includeDateTime"] = options.includeDateTime;
    payload["includeMetadataFooter"] = options.includeMetadataFooter;
    payload["sourceTaskId"] = toStd(source->id);
    payload["sourceTaskName"] = toStd(source->name);
    if (source->type == TaskType::visualization) {
        const auto chart = VisualizationFlowTaskConfig::tryParse(source->inputData);
        if (!chart || !chart->hasName() || !chart->hasRequiredChartFields())
            return notConfigured(context, sql, QStringLiteral("-- Upstream Visualization is not fully configured."));
        const QString table = inputTableOf(*source, context.allTasks);
        payload["kind"] = "visualization";
        payload["sourceTable"] = toStd(table);
        payload["visualizationName"] = toStd(chart->visualizationName);
        payload["visualizationId"] = toStd(chart->visualizationId);
        payload["config"] = chart->config.withSourceTable(table).toJson();
    } else if (source->type == TaskType::benfordAnalysis) {
        const BenfordTaskConfig benford = parseBenfordInputData(source->inputData);
        const QString outputTable = source->outputTableName.trimmed();
        payload["kind"] = "benford";
        payload["sourceTable"] = toStd(inputTableOf(*source, context.allTasks));
        payload["outputTable"] = toStd(outputTable.isEmpty() ? source->name : outputTable);
        payload["field"] = toStd(benford.benfordField);
        payload["leadingDigitCount"] = benford.benfordLeadingDigitCount;
    } else {
        return notConfigured(context, sql,
                             QStringLiteral("-- Export to PNG only accepts Visualization or Benford Analysis "
                                            "upstream (got ") +
                                 TaskTypeInfo::getStyle(source->type).name + QStringLiteral(")."));
    }
    return (sql + QStringLiteral("EXPORT TO PNG\n") + scriptJson(payload) + QStringLiteral("\n;")).trimmed();
}

} // namespace kto
