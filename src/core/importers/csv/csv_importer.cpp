#include "importers/csv/csv_importer.h"

#include "importers/csv/csv_engine_columns.h"
#include "importers/csv/csv_import_sql.h"
#include "importers/csv/csv_import_task_encoding.h"
#include "importers/csv/csv_numeric_widths.h"
#include "importers/csv/csv_ragged_line.h"
#include "importers/csv/csv_unread_values.h"
#include "engine/duckdb_exception.h"
#include "importers/import_load.h"
#include "importers/import_text_rows.h"
#include "importers/local_import_file.h"

#include <stdexcept>

namespace kto {

QString CsvImporter::loadStatement(DuckDbManager &manager, const ImportRequest &request) {
    const std::optional<CsvImportTaskInput> input =
        decodeCsvImportTaskInputData(resolvedImportValue(request, request.configuration));
    if (!input)
        throw std::runtime_error("The CSV import names no file.");
    return loadStatement(manager, *input, request);
}

namespace {

// The load statement and the specs it reads, bound to the engine's columns.
struct CsvLoad {
    QString statement;
    QList<CsvColumnImportSpec> specs;
};

CsvLoad prepareLoad(DuckDbManager &manager, const CsvImportTaskInput &input, const ImportRequest &request) {
    if (request.tableName.trimmed().isEmpty())
        throw std::runtime_error("The CSV import names no table.");
    requireLocalImportFile(QStringLiteral("CSV"), input.path);
    if (const std::optional<QString> refusal = csvFileHeadRefusal(input.path))
        throw std::runtime_error(refusal->toStdString());
    if (const std::optional<QString> refusal = csvFileNulLineRefusal(input.path))
        throw std::runtime_error(refusal->toStdString());
    if (const std::optional<QString> refusal = csvDelimiterEngineError(input.delimiter))
        throw std::invalid_argument(refusal->toStdString());
    QList<CsvColumnImportSpec> specs = request.columns.csvSpecs();
    refuseTooWideImport(keptCsvColumns(specs), request.tableName); // before the engine reads thousands of names
    const QStringList engineNames = readCsvEngineColumnNames(manager, input.path, input.delimiter, input.ignoreRows);
    if (specs.isEmpty())
        refuseTooWideImport(engineNames.size(), request.tableName);
    else
        bindCsvSpecsToEngineColumns(specs, engineNames, input.path);
    // One read of the file makes the whole table: a column that may hold an amount past 18 digits is read wide.
    chooseCsvNumericWidths(specs, input.path, input.delimiter, engineNames.size());
    QString statement =
        buildCreateOrReplaceTableFromCsvSql(specs, input.delimiter, input.path, input.ignoreRows, request.tableName);
    return {std::move(statement), std::move(specs)};
}

// The import's steps as a page shows them: a check of the whole file, its one read, and a count of the values
// left empty that reads it again only where a typed column holds one.
// Runs `work`; a failure of the engine over a line with a field too many or too few is said in the user's words.
template <typename Work>
auto sayingRaggedLines(DuckDbManager &manager, const CsvImportTaskInput &input, const ImportRequest &request,
                       Work work) {
    try {
        return work();
    } catch (const std::exception &error) {
        const auto *engine = dynamic_cast<const DuckDbException *>(&error);
        if (engine && engine->wasInterrupted())
            throw;
        if (const std::optional<QString> said =
                csvRaggedLineFailure(manager, QString::fromUtf8(error.what()), input, request.tableName))
            throw std::runtime_error(said->toStdString());
        throw;
    }
}

ImportOutcome load(DuckDbManager &manager, const CsvImportTaskInput &input, const ImportRequest &request) {
    beginImportStep(request, QStringLiteral("Checking the file"), 0, 5);
    const CsvLoad load =
        sayingRaggedLines(manager, input, request, [&] { return prepareLoad(manager, input, request); });
    if (request.shouldStop && request.shouldStop())
        throw DuckDbException(QStringLiteral("Query cancelled by user."), true);
    beginImportStep(request, QStringLiteral("Reading the file"), 5, 90);
    ImportOutcome outcome =
        sayingRaggedLines(manager, input, request, [&] { return runImportLoad(manager, request, load.statement); });
    beginImportStep(request, QStringLiteral("Counting the values left empty"), 90, 100);
    // Counted once the table is whole, so that a clean file is read once: the table made stays whatever
    // becomes of the count, and the outcome says when it could not be made.
    try {
        CsvDroppedTimes dropped;
        outcome.unreadColumns = countCsvUnreadValues(manager, load.specs, input, request.tableName, {}, &dropped);
        outcome.note = csvDroppedTimesText(dropped);
    } catch (const std::exception &error) {
        const auto *engine = dynamic_cast<const DuckDbException *>(&error);
        outcome.note = engine && engine->wasInterrupted()
                           ? QStringLiteral("The count of the values its typed columns left empty was cancelled")
                           : QStringLiteral("The values its typed columns left empty could not be counted: ") +
                                 QString::fromUtf8(error.what());
    }
    outcome.unreadValues = importUnreadTotal(outcome.unreadColumns);
    return outcome;
}

} // namespace

QString CsvImporter::loadStatement(DuckDbManager &manager, const CsvImportTaskInput &input,
                                   const ImportRequest &request) {
    return prepareLoad(manager, input, request).statement;
}

ImportOutcome CsvImporter::importFile(DuckDbManager &manager, const CsvImportTaskInput &input,
                                      const ImportRequest &request) {
    return load(manager, input, request);
}

ImportOutcome CsvImporter::import(DuckDbManager &manager, const ImportRequest &request) {
    const std::optional<CsvImportTaskInput> input =
        decodeCsvImportTaskInputData(resolvedImportValue(request, request.configuration));
    if (!input)
        throw std::runtime_error("The CSV import names no file.");
    return load(manager, *input, request);
}

} // namespace kto
