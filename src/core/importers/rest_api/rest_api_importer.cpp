/*
 * Adapts the generic import request to the REST import: it parses the configuration, settles the
 * table name, passes on the request's options and returns the table, row count and unread count.
 */
#include "importers/rest_api/rest_api_importer.h"

#include "engine/duckdb_exception.h"
#include "importers/rest_api/rest_api_client.h"

namespace kto {

ImportOutcome RestApiImporter::import(DuckDbManager &manager, const ImportRequest &request) {
    RestApiImportConfig config = RestApiImportConfig::fromJsonString(request.configuration);
    // An empty name in the request keeps the configured one.
    if (!request.tableName.isEmpty() && request.tableName != config.tableName)
        config = config.copyWith(request.tableName);
    // Checked before any network or database work begins.
    if (request.shouldStop && request.shouldStop())
        throw DuckDbException(QStringLiteral("Query cancelled by user."), true);
    RestApiImportOptions options;
    options.logSource = request.source;
    options.writeCommandLog = request.writeCommandLog;
    options.flowId = request.flowId;
    options.resolveVariable = request.resolveValue;
    options.shouldStop = request.shouldStop;
    options.progress = request.progress;
    // A local is enough, because the import returns its row count before this function ends.
    qint64 unread = 0;
    options.unreadValues = &unread;
    const qint64 rows = importRestApiConfigToDuckDb(manager, config, options);
    return {config.tableName, rows, unread};
}

} // namespace kto
