#include "project/store_schemas.h"

#include "project/duckdb_manager.h"

namespace kto {

namespace {

// On a project opened read-only nothing is created: whether the table is there already.
std::optional<bool> readOnlyHas(DuckDbManager &manager, const QString &table) {
    if (!manager.readOnlyReason())
        return std::nullopt;
    return !manager
                .query(
                    QStringLiteral("SELECT 1 FROM duckdb_tables() WHERE schema_name = 'kto_meta' AND table_name = ?"),
                    {table})
                .isEmpty();
}

} // namespace

bool ensureSecretsTableSchema(DuckDbManager &manager) {
    if (const std::optional<bool> has = readOnlyHas(manager, QStringLiteral("secrets")))
        return *has;
    manager.execute(QStringLiteral(
        "CREATE TABLE IF NOT EXISTS kto_meta.secrets (secret_id TEXT PRIMARY KEY, secret_name TEXT NOT NULL UNIQUE, "
        "secret_type TEXT NOT NULL, username TEXT, encrypted_secret TEXT NOT NULL, description TEXT, "
        "created_at TIMESTAMP NOT NULL DEFAULT now(), updated_at TIMESTAMP NOT NULL DEFAULT now(), "
        "last_tested_at TIMESTAMP, last_test_status TEXT, dpapi_scope TEXT NOT NULL DEFAULT 'CurrentUser', "
        "requires_reentry BOOLEAN NOT NULL DEFAULT FALSE)"));
    manager.execute(QStringLiteral("CREATE INDEX IF NOT EXISTS idx_secrets_name ON kto_meta.secrets(secret_name)"));
    return true;
}

bool ensureMacrosTableSchema(DuckDbManager &manager) {
    if (const std::optional<bool> has = readOnlyHas(manager, QStringLiteral("macros")))
        return *has;
    manager.execute(QStringLiteral(
        "CREATE TABLE IF NOT EXISTS kto_meta.macros (macro_id TEXT PRIMARY KEY, name TEXT NOT NULL, "
        "description TEXT, schema_version INTEGER NOT NULL DEFAULT 1, flow_json TEXT NOT NULL, "
        "input_contract_json TEXT, output_contract_json TEXT, created_at TIMESTAMP NOT NULL DEFAULT now(), "
        "updated_at TIMESTAMP NOT NULL DEFAULT now())"));
    manager.execute(QStringLiteral("CREATE INDEX IF NOT EXISTS idx_macros_name ON kto_meta.macros(name)"));
    return true;
}

bool ensureVisualizationsTableSchema(DuckDbManager &manager) {
    if (const std::optional<bool> has = readOnlyHas(manager, QStringLiteral("visualizations")))
        return *has;
    manager.execute(QStringLiteral(
        "CREATE TABLE IF NOT EXISTS kto_meta.visualizations (visualization_id TEXT PRIMARY KEY, name TEXT NOT NULL, "
        "chart_type TEXT NOT NULL DEFAULT 'pie', viz_json TEXT NOT NULL, "
        "created_at TIMESTAMP NOT NULL DEFAULT now(), updated_at TIMESTAMP NOT NULL DEFAULT now())"));
    return true;
}

ResultRows listMacroSummaryRows(DuckDbManager &manager) {
    if (!ensureMacrosTableSchema(manager))
        return {};
    return manager.query(
        QStringLiteral("SELECT macro_id, name, description, schema_version FROM kto_meta.macros ORDER BY name"));
}

} // namespace kto
