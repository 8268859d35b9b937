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

#include <QElapsedTimer>
#include <algorithm>
#include <future>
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
    if (const std::optional<QString> refusal = csvDelimiterEngineError(input.delimiter))
        throw std::invalid_argument(refusal->toStdString());
    QList<CsvColumnImportSpec> specs = request.columns.csvSpecs();
    refuseTooWideImport(keptCsvColumns(specs), request.tableName); // before the engine reads thousands of names
    // The whole file is scanned on threads of its own while the engine sniffs its start for the names, for its long
    // numbers too where a Numeric column's width is to be chosen; what the scan refuses is said first.
    std::future<std::optional<QString>> scanned =
        std::async(std::launch::async, [path = input.path, numeric = csvSpecsHoldNumeric(specs)] {
            return csvFileNulLineRefusal(path, numeric);
        });
    const auto refuseScanned = [&scanned] {
        if (const std::optional<QString> refusal = scanned.get())
            throw std::runtime_error(refusal->toStdString());
    };
    QStringList engineNames;
    try {
        engineNames = readCsvEngineColumnNames(manager, input.path, input.delimiter, input.ignoreRows);
    } catch (...) {
        refuseScanned();
        throw;
    }
    refuseScanned();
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

// The import's steps as a page shows them, each given a share of the bar after what it takes of a large file: a
// check of the whole file, its one read, the engine's save of the new table into the project file (as long as a good
// part of the read), and a count of the values left empty that looks at the table and reads the file again only where
// a typed column holds one.
// What a table whose count was cancelled may hold unsaid: values its typed columns left empty, and times of day its
// Date columns dropped.
QString csvUncountedNote(const QList<CsvColumnImportSpec> &specs) {
    const bool dates = std::any_of(specs.cbegin(), specs.cend(), [](const CsvColumnImportSpec &spec) {
        return spec.typeKey == QLatin1String("date");
    });
    return QStringLiteral(
               "The count of what its typed columns left empty was cancelled, so some of their values may be "
               "empty where the file's text did not read as their type") +
           (dates ? QStringLiteral(", and times of day may have been dropped from its Date columns") : QString()) +
           QStringLiteral(", without being counted");
}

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
    beginImportStep(request, QStringLiteral("Checking the file"), 0, 3);
    const CsvLoad load =
        sayingRaggedLines(manager, input, request, [&] { return prepareLoad(manager, input, request); });
    if (request.shouldStop && request.shouldStop())
        throw DuckDbException(QStringLiteral("Query cancelled by user."), true);
    beginImportStep(request, QStringLiteral("Reading the file"), 3, 55);
    QElapsedTimer read;
    read.start();
    ImportOutcome outcome = sayingRaggedLines(manager, input, request, [&] {
        return runImportLoad(manager, request, load.statement, [&] {
            if (request.progress)
                request.progress->beginTimed(QStringLiteral("Saving the table"), 55, 75, read.elapsed() / 2 + 1);
        });
    });
    beginImportStep(request, QStringLiteral("Counting the values left empty"), 75, 77);
    // Counted once the table is whole, so that a clean file is read once: the table made stays whatever
    // becomes of the count, and the outcome says when it could not be made.
    try {
        CsvDroppedTimes dropped;
        outcome.unreadColumns = countCsvUnreadValues(manager, load.specs, input, request.tableName, {}, &dropped, [&] {
            beginImportStep(request, QStringLiteral("Counting the values left empty"), 77, 100);
        });
        outcome.note = csvDroppedTimesText(dropped);
    } catch (const std::exception &error) {
        const auto *engine = dynamic_cast<const DuckDbException *>(&error);
        outcome.note = engine && engine->wasInterrupted()
                           ? csvUncountedNote(load.specs)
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
