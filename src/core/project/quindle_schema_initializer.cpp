#include "project/quindle_schema_initializer.h"

#include "project/duckdb_manager.h"
#include "project/store_schemas.h"
#include "project/table_metadata_registry.h"

namespace kto {

void PackMappingProfileStore::ensureSchema(DuckDbManager &manager) {
    manager.execute(QStringLiteral(
        "CREATE TABLE IF NOT EXISTS kto_meta.pack_mapping_profiles (profile_id TEXT PRIMARY KEY, name TEXT NOT NULL, "
        "pack_id TEXT NOT NULL, pack_version TEXT NOT NULL, profile_json TEXT NOT NULL, "
        "created_at TIMESTAMP NOT NULL DEFAULT now(), updated_at TIMESTAMP NOT NULL DEFAULT now())"));
    manager.execute(QStringLiteral("CREATE INDEX IF NOT EXISTS idx_pack_mapping_profiles_pack ON "
                                   "kto_meta.pack_mapping_profiles(pack_id, pack_version)"));
}

void QuindleSchemaInitializer::ensureCommandLog(DuckDbManager &manager) {
    const char *statements[] = {
        "CREATE TABLE IF NOT EXISTS kto_meta.command_log (log_id BIGINT PRIMARY KEY, "
        "ts_utc TIMESTAMP NOT NULL DEFAULT now(), user_name TEXT, project_id TEXT, flow_id TEXT, step_id TEXT, "
        "engine TEXT NOT NULL DEFAULT 'duckdb', command_text TEXT NOT NULL, source TEXT NOT NULL, "
        "status TEXT NOT NULL, rows_affected BIGINT, duration_ms BIGINT, result_summary TEXT, "
        "error_message TEXT, hash_of_result TEXT)",
        "CREATE INDEX IF NOT EXISTS idx_command_log_ts_utc ON kto_meta.command_log(ts_utc)",
        "CREATE INDEX IF NOT EXISTS idx_command_log_status ON kto_meta.command_log(status)",
        "CREATE INDEX IF NOT EXISTS idx_command_log_source ON kto_meta.command_log(source)",
        // DuckDB refuses partial indexes ("WHERE flow_id IS NOT NULL"); the full index serves the same
        // look-ups, and refusing it would leave every later step of the schema undone.
        "CREATE INDEX IF NOT EXISTS idx_command_log_flow_id ON kto_meta.command_log(flow_id)",
    };
    for (const char *statement : statements)
        manager.execute(QString::fromLatin1(statement));
}

void QuindleSchemaInitializer::createQuindleSchema(DuckDbManager &manager) {
    const char *statements[] = {
        "CREATE SCHEMA IF NOT EXISTS kto_meta",
        "CREATE TABLE IF NOT EXISTS kto_meta.sql_scripts (script_id TEXT PRIMARY KEY, name TEXT NOT NULL, "
        "description TEXT, engine TEXT NOT NULL DEFAULT 'duckdb', body TEXT NOT NULL, "
        "created_at TIMESTAMP NOT NULL DEFAULT now(), updated_at TIMESTAMP NOT NULL DEFAULT now(), "
        "is_favorite BOOLEAN NOT NULL DEFAULT FALSE, tags TEXT)",
        "CREATE TABLE IF NOT EXISTS kto_meta.flows (flow_id TEXT PRIMARY KEY, name TEXT NOT NULL, description TEXT, "
        "version INTEGER NOT NULL DEFAULT 1, is_active BOOLEAN NOT NULL DEFAULT TRUE, flow_json TEXT NOT NULL, "
        "created_at TIMESTAMP NOT NULL DEFAULT now(), updated_at TIMESTAMP NOT NULL DEFAULT now())",
    };
    for (const char *statement : statements)
        manager.execute(QString::fromLatin1(statement));
    ensureCommandLog(manager);
    TableMetadataRegistry::ensureSchema(manager);
    ensureSecretsTableSchema(manager);
    ensureVisualizationsTableSchema(manager);
    PackMappingProfileStore::ensureSchema(manager);
    ensureMacrosTableSchema(manager);
}

bool QuindleSchemaInitializer::initializeQuindleSchema(DuckDbManager &manager) {
    try {
        createQuindleSchema(manager);
        printProjectLine(QStringLiteral("Korvel schema initialized successfully"));
        return true;
    } catch (const DuckDbException &error) {
        printProjectLine(QStringLiteral("Error initializing Korvel schema: ") + error.toString());
        return false;
    }
}

} // namespace kto
