#include "scheduler/kto_scheduler_project_catalog.h"

#include "engine/database.h"
#include "project/duckdb_manager.h"
#include "project/duckdb_table_loader.h"
#include "project/project_file_lock.h"

#include <functional>

namespace kto {

namespace {

using NameQuery = std::function<ResultRows(const QString &sql)>;

// The non-empty names of one query, in the sidebar's order; a failing query gives none.
QStringList namesOf(const NameQuery &query, const QString &sql) {
    QStringList names;
    try {
        for (const ResultRow &row : query(sql)) {
            QString column = QStringLiteral("name");
            if (!row.contains(column))
                for (const QString &candidate : row.names())
                    if (candidate.compare(column, Qt::CaseInsensitive) == 0)
                        column = candidate;
            const QString name = row.value(column).toString().trimmed();
            if (!name.isEmpty())
                names << name;
        }
    } catch (const DuckDbException &) {
        return {};
    }
    sortBySidebarName(names);
    return names;
}

ScheduleCatalogNames namesThrough(const NameQuery &query) {
    return {namesOf(query, QStringLiteral("SELECT name FROM kto_meta.flows ORDER BY name")),
            namesOf(query, QStringLiteral("SELECT name FROM kto_meta.sql_scripts ORDER BY name"))};
}

} // namespace

ScheduleCatalogNames KtoSchedulerProjectCatalog::loadNames(DuckDbManager &manager, const QString &projectPath) {
    if (manager.isOpen() && DuckDbManager::sameProjectPath(manager.projectPath(), projectPath))
        return namesThrough([&](const QString &sql) { return manager.query(sql); });
    const auto readLock = ProjectFileLock::acquire(projectPath, ProjectFileLock::Access::read);
    Database database(projectPath, /*readOnly=*/true);
    Connection connection(database);
    return namesThrough([&](const QString &sql) { return rowsFromResult(connection.query(sql)); });
}

} // namespace kto
