#pragma once

#include "importers/odbc/odbc_import_config.h"
#include "importers/odbc/odbc_table_loader.h"

#include <QString>
#include <atomic>
#include <functional>
#include <optional>

namespace kto {

class DuckDbManager;

struct OdbcReplayOptions {
    QString logSource = QStringLiteral("odbc_import");
    std::optional<QString> flowId;
    // Resolves one task-variable placeholder (given whole, braces included); none: the project's own.
    std::function<QString(const QString &)> resolveVariable;
    const std::atomic<bool> *cancelled = nullptr;
    bool writeCommandLog = false; // the interpreter logs the statement itself
};

// The configuration with the placeholders of host, port, database and uid resolved (secrets first, then
// task variables). Throws std::runtime_error with the resolver's message.
OdbcImportConfig resolveOdbcConfigPlaceholders(DuckDbManager &manager, const OdbcImportConfig &config,
                                               const std::function<QString(const QString &)> &resolveVariable = {});
// The password: the saved secret's value, else the resolved password template, else none.
std::optional<QString> resolveOdbcPassword(DuckDbManager &manager, const OdbcImportConfig &config,
                                           const std::function<QString(const QString &)> &resolveVariable = {});

// The query a replay sends: the saved SELECT, with "SELECT TOP n" only for a driver that takes it and
// only when the query holds no TOP yet. The limit is applied on our side either way.
QString odbcReplaySql(const OdbcImportConfig &config);

// Connects again without asking anything, reads the saved query and rewrites the destination table.
// Returns the table written. Throws std::runtime_error with the user's message.
OdbcImportResult importOdbcConfigToDuckDb(DuckDbManager &manager, const OdbcImportConfig &config,
                                          const OdbcReplayOptions &options = {});

} // namespace kto
