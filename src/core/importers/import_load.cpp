#include "importers/import_load.h"

#include "engine/duckdb_exception.h"
#include "project/duckdb_manager.h"
#include "text/sql_text.h"

namespace kto {

QString resolvedImportValue(const ImportRequest &request, const QString &value) {
    return request.resolveValue ? request.resolveValue(value) : value;
}

ImportOutcome runImportLoad(DuckDbManager &manager, const ImportRequest &request, const QString &statement) {
    if (request.shouldStop && request.shouldStop())
        throw DuckDbException(QStringLiteral("Query cancelled by user."), true);
    manager.runLoggedCommand(request.source, statement, {.flowId = request.flowId});
    const ResultRows rows = manager.query(QStringLiteral("SELECT count(*) AS n FROM main.") +
                                          sqlQuoteIdentifier(request.tableName));
    return {request.tableName, rows.isEmpty() ? 0 : rows.first().values().first().toLongLong()};
}

} // namespace kto
