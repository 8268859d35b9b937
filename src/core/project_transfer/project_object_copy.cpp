#include "project_transfer/project_object_copy.h"

#include "platform/console.h"
#include "project/duckdb_manager.h"
#include "project/objects/ai_flow_review_store.h"
#include "project/objects/ai_script_review_store.h"
#include "project_transfer/attached_project.h"
#include "text/sql_text.h"

#include <QDateTime>

namespace kto {

namespace {

QVariant orDefault(const ResultRow &row, const char *column, const QVariant &fallback) {
    const QVariant value = row.value(QLatin1String(column));
    return value.isNull() ? fallback : value;
}

// Whether the attached project keeps reviews of scripts made from a model's answer (projects made before
// there were such scripts do not).
bool hasReviews(DuckDbManager &manager, const AttachedProject &source, const QString &table) {
    const ResultRows rows = manager.query(
        QStringLiteral("SELECT count(*) AS n FROM duckdb_tables() WHERE database_name = ? AND schema_name = "
                       "'kto_meta' AND table_name = ?"),
        {source.alias(), table});
    return !rows.isEmpty() && rows.first().value(QStringLiteral("n")).toLongLong() > 0;
}

} // namespace

QHash<QString, ResultRow> ProjectObjectCopy::rowsByName(DuckDbManager &manager, const AttachedProject &source,
                                                        Kind kind) {
    const bool script = kind == Kind::script;
    const QString reviewTable = script ? QStringLiteral("ai_script_reviews") : QStringLiteral("ai_flow_reviews");
    const bool reviews = hasReviews(manager, source, reviewTable);
    // The project file in which it ran, read from the row as a whole: a review kept before there were
    // approvals has no such column.
    // A review that keeps its reviewed places without an approval ran in its project and had the approval taken
    // back there: it ran in that project file all the same.
    const QString answer =
        reviews ? (script ? QStringLiteral("r.answer_sql") : QStringLiteral("r.answer_tasks")) +
                      QStringLiteral(" AS answer, json_extract_string(to_json(r), '$.approved_project') AS ran_in, "
                                     "json_extract_string(to_json(r), '$.reviewed_places') IS NOT NULL AS ran_there, "
                                     "(SELECT path FROM duckdb_databases() WHERE database_name = ") +
                      duckDbSqlStringLiteral(source.alias()) + QStringLiteral(") AS source_file")
                : QStringLiteral("NULL AS answer, NULL AS ran_in, false AS ran_there, NULL AS source_file");
    QString sql = script ? QStringLiteral("SELECT s.script_id, s.name, s.description, s.engine, s.body, s.is_favorite, "
                                          "s.tags, ") +
                               answer + QStringLiteral(" FROM ") + source.metaTable(QStringLiteral("sql_scripts")) +
                               QStringLiteral(" AS s")
                         : QStringLiteral("SELECT s.flow_id, s.name, s.description, s.flow_json, s.version, "
                                          "s.is_active, ") +
                               answer + QStringLiteral(" FROM ") + source.metaTable(QStringLiteral("flows")) +
                               QStringLiteral(" AS s");
    // What a model made carries its review with it, also once approved in its own project: the approval
    // holds there only.
    if (reviews)
        sql += QStringLiteral(" LEFT JOIN ") + source.metaTable(reviewTable) + QStringLiteral(" AS r ON r.") +
               (script ? QStringLiteral("script_id") : QStringLiteral("flow_id")) + QStringLiteral(" = s.") +
               (script ? QStringLiteral("script_id") : QStringLiteral("flow_id"));
    QHash<QString, ResultRow> rows;
    for (const ResultRow &row : manager.query(sql)) {
        const QString name = row.value(QStringLiteral("name")).toString();
        if (!name.isEmpty())
            rows.insert(name, row);
    }
    return rows;
}

int ProjectObjectCopy::copy(DuckDbManager &manager, const QHash<QString, ResultRow> &rows,
                            const QStringList &selected) const {
    int copied = 0;
    for (const QString &name : selected) {
        const auto found = rows.constFind(name);
        if (found == rows.constEnd())
            continue;
        const ResultRow &row = *found;
        const QString newName = nameFor(name);
        const QString id = idPrefix + QString::number(QDateTime::currentMSecsSinceEpoch()) + QLatin1Char('_') +
                           QString::number(firstNumber + copied);
        try {
            if (kind == Kind::script) {
                manager.execute(
                    QStringLiteral("INSERT INTO kto_meta.sql_scripts (script_id, name, description, engine, "
                                   "body, created_at, updated_at, is_favorite, tags) VALUES "
                                   "(?, ?, ?, ?, ?, now(), now(), ?, ?)"),
                    {id, newName, row.value(QStringLiteral("description")),
                     orDefault(row, "engine", QStringLiteral("duckdb")),
                     orDefault(row, "body", QString(QLatin1String(""))), orDefault(row, "is_favorite", false),
                     row.value(QStringLiteral("tags"))});
            } else {
                manager.execute(QStringLiteral("INSERT INTO kto_meta.flows (flow_id, name, description, version, "
                                               "is_active, flow_json, created_at, updated_at) VALUES "
                                               "(?, ?, ?, ?, ?, ?, now(), now())"),
                                {id, newName, row.value(QStringLiteral("description")), orDefault(row, "version", 1),
                                 orDefault(row, "is_active", true), orDefault(row, "flow_json", QStringLiteral("{}"))});
            }
            const QVariant answer = row.value(QStringLiteral("answer"));
            if (!answer.isNull())
                try {
                    if (kind == Kind::script)
                        AiScriptReviewStore::markFromAnswer(manager, id, answer.toString());
                    else
                        AiFlowReviewStore::markFromAnswerText(manager, id, answer.toString());
                    // Where it ran stays told: its first run here still reviews it, and says it ran there.
                    QString ranIn = row.value(QStringLiteral("ran_in")).toString();
                    if (ranIn.isEmpty() && row.value(QStringLiteral("ran_there")).toBool())
                        ranIn = DuckDbManager::normalizePath(row.value(QStringLiteral("source_file")).toString());
                    if (!ranIn.isEmpty() && ranIn != AiScriptReviewStore::approvalPlace(manager))
                        manager.execute(
                            QStringLiteral("UPDATE kto_meta.") +
                                (kind == Kind::script ? QStringLiteral("ai_script_reviews")
                                                      : QStringLiteral("ai_flow_reviews")) +
                                QStringLiteral(" SET approved_project = ? WHERE ") +
                                (kind == Kind::script ? QStringLiteral("script_id") : QStringLiteral("flow_id")) +
                                QStringLiteral(" = ?"),
                            {ranIn, id});
                } catch (...) {
                    // The copy of what a model made never stays without its review.
                    manager.execute(kind == Kind::script
                                        ? QStringLiteral("DELETE FROM kto_meta.sql_scripts WHERE script_id = ?")
                                        : QStringLiteral("DELETE FROM kto_meta.flows WHERE flow_id = ?"),
                                    {id});
                    throw;
                }
        } catch (const std::exception &error) {
            if (stopOnFailure)
                throw;
            const QString line =
                (kind == Kind::script ? QStringLiteral("Import script ") : QStringLiteral("Import flow ")) + name +
                QStringLiteral(" failed: ") + QString::fromUtf8(error.what());
            printLine(line);
            if (problems)
                problems->append(line);
            continue;
        }
        ++copied;
        if (newIds)
            newIds->insert(
                row.value(kind == Kind::script ? QStringLiteral("script_id") : QStringLiteral("flow_id")).toString(),
                id);
        if (onCopied)
            onCopied(newName);
    }
    return copied;
}

} // namespace kto
