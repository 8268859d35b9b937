/*
 * Searches the saved flows and SQL scripts for a secret's name as plain text, without parsing
 * placeholders. A name inside a longer word therefore counts too: "db" is found in "dbo.orders".
 */
#include "secrets/secrets_reference_scanner.h"

#include "project/duckdb_manager.h"

namespace kto {

QStringList SecretsReferenceScanner::findReferencersForSecret(DuckDbManager &manager, const QString &secretName) {
    QString search = secretName;
    search.remove(QLatin1Char('"'));
    QStringList found;
    const struct {
        const char *sql;
        const char *textColumn;
        const char *lead;
    } groups[] = {{"SELECT name, flow_json FROM kto_meta.flows", "flow_json", "Flow: "},
                  {"SELECT name, body FROM kto_meta.sql_scripts", "body", "SQL Script: "}};
    // Each query has its own try, so a failure on the flows still lets the scripts be searched.
    // Flows are listed before scripts.
    for (const auto &group : groups) {
        try {
            for (const ResultRow &row : manager.query(QLatin1String(group.sql)))
                if (row.value(QLatin1String(group.textColumn)).toString().contains(search))
                    found << QLatin1String(group.lead) + row.value(QStringLiteral("name")).toString();
        } catch (const std::exception &) {
            // A project without the table has nothing there that could name the secret.
        }
    }
    return found;
}

} // namespace kto
