#include "scheduler/kto_scheduler_project_catalog.h"

#include "engine/database.h"
#include "project/duckdb_manager.h"
#include "project/duckdb_table_loader.h"
#include "project/objects/ai_script_review_store.h"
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

// The names of the flows or scripts whose review waits for a first run in the project file at `place`
// (as approvals name it). A project made before reviews, or before their approval column, answers with
// what it has: SELECT r.* reads whichever columns there are.
// Also the names of those among them that ran here before their approval was taken back, into `withdrawn`:
// a review keeps its places from its approval on.
QStringList unreviewedNamesOf(const NameQuery &query, const QString &objects, const QString &reviews,
                              const QString &idColumn, const QString &place, QStringList &withdrawn) {
    QStringList names;
    try {
        for (const ResultRow &row :
             query(QStringLiteral("SELECT o.name AS object_name, r.* FROM kto_meta.") + objects +
                   QStringLiteral(" AS o JOIN kto_meta.") + reviews + QStringLiteral(" AS r ON r.") + idColumn +
                   QStringLiteral(" = o.") + idColumn)) {
            const QString approved = row.value(QStringLiteral("approved_project")).toString();
            if (approved == place)
                continue;
            names << row.value(QStringLiteral("object_name")).toString().trimmed();
            if (approved.isEmpty() && !row.value(QStringLiteral("reviewed_places")).isNull())
                withdrawn << names.last();
        }
    } catch (const DuckDbException &) {
        withdrawn.clear();
        return {};
    }
    return names;
}

ScheduleCatalogNames namesThrough(const NameQuery &query, const QString &place) {
    ScheduleCatalogNames names{namesOf(query, QStringLiteral("SELECT name FROM kto_meta.flows ORDER BY name")),
                               namesOf(query, QStringLiteral("SELECT name FROM kto_meta.sql_scripts ORDER BY name"))};
    names.unreviewedFlows = unreviewedNamesOf(query, QStringLiteral("flows"), QStringLiteral("ai_flow_reviews"),
                                              QStringLiteral("flow_id"), place, names.withdrawnFlows);
    names.unreviewedScripts =
        unreviewedNamesOf(query, QStringLiteral("sql_scripts"), QStringLiteral("ai_script_reviews"),
                          QStringLiteral("script_id"), place, names.withdrawnScripts);
    return names;
}

} // namespace

ScheduleCatalogNames KtoSchedulerProjectCatalog::loadNames(DuckDbManager &manager, const QString &projectPath) {
    if (manager.isOpen() && DuckDbManager::sameProjectPath(manager.projectPath(), projectPath))
        return namesThrough([&](const QString &sql) { return manager.query(sql); },
                            AiScriptReviewStore::approvalPlace(manager));
    const auto readLock = ProjectFileLock::acquire(projectPath, ProjectFileLock::Access::read);
    Database database(projectPath, /*readOnly=*/true);
    Connection connection(database);
    return namesThrough([&](const QString &sql) { return rowsFromResult(connection.query(sql)); },
                        DuckDbManager::normalizePath(projectPath));
}

} // namespace kto
