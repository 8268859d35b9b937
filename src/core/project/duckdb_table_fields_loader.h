#pragma once

#include "model/task/raruzaziz_task.h"

#include <optional>

namespace kto {

class DuckDbManager;

// The columns of one project table as field records, through one DuckDB type map that every caller
// shares (Open Table tasks of loaded flows, unattended runs, the Open Table editor).
class DuckDbTableFieldsLoader {
public:
    // Never fails: no project path, no such table or any failure gives an empty list. A database this
    // call opened is closed again. The table is looked up in schema main ignoring letter case, so the
    // application's own kto_meta tables are never described.
    // The window's reads go beside the run (see DuckDbManager::readBesideRun), so they never wait behind
    // its statement; a run's own reads stay on the main connection, where its uncommitted tables are.
    enum class Connection { main, besideRun };
    static FieldList loadTableFieldsFromDuckDb(DuckDbManager &manager, const QString &tableName,
                                               const std::optional<QString> &projectPath,
                                               Connection connection = Connection::main);
    static AclField convertDuckDbTypeToAclField(const QString &columnName, const QString &duckDbType);
};

} // namespace kto
