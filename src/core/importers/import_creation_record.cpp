#include "importers/import_creation_record.h"

#include "engine/database.h"
#include "engine/duckdb_exception.h"
#include "engine/result.h"
#include "platform/console.h"
#include "project/duckdb_manager.h"
#include "project/table_metadata_registry.h"

#include <QFileInfo>
#include <optional>

namespace kto {

namespace {

// Where the import came from, judged as the load reads it: a source file of the application's settings and
// keys makes the table one that is never described to a model. A relative path is the project folder's.
CreationProvenance provenanceInLoad(Connection &connection, const ImportCreationRecord &record) {
    const Result path = connection.query(
        QStringLiteral("SELECT path FROM duckdb_databases() WHERE database_name = current_database()"));
    const QString project = path.rowCount() > 0 ? path.value(0, 0).toString() : QString();
    CreationProvenance provenance;
    provenance.settingsRead = TableMetadataRegistry::namesSettingsFile(
        record.command, project.isEmpty() ? QString() : QFileInfo(project).absolutePath());
    return provenance;
}

} // namespace

bool writeImportCreationInLoad(Connection &connection, const ImportCreationRecord &record) {
    // The writes are prepared as they run, without a look at the catalog first (a scan of every column of
    // the project, a good part of a small import's time): a metadata table they cannot bind to fails the
    // prepare, which leaves the load's transaction usable, and the record is then written after the load.
    // Only a creation's insert can follow its update, and it runs only when the update changed no row.
    bool bound = true;
    try {
        TableMetadataRegistry::applyWrites(
            TableMetadataRegistry::creationWrites(record.tableName, record.source, record.command, record.flowId,
                                                  record.scriptId, provenanceInLoad(connection, record)),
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
