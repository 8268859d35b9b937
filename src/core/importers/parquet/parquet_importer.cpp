#include "importers/parquet/parquet_importer.h"

#include "importers/import_load.h"
#include "importers/local_import_file.h"
#include "importers/parquet/parquet_file_check.h"
#include "importers/parquet/parquet_import_sql.h"

#include <stdexcept>

namespace kto {

QString ParquetImporter::loadStatement(const ImportRequest &request) {
    const std::optional<QString> path =
        decodeParquetImportTaskInputData(resolvedImportValue(request, request.configuration));
    if (!path)
        throw std::runtime_error("The Parquet import names no file.");
    if (request.tableName.trimmed().isEmpty())
        throw std::runtime_error("The Parquet import names no table.");
    requireLocalImportFile(QStringLiteral("Parquet"), *path);
    if (const std::optional<QString> refusal = parquetFileRefusal(*path))
        throw std::runtime_error(refusal->toStdString());
    return buildCreateOrReplaceTableFromParquetSql(request.columns.parquetSpecs(), *path, request.tableName);
}

ImportOutcome ParquetImporter::import(DuckDbManager &manager, const ImportRequest &request) {
    return runImportLoad(manager, request, loadStatement(request));
}

} // namespace kto
