#include "importers/parquet/parquet_importer.h"

#include "importers/import_load.h"
#include "importers/local_import_file.h"
#include "importers/parquet/parquet_file_check.h"
#include "importers/parquet/parquet_import_sql.h"
#include "importers/parquet/parquet_numeric_widths.h"
#include "project/duckdb_manager.h"

#include <stdexcept>

namespace kto {

namespace {

struct ParquetLoad {
    QString path;
    QList<ParquetColumnImportSpec> specs;
};

ParquetLoad prepareLoad(const ImportRequest &request, DuckDbManager *manager = nullptr) {
    const std::optional<QString> path =
        decodeParquetImportTaskInputData(resolvedImportValue(request, request.configuration));
    if (!path)
        throw std::runtime_error("The Parquet import names no file.");
    if (request.tableName.trimmed().isEmpty())
        throw std::runtime_error("The Parquet import names no table.");
    requireLocalImportFile(QStringLiteral("Parquet"), *path);
    if (const std::optional<QString> refusal = parquetFileRefusal(*path, manager))
        throw std::runtime_error(refusal->toStdString());
    QList<ParquetColumnImportSpec> specs = request.columns.parquetSpecs();
    // One read of the file makes the whole table, so that a cut leaves the old table or the whole new one: each
    // Numeric column's width is chosen before it. Without the project's engine to tell, every one is read wide.
    if (manager)
        chooseParquetNumericWidths(*manager, specs, *path);
    return {*path, std::move(specs)};
}

} // namespace

QString ParquetImporter::loadStatement(const ImportRequest &request) {
    const ParquetLoad load = prepareLoad(request);
    return buildCreateOrReplaceTableFromParquetSql(load.specs, load.path, request.tableName);
}

// The import's steps as a page shows them: a check of the file's footer and of how wide its amounts are, which reads
// those columns only, and the one read that makes the table.
ImportOutcome ParquetImporter::import(DuckDbManager &manager, const ImportRequest &request) {
    beginImportStep(request, QStringLiteral("Checking the file"), 0, 10);
    const ParquetLoad load = prepareLoad(request, &manager);
    beginImportStep(request, QStringLiteral("Reading the file"), 10, 100);
    return runImportLoad(manager, request,
                         buildCreateOrReplaceTableFromParquetSql(load.specs, load.path, request.tableName));
}

} // namespace kto
