#include "importers/import_data_source_files.h"

#include "importers/excel/excel_import_config.h"
#include "importers/import_data_output_fields.h"
#include "importers/json/json_import_config.h"
#include "importers/parquet/parquet_import_sql.h"
#include "importers/print_report/print_report_definition_utils.h"
#include "model/task/raruzaziz_task.h"

namespace kto {

namespace {

bool notBlank(const std::optional<QString> &text) { return text && !text->trimmed().isEmpty(); }

QString printReportFile(const QString &json) {
    const std::optional<PrintReportExpectedFileInfo> info = expectedFileInfoFromPrintReportJson(json);
    return info ? info->fromFile : QString();
}

template <typename Config>
QString configFile(const QString &json) {
    try {
        return Config::fromJsonString(json).filePath.trimmed();
    } catch (const std::exception &) {
        return {}; // the run cannot read it either
    }
}

} // namespace

QStringList importDataSourceFiles(const RaruzazizTask &task) {
    if (task.type != QLatin1String("Import Data"))
        return {};
    const QString &kind = task.inputData;
    QStringList files;
    // The step of the script, as the generator chooses it.
    if (const std::optional<QString> parquet = decodeParquetImportTaskInputData(kind))
        files << *parquet;
    else if (const ImportDataInput input = parseImportDataInput(kind); !input.path.isEmpty())
        files << input.path;
    else if (notBlank(task.printReportJson))
        files << printReportFile(*task.printReportJson);
    else if (kind == QLatin1String("EXCEL") && notBlank(task.excelImportJson))
        files << configFile<ExcelImportConfig>(*task.excelImportJson);
    // The imports run before the script.
    if (kind == QLatin1String("PRINT_REPORT") && notBlank(task.printReportJson))
        files << printReportFile(*task.printReportJson);
    else if (kind == QLatin1String("JSON") && notBlank(task.jsonImportJson))
        files << configFile<JsonImportConfig>(*task.jsonImportJson);
    files.removeAll(QString());
    files.removeDuplicates();
    return files;
}

} // namespace kto
