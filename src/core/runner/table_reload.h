#pragma once

#include <QString>
#include <functional>

namespace kto {

class DuckDbManager;

// What a reload of a table from its stored creation command came to, in the words the user sees.
struct TableReloadOutcome {
    enum class Kind { reloaded, failed, nothingRun };
    Kind kind = Kind::failed;
    QString message;
};

// Runs the table's stored creation command again through the interpreter (it may hold several statements
// and application commands such as an import) under the "table_reload" label, then records the table's
// creation anew. The table as it was is copied aside first: a command that fails, stops or runs nothing
// leaves the old table (and its rows) in place. Blocking: for a worker thread. Never throws.
TableReloadOutcome reloadTableFromCreationSql(DuckDbManager &manager, const QString &tableName,
                                              const QString &creationSql, const std::function<bool()> &shouldStop = {});

} // namespace kto
