#include "project/store_schemas.h"

#include "macros/macro_store.h"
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

void ensureMacrosTableSchema(DuckDbManager &manager) { MacroStore::ensureSchema(manager); }

} // namespace kto
