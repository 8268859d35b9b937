#include "importers/odbc/odbc_importer.h"

#include "engine/duckdb_exception.h"
#include "importers/odbc/odbc_command_replay.h"

namespace kto {

ImportOutcome OdbcImporter::import(DuckDbManager &manager, const ImportRequest &request) {
    OdbcImportConfig config = OdbcImportConfig::fromJsonString(request.configuration);
    if (!request.tableName.isEmpty())
        config = config.copyWith({.tableName = request.tableName});
    if (request.shouldStop && request.shouldStop())
        throw DuckDbException(QStringLiteral("Query cancelled by user."), true);
    OdbcReplayOptions options;
    options.logSource = request.source;
    options.flowId = request.flowId;
    options.writeCommandLog = request.writeCommandLog;
    if (request.resolveValue)
        options.resolveVariable = request.resolveValue;
    const OdbcImportResult result = importOdbcConfigToDuckDb(manager, config, options);
    ImportOutcome outcome{config.tableName.trimmed(), result.rowCount()};
    outcome.unreadColumns = result.tables.isEmpty() ? QList<ImportUnreadColumn>() : result.tables.first().unreadColumns;
    outcome.unreadValues = result.unreadValues();
    return outcome;
}

} // namespace kto
