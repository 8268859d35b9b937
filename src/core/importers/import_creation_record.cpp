#include "importers/import_creation_record.h"

#include "engine/database.h"
#include "platform/console.h"
#include "project/duckdb_manager.h"
#include "project/table_metadata_registry.h"

namespace kto {

namespace {

bool metadataTableReady(Connection &connection) {
    Result result = connection.query(QStringLiteral(
        "SELECT count(*) FROM information_schema.columns WHERE table_schema = 'kto_meta' AND table_name = "
        "'table_metadata' AND column_name IN ('created_at', 'created_source', 'creation_sql', 'created_flow_id', "
        "'created_script_id', 'table_name')"));
    return result.rowCount() > 0 && result.text(0, 0) == QLatin1String("6");
}

} // namespace

bool writeImportCreationInLoad(Connection &connection, const ImportCreationRecord &record) {
    if (!metadataTableReady(connection))
        return false;
    TableMetadataRegistry::applyWrites(
        TableMetadataRegistry::creationWrites(record.tableName, record.source, record.command, record.flowId),
        [&](const QString &sql, const QVariantList &params) {
            return connection.prepare(sql).bindAll(params).execute().rowsChanged();
        });
    return true;
}

void recordImportCreation(DuckDbManager &manager, const ImportCreationRecord &record, const QString &warning) {
    try {
        TableMetadataRegistry::recordCreation(manager, record.tableName, record.source, record.command, record.flowId);
    } catch (const std::exception &error) {
        printLine(warning + QString::fromUtf8(error.what()));
    }
}

} // namespace kto
