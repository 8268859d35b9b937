#include "importers/parquet/parquet_importer.h"

#include "importers/import_load.h"
#include "importers/local_import_file.h"
#include "importers/parquet/parquet_file_check.h"
#include "importers/parquet/parquet_import_sql.h"
#include "project/duckdb_manager.h"
#include "text/duckdb_cast_sql.h"
#include "text/sql_text.h"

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
    // Read into 18 digits, the engine's fast decimal; widenNumericColumns widens a column that needs more.
    for (ParquetColumnImportSpec &spec : specs)
        spec.narrowNumeric = true;
    return {*path, std::move(specs)};
}

bool isNumeric(const ParquetColumnImportSpec &spec) {
    return spec.typeKey.compare(QLatin1String("numeric"), Qt::CaseInsensitive) == 0;
}

// A numeric column read into 18 digits that left a number empty which DECIMAL(38, d) reads: the table is
// loaded again with each such column wide. The file is read again only for a column the table holds an
// empty value in, which the engine answers from the table's statistics.
void widenNumericColumns(DuckDbManager &manager, const ImportRequest &request, ParquetLoad &load) {
    const QString table = QStringLiteral("main.") + sqlQuoteIdentifier(request.tableName);
    QList<qsizetype> numeric;
    QStringList probes;
    for (qsizetype i = 0; i < load.specs.size(); ++i)
        if (isNumeric(load.specs[i])) {
            numeric.append(i);
            probes.append(QStringLiteral("EXISTS (SELECT 1 FROM %1 WHERE %2 IS NULL)")
                              .arg(table, sqlQuoteIdentifier(load.specs[i].name)));
        }
    if (numeric.isEmpty())
        return;
    const ResultRows found = manager.query(QStringLiteral("SELECT ") + probes.join(QStringLiteral(", ")));
    const QVariantList empty = found.isEmpty() ? QVariantList() : found.first().values();
    QList<qsizetype> partial;
    QStringList held, read;
    for (qsizetype i = 0; i < numeric.size() && i < empty.size(); ++i)
        if (empty[i].toBool()) {
            ParquetColumnImportSpec wide = load.specs[numeric[i]];
            wide.narrowNumeric = false;
            partial.append(numeric[i]);
            held.append(QStringLiteral("count(%1)").arg(sqlQuoteIdentifier(wide.name)));
            read.append(QStringLiteral("count(%1)").arg(parquetColumnCastExpr(wide)));
        }
    if (partial.isEmpty())
        return;
    const ResultRows inTable =
        manager.query(QStringLiteral("SELECT ") + held.join(QStringLiteral(", ")) + QStringLiteral(" FROM ") + table);
    const ResultRows inFile = manager.query(QStringLiteral("SELECT ") + read.join(QStringLiteral(", ")) +
                                            QStringLiteral(" FROM ") + parquetReadCallSql(load.path));
    if (inTable.isEmpty() || inFile.isEmpty())
        return;
    bool widened = false;
    for (qsizetype i = 0; i < partial.size(); ++i)
        if (inFile.first().values().value(i).toLongLong() > inTable.first().values().value(i).toLongLong()) {
            load.specs[partial[i]].narrowNumeric = false;
            widened = true;
        }
    if (widened)
        manager.runLoggedCommand(request.source,
                                 buildCreateOrReplaceTableFromParquetSql(load.specs, load.path, request.tableName),
                                 {.flowId = request.flowId});
}

} // namespace

QString ParquetImporter::loadStatement(const ImportRequest &request) {
    const ParquetLoad load = prepareLoad(request);
    return buildCreateOrReplaceTableFromParquetSql(load.specs, load.path, request.tableName);
}

ImportOutcome ParquetImporter::import(DuckDbManager &manager, const ImportRequest &request) {
    ParquetLoad load = prepareLoad(request, &manager);
    ImportOutcome outcome = runImportLoad(
        manager, request, buildCreateOrReplaceTableFromParquetSql(load.specs, load.path, request.tableName));
    // The table made stays whatever becomes of the check; the outcome says when it could not be made.
    try {
        widenNumericColumns(manager, request, load);
    } catch (const std::exception &error) {
        outcome.note = QStringLiteral("Its Numeric columns could not be checked for numbers past 18 digits, which "
                                      "are left empty: ") +
                       QString::fromUtf8(error.what());
    }
    return outcome;
}

} // namespace kto
