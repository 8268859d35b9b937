#include "importers/import_data_output_fields.h"

#include "importers/csv/csv_engine_columns.h"
#include "importers/csv/csv_ragged_line.h"
#include "importers/csv/csv_import_sql.h"
#include "importers/csv/csv_import_task_encoding.h"
#include "importers/excel/excel_import_config.h"
#include "importers/google_sheets/google_sheets_import_config.h"
#include "importers/parquet/parquet_import_sql.h"
#include "importers/print_report/print_report_import.h"
#include "importers/rest_api/rest_api_import_config.h"
#include "platform/user_folders.h"

#include <QFileInfo>
#include <stdexcept>

namespace kto {

ImportDataInput parseImportDataInput(const QString &inputData) {
    static const QStringList keywords = {"PRINT_REPORT", "EXCEL", "REST_API", "JSON", "GOOGLE_SHEETS"};
    if (inputData.isEmpty() || keywords.contains(inputData) || isParquetImportTaskInputData(inputData))
        return {};
    if (!inputData.startsWith(QLatin1String("CSV|")))
        return {inputData};
    return decodeCsvImportTaskInputData(inputData).value_or(ImportDataInput{});
}

namespace {

// The application's own folder holds the data protection key and the protected settings: no task's field
// list is read from there, whoever wrote the task, since a flow proposed by the model would otherwise show
// a key's first line as a field name and send it with the next request.
bool isInAppSupport(const QFileInfo &file) {
    const QString folder = QFileInfo(UserFolders::appSupport()).canonicalFilePath();
    const QString path = file.canonicalFilePath();
    return !folder.isEmpty() && path.startsWith(folder + QLatin1Char('/'));
}

} // namespace

FieldList aclFieldsFromCsvPath(const QString &path, const QString &delimiter, int ignoreRows) {
    const QFileInfo info(path);
    if (path.isEmpty() || !info.isFile() || info.size() == 0 || isInAppSupport(info))
        return {};
    const QString separator = delimiter == QLatin1String("\\t") ? QStringLiteral("\t") : delimiter;
    if (csvDelimiterEngineError(separator) || csvFileHeadRefusal(path))
        return {}; // the import step refuses it with its message
    // The names the import will give the columns: the engine's, never a split of the header line.
    QStringList names;
    try {
        names = readCsvEngineColumnNames(path, separator, std::max(ignoreRows, 0));
    } catch (const std::runtime_error &error) {
        if (csvFileEncodingRefusal(path))
            return {}; // a text of another encoding, as one of UTF-16: the import step refuses it with its message
        if (csvRaggedLineOf(QString::fromUtf8(error.what()), {path, separator, std::max(ignoreRows, 0)}))
            return {}; // so is a line with a field too many or too few, which it names
        throw;
    }
    FieldList fields;
    for (qsizetype i = 0; i < names.size(); ++i)
        fields.append(AclField(names.at(i), QStringLiteral("Character"), i + 1, 50));
    return fields;
}

QStringList _parseCsvLine(const QString &line, const QString &delimiter) {
    QStringList cells;
    QString cell;
    bool quoted = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line.at(i);
        if (c == QLatin1Char('"')) {
            // Inside quotes a doubled quote is one quote character.
            if (quoted && i + 1 < line.size() && line.at(i + 1) == QLatin1Char('"')) {
                cell.append(c);
                ++i;
            } else {
                quoted = !quoted;
            }
        } else if (!quoted && !delimiter.isEmpty() && QStringView(line).mid(i).startsWith(delimiter)) {
            cells.append(cell);
            cell.clear();
            i += delimiter.size() - 1;
        } else {
            cell.append(c);
        }
    }
    cells.append(cell);
    return cells;
}

FieldList aclFieldsFromImportColumns(const ImportColumnLists &columns) {
    FieldList fields;
    for (qsizetype i = 0; i < columns.columnNames.size(); ++i) {
        const QString &name = columns.columnNames.at(i);
        const QString key = columns.columnTypes.value(i, QStringLiteral("string"));
        const qint64 ordinal = i + 1;
        if (key == QLatin1String("ignore"))
            fields.append(AclField(name, QStringLiteral("Ignore"), ordinal, 0));
        else if (key == QLatin1String("numeric"))
            fields.append(AclField(name, QStringLiteral("Numeric"), ordinal, 24,
                                   std::clamp(columns.columnDecimals.value(i, 2), 0, 8)));
        else if (key == QLatin1String("date"))
            fields.append(AclField(name, QStringLiteral("Date"), ordinal, 10));
        else if (key == QLatin1String("datetime"))
            fields.append(AclField(name, QStringLiteral("Datetime"), ordinal, 20));
        else
            fields.append(AclField(name, QStringLiteral("Character"), ordinal, 255));
    }
    return fields;
}

namespace {

// The fields of a saved configuration read by its own record; none when the record cannot read it.
template <typename Config>
FieldList fieldsOfConfig(const QString &json) {
    try {
        return aclFieldsFromImportColumns(Config::fromJsonString(json).columns);
    } catch (const std::runtime_error &) {
        return {};
    }
}

} // namespace

FieldList aclFieldsFromGoogleSheetsImportJson(const QString &json) {
    return fieldsOfConfig<GoogleSheetsImportConfig>(json);
}
FieldList aclFieldsFromJsonImportJson(const QString &json) { return fieldsOfConfig<JsonImportConfig>(json); }
FieldList aclFieldsFromRestApiImportJson(const QString &json) { return fieldsOfConfig<RestApiImportConfig>(json); }
FieldList aclFieldsFromExcelImportJson(const QString &json) { return fieldsOfConfig<ExcelImportConfig>(json); }

FieldList aclFieldsFromPrintReportJson(const QString &json) {
    // Every report field is 50 wide, the width the reader's own column fields have.
    constexpr qint64 kLength = 50;
    FieldList fields;
    qint64 ordinal = 0;
    for (const PrintReportFieldDescription &field : parsePrintReportDataFieldDefs(json)) {
        ++ordinal;
        if (field.fieldType == QLatin1String("Number"))
            fields.append(AclField(field.name, QStringLiteral("Numeric"), ordinal, kLength,
                                   std::clamp(field.decimals.value_or(2), 0, 8)));
        else
            fields.append(AclField(field.name, normalizeAclFieldCategory(field.fieldType), ordinal, kLength));
    }
    return fields;
}

bool restoreImportDataOutputFieldsIfNeeded(RaruzazizTask &task) {
    if (task.type != QLatin1String("Import Data") || !task.getOutputFields().isEmpty())
        return false;
    const auto fromWizard = [](const std::optional<QString> &json, FieldList (*read)(const QString &)) {
        return json && !json->trimmed().isEmpty() ? read(*json) : FieldList{};
    };
    FieldList fields;
    const QString &kind = task.inputData;
    // A stored print report definition decides the source whatever the kind says.
    if (task.printReportJson && !task.printReportJson->trimmed().isEmpty())
        fields = aclFieldsFromPrintReportJson(*task.printReportJson);
    else if (kind == QLatin1String("EXCEL"))
        fields = fromWizard(task.excelImportJson, aclFieldsFromExcelImportJson);
    else if (kind == QLatin1String("REST_API"))
        fields = fromWizard(task.restApiImportJson, aclFieldsFromRestApiImportJson);
    else if (kind == QLatin1String("JSON"))
        fields = fromWizard(task.jsonImportJson, aclFieldsFromJsonImportJson);
    else if (kind == QLatin1String("GOOGLE_SHEETS"))
        fields = fromWizard(task.googleSheetsImportJson, aclFieldsFromGoogleSheetsImportJson);
    else if (const ImportDataInput input = parseImportDataInput(kind); !input.path.isEmpty())
        fields = aclFieldsFromCsvPath(input.path, input.delimiter, input.ignoreRows);
    if (fields.isEmpty())
        return false;
    task.setOutputFields(fields);
    task.updateSettingsStatus();
    return true;
}

} // namespace kto
