#include "importers/import_load.h"

#include "engine/database.h"
#include "engine/duckdb_exception.h"
#include "project/duckdb_manager.h"
#include "text/duckdb_cast_sql.h"
#include "text/sql_text.h"

#include <algorithm>

namespace kto {

QString resolvedImportValue(const ImportRequest &request, const QString &value) {
    return request.resolveValue ? request.resolveValue(value) : value;
}

void beginImportStep(const ImportRequest &request, const QString &step, double from, double to) {
    if (request.progress)
        request.progress->begin(step, from, to);
}

void widenImportDecimalColumn(Connection &connection, const QString &tableName, const QString &column, int decimals) {
    connection.execute(QStringLiteral("ALTER TABLE main.%1 ALTER COLUMN %2 TYPE DECIMAL(%3, %4)")
                           .arg(sqlQuoteIdentifier(tableName), sqlQuoteIdentifier(column))
                           .arg(kDuckDbDecimalCastPrecision)
                           .arg(std::clamp(decimals, 0, 8)));
}

ImportOutcome runImportLoad(DuckDbManager &manager, const ImportRequest &request, const QString &statement,
                            const std::function<void()> &statementDone) {
    if (request.shouldStop && request.shouldStop())
        throw DuckDbException(QStringLiteral("Query cancelled by user."), true);
    const QueryResult run =
        manager.runLoggedCommand(request.source, statement, {.flowId = request.flowId, .statementDone = statementDone});
    // A CREATE TABLE ... AS reports the rows it stored; only another kind of load needs a count.
    if (run.createdTableRows)
        return {request.tableName, *run.createdTableRows};
    const ResultRows rows =
        manager.query(QStringLiteral("SELECT count(*) AS n FROM main.") + sqlQuoteIdentifier(request.tableName));
    return {request.tableName, rows.isEmpty() ? 0 : rows.first().values().first().toLongLong()};
}

} // namespace kto
