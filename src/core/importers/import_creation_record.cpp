#include "importers/import_creation_record.h"

#include "engine/database.h"
#include "engine/duckdb_exception.h"
#include "platform/console.h"
#include "project/duckdb_manager.h"
#include "project/table_metadata_registry.h"

#include <optional>

namespace kto {

bool writeImportCreationInLoad(Connection &connection, const ImportCreationRecord &record) {
    // The writes are prepared as they run, without a look at the catalog first (a scan of every column of
    // the project, a good part of a small import's time): a metadata table they cannot bind to fails the
    // prepare, which leaves the load's transaction usable, and the record is then written after the load.
    // Only a creation's insert can follow its update, and it runs only when the update changed no row.
    bool bound = true;
    try {
        TableMetadataRegistry::applyWrites(
            TableMetadataRegistry::creationWrites(record.tableName, record.source, record.command, record.flowId,
                                                  record.scriptId),
            [&](const QString &sql, const QVariantList &params) -> qint64 {
                std::optional<PreparedStatement> statement;
                try {
                    statement.emplace(connection.prepare(sql));
                } catch (const DuckDbException &) {
                    bound = false;
                    throw;
                }
                return statement->bindAll(params).execute().rowsChanged();
            },
            TableMetadataRegistry::WritesRun::inOneTransaction);
    } catch (const DuckDbException &) {
        if (bound)
            throw;
        return false;
    }
    return true;
}

void recordImportCreation(DuckDbManager &manager, const ImportCreationRecord &record, const QString &warning) {
    try {
        TableMetadataRegistry::recordCreation(manager, record.tableName, record.source, record.command, record.flowId,
                                              record.scriptId);
    } catch (const std::exception &error) {
        printLine(warning + QString::fromUtf8(error.what()));
    }
}

} // namespace kto
