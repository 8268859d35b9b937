#include "importers/json/json_importer.h"

#include "engine/duckdb_exception.h"
#include "importers/import_load.h"
#include "importers/json/json_row_loader.h"

namespace kto {

ImportOutcome JsonImporter::import(DuckDbManager &manager, const ImportRequest &request) {
    JsonImportConfig config = JsonImportConfig::fromJsonString(request.configuration);
    if (!request.tableName.isEmpty() && request.tableName != config.tableName)
        config = config.copyWith(request.tableName);
    config.filePath = resolvedImportValue(request, config.filePath);
    if (request.shouldStop && request.shouldStop())
        throw DuckDbException(QStringLiteral("Query cancelled by user."), true);
    qint64 unread = 0;
    const qint64 rows = importJsonConfigToDuckDb(manager, config, request.source, request.writeCommandLog,
                                                 request.flowId, &unread, {request.shouldStop, request.progress});
    return {config.tableName, rows, unread};
}

} // namespace kto
