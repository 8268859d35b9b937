#pragma once

#include "project/objects/project_object_ui.h"

#include <QSet>
#include <functional>
#include <optional>

namespace kto {

class DuckDbManager;

// Rename, duplicate and delete of a user table; each runs one logged statement ("Table Context Menu"), so
// the command log and the table metadata follow it.
class TableRenamer {
public:
    static void renameTable(DuckDbManager &manager, ProjectObjectUi &ui, const std::optional<QString> &projectPath,
                            const std::function<void()> &reloadTables, const QString &tableName);
};

class TableDuplicator {
public:
    static void duplicateTable(DuckDbManager &manager, ProjectObjectUi &ui, const std::optional<QString> &projectPath,
                               const std::function<void()> &reloadTables, const QString &tableName);
    // The names of the tables and views of main.
    static QSet<QString> loadExistingTables(DuckDbManager &manager);
    // Sales gives Sales_1, Sales_1 gives Sales_2, then up until free; the existing names are compared
    // ignoring case, as DuckDB compares table names.
    static QString nextDuplicateName(const QString &name, const QSet<QString> &existing);
};

class TableDeleter {
public:
    static void deleteTable(DuckDbManager &manager, ProjectObjectUi &ui, const std::optional<QString> &projectPath,
                            const std::function<void()> &tableDeleted, const std::function<void()> &reloadTables,
                            const QString &tableName);
};

} // namespace kto
