#include "scheduler/kto_scheduler_project_catalog.h"

#include "engine/database.h"
#include "project/duckdb_manager.h"
#include "interpreter/do_commands.h"
#include "interpreter/sql_statement_splitter.h"
#include "project/duckdb_table_loader.h"
#include "project/objects/saved_script_body.h"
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

// For each script that is no model's own to review, the first unreviewed script or flow its DO SCRIPT and DO FLOW
// statements reach, following the scripts it calls. A run of it is refused there, so its schedule is too.
QHash<QString, QString> reachingUnreviewed(const NameQuery &query, const ScheduleCatalogNames &names) {
    QHash<QString, QStringList> scriptCalls, flowCalls;
    try {
        for (const ResultRow &row : query(QStringLiteral("SELECT name, ") + SavedScriptBody::column() +
                                          QStringLiteral(" FROM kto_meta.sql_scripts")))
            for (const QString &statement : SqlStatementSplitter::splitStatements(SavedScriptBody::of(row))) {
                const QString name = row.value(QStringLiteral("name")).toString().trimmed();
                if (const auto script = DoScriptCommand::tryParseDoScriptOnlyStatement(statement))
                    scriptCalls[name] << script->scriptName.trimmed();
                else if (const auto flow = DoFlowCommand::tryParseDoFlowOnlyStatement(statement))
                    flowCalls[name] << flow->flowName.trimmed();
            }
    } catch (const DuckDbException &) {
        return {};
    }
    QHash<QString, QString> reaching;
    for (const QString &start : names.scripts) {
        if (names.unreviewedScripts.contains(start))
            continue;
        QStringList pending{start}, seen;
        while (!pending.isEmpty() && !reaching.contains(start)) {
            const QString script = pending.takeFirst();
            if (seen.contains(script))
                continue;
            seen << script;
            for (const QString &flow : flowCalls.value(script))
                if (names.unreviewedFlows.contains(flow)) {
                    reaching.insert(start, QStringLiteral("flow \"") + flow + QLatin1Char('"'));
                    break;
                }
            for (const QString &called : scriptCalls.value(script)) {
                if (reaching.contains(start))
                    break;
                if (names.unreviewedScripts.contains(called))
                    reaching.insert(start, QStringLiteral("script \"") + called + QLatin1Char('"'));
                else
                    pending << called;
            }
        }
    }
    return reaching;
}

ScheduleCatalogNames namesThrough(const NameQuery &query, const QString &place) {
    ScheduleCatalogNames names{namesOf(query, QStringLiteral("SELECT name FROM kto_meta.flows ORDER BY name")),
                               namesOf(query, QStringLiteral("SELECT name FROM kto_meta.sql_scripts ORDER BY name"))};
    names.unreviewedFlows = unreviewedNamesOf(query, QStringLiteral("flows"), QStringLiteral("ai_flow_reviews"),
                                              QStringLiteral("flow_id"), place, names.withdrawnFlows);
    names.unreviewedScripts =
        unreviewedNamesOf(query, QStringLiteral("sql_scripts"), QStringLiteral("ai_script_reviews"),
                          QStringLiteral("script_id"), place, names.withdrawnScripts);
    names.reachingUnreviewed = reachingUnreviewed(query, names);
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
