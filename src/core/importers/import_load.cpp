#include "importers/import_load.h"

#include "engine/duckdb_exception.h"
#include "project/duckdb_manager.h"
#include "text/sql_text.h"

namespace kto {

QString resolvedImportValue(const ImportRequest &request, const QString &value) {
    return request.resolveValue ? request.resolveValue(value) : value;
}

void beginImportStep(const ImportRequest &request, const QString &step, double from, double to) {
    if (request.progress)
        request.progress->begin(step, from, to);
}

ImportOutcome runImportLoad(DuckDbManager &manager, const ImportRequest &request, const QString &statement) {
    if (request.shouldStop && request.shouldStop())
        throw DuckDbException(QStringLiteral("Query cancelled by user."), true);
    const QueryResult run = manager.runLoggedCommand(request.source, statement, {.flowId = request.flowId});
    // A CREATE TABLE ... AS reports the rows it stored; only another kind of load needs a count.
    if (run.createdTableRows)
        return {request.tableName, *run.createdTableRows};
    const ResultRows rows =
        manager.query(QStringLiteral("SELECT count(*) AS n FROM main.") + sqlQuoteIdentifier(request.tableName));
    return {request.tableName, rows.isEmpty() ? 0 : rows.first().values().first().toLongLong()};
}

} // namespace kto
