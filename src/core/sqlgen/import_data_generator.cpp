#include "sqlgen/import_data_generator.h"

#include "importers/import_text_rows.h"
#include "importers/csv/csv_engine_columns.h"
#include "importers/csv/csv_ragged_line.h"
#include "importers/csv/csv_import_sql.h"
#include "importers/csv/csv_numeric_widths.h"
#include "importers/csv/csv_unread_values.h"
#include "importers/local_import_file.h"
#include "importers/parquet/parquet_file_check.h"
#include "importers/parquet/parquet_import_sql.h"
#include "importers/print_report/print_report_command_json.h"
#include "importers/import_kto_commands.h"
#include "importers/import_data_output_fields.h"
#include "importers/import_data_table_name.h"
#include "sqlgen/sql_utils.h"
#include "text/sql_quoting.h"

#include <algorithm>
#include <stdexcept>

namespace kto {

using GenTask = generator::RaruzazizTask;

namespace {

bool notBlank(const std::optional<QString> &text) { return text && !text->trimmed().isEmpty(); }

QString forwardSlashes(const QString &path) { return QString(path).replace(QLatin1Char('\\'), QLatin1Char('/')); }

QString doubledQuotes(const QString &name) { return QString(name).replace('"', QStringLiteral("\"\"")); }

QString typeWithSize(const AclField &field) {
    if (!field.decimals())
        return field.type() + QStringLiteral(" (%1 chars)").arg(field.length());
    return field.type() + QStringLiteral(" (%1, %2 decimals)").arg(field.length()).arg(*field.decimals());
}

// "-- Output columns:" and one line per field, after an empty line; nothing without fields.
QString outputColumnLines(const FieldList &fields) {
    if (fields.isEmpty())
        return {};
    QString sql = QStringLiteral("\n") + sqlCommentLine(QStringLiteral("Output columns:"));
    for (const AclField &field : fields)
        sql += sqlCommentLine(QStringLiteral("  ") + field.name() + QStringLiteral(": ") + field.type());
    return sql;
}

QString parquetSql(const TaskSqlContext &context, const QString &path, const QString &table) {
    const GenTask &task = context.task;
    requireLocalImportFile(QStringLiteral("Parquet"), path);
    // Refused as a step of the run in words, where the engine's read would fail with its decoder's text.
    if (context.generatedToRun())
        if (const std::optional<QString> refusal = parquetFileRefusal(path))
            return failingStepSql(*refusal);
    QList<ParquetColumnImportSpec> specs;
    for (const AclField &field : task.availableFields) {
        const bool keep = field.aclFieldType().value_or(QString()).startsWith(QLatin1String("parquet_keep"));
        const QString key = keep                                      ? QStringLiteral("keep")
                            : field.type() == QLatin1String("Ignore") ? QStringLiteral("ignore")
                                                                      : parquetTypeKeyFromAclType(field.type());
        specs.append({field.name(), key, std::nullopt, std::nullopt, field.decimals()});
    }
    QString sql;
    if (context.high())
        sql +=
            sqlCommentLine(QStringLiteral("Task: ") + task.name + QStringLiteral(" - Importing Parquet from ") + path);
    sql += sqlCommentLine(QStringLiteral("Reading Parquet file: ") + path);
    sql += buildCreateOrReplaceTableFromParquetSql(specs, forwardSlashes(path), table) + QStringLiteral(";\n");
    if (!context.high())
        return sql;
    sql += QStringLiteral("\n") + sqlCommentLine(QStringLiteral("Field definitions from Parquet:"));
    if (task.availableFields.isEmpty())
        sql += sqlCommentLine(QStringLiteral("  Fields will use Parquet / engine types"));
    for (const AclField &field : task.availableFields) {
        const QString described = field.type() == QLatin1String("Ignore") ? QStringLiteral("Ignore (not imported)")
                                  : field.aclFieldType().value_or(QString()).startsWith(QLatin1String("parquet_keep"))
                                      ? QStringLiteral("As file")
                                      : field.type();
        sql += sqlCommentLine(QStringLiteral("  ") + field.name() + QStringLiteral(": ") + described);
    }
    return sql;
}

QString csvSql(const TaskSqlContext &context, const ImportDataInput &input, const QString &table) {
    const GenTask &task = context.task;
    requireLocalImportFile(QStringLiteral("CSV"), input.path);
    // Refused as a step of the run, so that the run's log keeps the refusal.
    if (const std::optional<QString> refusal = csvFileHeadRefusal(input.path))
        return failingStepSql(*refusal);
    QList<CsvColumnImportSpec> specs = csvSpecsFromFields(task.availableFields);
    // One scan of the file, with its long numbers where the run chooses a Numeric column's width.
    if (context.generatedToRun())
        if (const std::optional<QString> refusal =
                csvFileNulLineRefusal(input.path, context.runWidensCsvNumeric && csvSpecsHoldNumeric(specs)))
            return failingStepSql(*refusal);
    // The engine's own names decide which column each field reads; a header line split by hand does not
    // agree with it on blanks, empty names, repeats or quoted line breaks.
    // Chosen columns are counted before the engine reads thousands of names.
    if (const std::optional<QString> refusal = tooWideImportRefusal(keptCsvColumns(specs), table))
        return failingStepSql(*refusal);
    QStringList engineNames;
    // The engine's names need a read of the file; a text of another encoding is refused as a step of the run, as one
    // of UTF-16 is by its start.
    const bool needNames = !specs.isEmpty() || context.generatedToRun();
    if (needNames) {
        try {
            // A run asks the project's connection, which reads the file next; an engine of its own costs a
            // small file more than its load.
            engineNames = context.generatedToRun()
                              ? readCsvEngineColumnNames(*context.visualizationStore, input.path, input.delimiter,
                                                         input.ignoreRows)
                              : readCsvEngineColumnNames(input.path, input.delimiter, input.ignoreRows);
        } catch (const std::runtime_error &error) {
            if (!context.generatedToRun())
                throw;
            std::optional<QString> refusal = csvFileEncodingRefusal(input.path);
            if (!refusal)
                refusal =
                    csvRaggedLineFailure(*context.visualizationStore, QString::fromUtf8(error.what()), input, table);
            if (!refusal)
                throw;
            return failingStepSql(*refusal);
        }
    }
    // An auto-detected import counts the engine's own names, read for a run only.
    if (specs.isEmpty() && context.generatedToRun())
        if (const std::optional<QString> refusal = tooWideImportRefusal(engineNames.size(), table))
            return failingStepSql(*refusal);
    if (!specs.isEmpty())
        bindCsvSpecsToEngineColumns(specs, engineNames, input.path);
    if (context.runWidensCsvNumeric && context.generatedToRun())
        chooseCsvNumericWidths(specs, input.path, input.delimiter, engineNames.size());
    QString sql = sqlCommentLine(QStringLiteral("Reading CSV file: ") + input.path);
    sql += buildCreateOrReplaceTableFromCsvSql(specs, input.delimiter, forwardSlashes(input.path), input.ignoreRows,
                                               table) +
           QStringLiteral(";\n");
    if (!context.high())
        return sql;
    sql += QStringLiteral("\n") + sqlCommentLine(QStringLiteral("Field definitions from CSV:"));
    if (task.availableFields.isEmpty())
        sql += sqlCommentLine(QStringLiteral("  Fields will be auto-detected by the engine"));
    for (const AclField &field : task.availableFields)
        sql += sqlCommentLine(
            QStringLiteral("  ") + field.name() + QStringLiteral(": ") +
            (field.type() == QLatin1String("Ignore") ? QStringLiteral("Ignore (not imported)") : typeWithSize(field)));
    return sql;
}

QString printReportSql(const TaskSqlContext &context, const QString &table) {
    QString sql;
    if (context.high())
        sql += sqlCommentLine(QStringLiteral("Task: ") + context.task.name +
                              QStringLiteral(" - Importing print report into \"") + table + QLatin1Char('"')) +
               QStringLiteral("-- Executed app-side (KTO IMPORT PRINT REPORT); not sent to the DuckDB SQL parser.\n");
    sql +=
        buildImportPrintReportSqlCommand(printReportJsonForSqlCommand(context.task.printReportJson->trimmed()), table) +
        QLatin1Char('\n');
    if (context.high())
        sql += outputColumnLines(context.task.availableFields);
    return sql;
}

// The two lines that stand for a configuration that cannot be read.
QString unreadableConfigSql(const GenTask &task, const QString &kind, const QString &when) {
    const QString named = task.outputTableName.isEmpty() ? task.name : task.outputTableName;
    return sqlCommentLine(QStringLiteral("Import Data (") + kind + QStringLiteral("): \"") + named + QLatin1Char('"')) +
           QStringLiteral("-- Import is executed by the app from saved wizard JSON ") + when + QStringLiteral(".\n");
}

QString configHeading(const QString &kind, const QString &table) {
    return sqlCommentLine(QStringLiteral("Import Data (") + kind + QStringLiteral("): \"") + doubledQuotes(table) +
                          QLatin1Char('"'));
}

template <typename Config>
Config withTable(const Config &config, const QString &table) {
    return config.tableName == table ? config : config.copyWith(table);
}
template <>
ExcelImportConfig withTable(const ExcelImportConfig &config, const QString &table) {
    return config.tableName == table ? config : config.copyWith({.tableName = table});
}

QString excelSql(const TaskSqlContext &context, const QString &table) {
    ExcelImportConfig config;
    try {
        config = withTable(ExcelImportConfig::fromJsonString(*context.task.excelImportJson), table);
    } catch (const std::runtime_error &) {
        return unreadableConfigSql(context.task, QStringLiteral("Excel"), QStringLiteral("when IMPORT EXCEL runs"));
    }
    QString sql;
    if (context.high())
        sql += configHeading(QStringLiteral("Excel"), table) +
               QStringLiteral("-- Executed app-side (KTO IMPORT EXCEL) when this statement runs; supports "
                              "{{variable}} paths (e.g. group loop vGroupField).\n");
    sql += buildImportExcelSqlCommand(config) + QLatin1Char('\n');
    if (context.high())
        sql += outputColumnLines(context.task.availableFields);
    return sql;
}

// REST API, JSON files and Google Sheets are imported before the script runs; the step only shows the
// command, every line of it a comment.
template <typename Config>
QString importedBeforeScriptSql(const TaskSqlContext &context, const QString &kind, const QString &configJson,
                                const QString &table, QString (*build)(const Config &)) {
    Config config;
    try {
        config = withTable(Config::fromJsonString(configJson), table);
    } catch (const std::runtime_error &) {
        return unreadableConfigSql(context.task, kind, QStringLiteral("before the rest of the script runs"));
    }
    QString sql = configHeading(kind, table) +
                  QStringLiteral("-- Executed app-side before script execution. SQL-style representation:\n");
    for (const QString &line : build(config).split(QLatin1Char('\n')))
        sql += (line.startsWith(QLatin1String("--")) ? line : QStringLiteral("-- ") + line) + QLatin1Char('\n');
    return sql;
}

} // namespace

QString generateImportDataSql(const TaskSqlContext &context) {
    const GenTask &task = context.task;
    // One naming rule for the table this step creates and the table downstream steps read.
    const QString table = getImportDataOutputTableName(task);
    if (const std::optional<QString> parquet = decodeParquetImportTaskInputData(task.inputData))
        return parquetSql(context, *parquet, table);
    QString sql;
    if (context.high())
        sql += sqlCommentLine(QStringLiteral("Task: ") + task.name + QStringLiteral(" - Importing data from ") +
                              task.inputData);
    const QString &kind = task.inputData;
    if (const ImportDataInput input = parseImportDataInput(kind); !input.path.isEmpty())
        return sql + csvSql(context, input, table);
    if (notBlank(task.printReportJson))
        return sql + printReportSql(context, table);
    if (kind == QLatin1String("EXCEL") && notBlank(task.excelImportJson))
        return sql + excelSql(context, table);
    if (kind == QLatin1String("REST_API") && notBlank(task.restApiImportJson))
        return sql + importedBeforeScriptSql<RestApiImportConfig>(context, QStringLiteral("REST API"),
                                                                  *task.restApiImportJson, table,
                                                                  buildImportRestApiSqlCommand);
    if (kind == QLatin1String("JSON") && notBlank(task.jsonImportJson))
        return sql + importedBeforeScriptSql<JsonImportConfig>(context, QStringLiteral("JSON"), *task.jsonImportJson,
                                                               table, buildImportJsonSqlCommand);
    if (kind == QLatin1String("GOOGLE_SHEETS") && notBlank(task.googleSheetsImportJson))
        return sql + importedBeforeScriptSql<GoogleSheetsImportConfig>(context, QStringLiteral("Google Sheets"),
                                                                       *task.googleSheetsImportJson, table,
                                                                       buildImportGoogleSheetsSqlCommand);
    return sql + QStringLiteral("-- No CSV file specified (Excel/Print Report import not generated)\n");
}

} // namespace kto
