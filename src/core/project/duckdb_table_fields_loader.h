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
    static FieldList loadTableFieldsFromDuckDb(DuckDbManager &manager, const QString &tableName,
                                               const std::optional<QString> &projectPath);
    static AclField convertDuckDbTypeToAclField(const QString &columnName, const QString &duckDbType);
};

} // namespace kto
