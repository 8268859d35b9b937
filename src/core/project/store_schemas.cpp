#include "project/store_schemas.h"

#include "project/duckdb_manager.h"

namespace kto {

void ensureSecretsTableSchema(DuckDbManager &manager) {
    manager.execute(QStringLiteral(
        "CREATE TABLE IF NOT EXISTS kto_meta.secrets (secret_id TEXT PRIMARY KEY, secret_name TEXT NOT NULL UNIQUE, "
        "secret_type TEXT NOT NULL, username TEXT, encrypted_secret TEXT NOT NULL, description TEXT, "
        "created_at TIMESTAMP NOT NULL DEFAULT now(), updated_at TIMESTAMP NOT NULL DEFAULT now(), "
        "last_tested_at TIMESTAMP, last_test_status TEXT, dpapi_scope TEXT NOT NULL DEFAULT 'CurrentUser', "
        "requires_reentry BOOLEAN NOT NULL DEFAULT FALSE)"));
    manager.execute(QStringLiteral("CREATE INDEX IF NOT EXISTS idx_secrets_name ON kto_meta.secrets(secret_name)"));
}

void ensureMacrosTableSchema(DuckDbManager &manager) {
    manager.execute(QStringLiteral(
        "CREATE TABLE IF NOT EXISTS kto_meta.macros (macro_id TEXT PRIMARY KEY, name TEXT NOT NULL, "
        "description TEXT, schema_version INTEGER NOT NULL DEFAULT 1, flow_json TEXT NOT NULL, "
        "input_contract_json TEXT, output_contract_json TEXT, created_at TIMESTAMP NOT NULL DEFAULT now(), "
        "updated_at TIMESTAMP NOT NULL DEFAULT now())"));
    manager.execute(QStringLiteral("CREATE INDEX IF NOT EXISTS idx_macros_name ON kto_meta.macros(name)"));
}

void ensureVisualizationsTableSchema(DuckDbManager &manager) {
    manager.execute(QStringLiteral(
        "CREATE TABLE IF NOT EXISTS kto_meta.visualizations (visualization_id TEXT PRIMARY KEY, name TEXT NOT NULL, "
        "chart_type TEXT NOT NULL DEFAULT 'pie', viz_json TEXT NOT NULL, "
        "created_at TIMESTAMP NOT NULL DEFAULT now(), updated_at TIMESTAMP NOT NULL DEFAULT now())"));
}

ResultRows listMacroSummaryRows(DuckDbManager &manager) {
    ensureMacrosTableSchema(manager);
    return manager.query(
        QStringLiteral("SELECT macro_id, name, description, schema_version FROM kto_meta.macros ORDER BY name"));
}

} // namespace kto
