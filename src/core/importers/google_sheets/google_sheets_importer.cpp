/*
 * Carries out one Google Sheets import request: it parses the configuration, lets a non-empty
 * request table name replace the saved one, and passes the rest to
 * importGoogleSheetsConfigToDuckDb.
 */
#include "importers/google_sheets/google_sheets_importer.h"

#include "engine/duckdb_exception.h"
#include "importers/google_sheets/google_sheets_loader.h"

namespace kto {

ImportOutcome GoogleSheetsImporter::import(DuckDbManager &manager, const ImportRequest &request) {
    GoogleSheetsImportConfig config = GoogleSheetsImportConfig::fromJsonString(request.configuration);
    if (!request.tableName.isEmpty() && request.tableName != config.tableName)
        config = config.copyWith(request.tableName);
    // Checked here before the load begins; the same callback is also handed to the loader, along
    // with `unread` to fill in.
    if (request.shouldStop && request.shouldStop())
        throw DuckDbException(QStringLiteral("Query cancelled by user."), true);
    qint64 unread = 0;
    const qint64 rows = importGoogleSheetsConfigToDuckDb(manager, config, request.source, request.writeCommandLog,
                                                         request.flowId, request.shouldStop, &unread);
    return {config.tableName, rows, unread};
}

} // namespace kto
