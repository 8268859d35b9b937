#include "project/objects/ai_script_review_store.h"

#include "project/duckdb_manager.h"
#include "project/objects/reviewed_places.h"

#include <QFileInfo>

namespace kto {

namespace {

QString projectFolder(DuckDbManager &manager) { return QFileInfo(manager.projectPath()).absolutePath(); }

} // namespace

void AiScriptReviewStore::ensureSchema(DuckDbManager &manager) {
    manager.execute(QStringLiteral("CREATE TABLE IF NOT EXISTS kto_meta.ai_script_reviews (script_id TEXT PRIMARY KEY, "
                                   "answer_sql TEXT NOT NULL, created_at TIMESTAMP NOT NULL DEFAULT now())"));
    manager.execute(
        QStringLiteral("ALTER TABLE kto_meta.ai_script_reviews ADD COLUMN IF NOT EXISTS approved_project TEXT"));
    manager.execute(
        QStringLiteral("ALTER TABLE kto_meta.ai_script_reviews ADD COLUMN IF NOT EXISTS reviewed_places TEXT"));
}

QString AiScriptReviewStore::approvalPlace(DuckDbManager &manager) {
    return DuckDbManager::normalizePath(manager.projectPath());
}

void AiScriptReviewStore::markFromAnswer(DuckDbManager &manager, const QString &scriptId, const QString &answerSql) {
    ensureSchema(manager);
    // The engine's INSERT OR REPLACE updates only the columns it names: an approval left standing would let
    // the new answer run unreviewed.
    manager.execute(QStringLiteral("INSERT OR REPLACE INTO kto_meta.ai_script_reviews (script_id, answer_sql, "
                                   "approved_project, reviewed_places) VALUES (?, ?, NULL, NULL)"),
                    {scriptId, answerSql});
}

void AiScriptReviewStore::addAnswer(DuckDbManager &manager, const QString &scriptId, const QString &answerSql) {
    const std::optional<QString> pending = pendingAnswer(manager, scriptId);
    markFromAnswer(manager, scriptId, pending ? *pending + QStringLiteral(";\n") + answerSql : answerSql);
}

std::optional<QString> AiScriptReviewStore::pendingAnswer(DuckDbManager &manager, const QString &scriptId) {
    if (!hasMetaTable(manager, QStringLiteral("ai_script_reviews")))
        return std::nullopt;
    // SELECT *: a project made before the approval column has none.
    const ResultRows rows =
        manager.query(QStringLiteral("SELECT * FROM kto_meta.ai_script_reviews WHERE script_id = ?"), {scriptId});
    if (rows.isEmpty() || rows.first().value(QStringLiteral("approved_project")).toString() == approvalPlace(manager))
        return std::nullopt;
    return rows.first().value(QStringLiteral("answer_sql")).toString();
}

std::optional<QString> AiScriptReviewStore::answer(DuckDbManager &manager, const QString &scriptId) {
    if (!hasMetaTable(manager, QStringLiteral("ai_script_reviews")))
        return std::nullopt;
    const ResultRows rows = manager.query(
        QStringLiteral("SELECT answer_sql FROM kto_meta.ai_script_reviews WHERE script_id = ?"), {scriptId});
    if (rows.isEmpty())
        return std::nullopt;
    return rows.first().value(QStringLiteral("answer_sql")).toString();
}

void AiScriptReviewStore::approveHere(DuckDbManager &manager, const QString &scriptId, const QStringList &answerPaths) {
    if (!pendingAnswer(manager, scriptId))
        return;
    ensureSchema(manager);
    manager.execute(QStringLiteral("UPDATE kto_meta.ai_script_reviews SET approved_project = ?, reviewed_places = ? "
                                   "WHERE script_id = ?"),
                    {approvalPlace(manager), reviewedPlacesRecord(answerPaths, projectFolder(manager)), scriptId});
}

void AiScriptReviewStore::withdrawApproval(DuckDbManager &manager, const QString &scriptId) {
    if (!hasMetaTable(manager, QStringLiteral("ai_script_reviews")))
        return;
    manager.execute(QStringLiteral("UPDATE kto_meta.ai_script_reviews SET approved_project = NULL WHERE script_id = ?"),
                    {scriptId});
}

QStringList AiScriptReviewStore::movedReviewedPlaces(DuckDbManager &manager, const QString &table,
                                                     const QString &idColumn, const QString &id, const QString &what) {
    if (!hasMetaTable(manager, table))
        return {};
    // SELECT *: a project made before the column of reviewed places has none.
    const ResultRows rows = manager.query(QStringLiteral("SELECT * FROM kto_meta.") + table +
                                              QStringLiteral(" WHERE ") + idColumn + QStringLiteral(" = ?"),
                                          {id});
    if (rows.isEmpty() || rows.first().value(QStringLiteral("approved_project")).toString() != approvalPlace(manager))
        return {};
    return movedPlaceLines(rows.first().value(QStringLiteral("reviewed_places")).toString(), projectFolder(manager),
                           what);
}

std::optional<QString> AiScriptReviewStore::movedPlacesText(DuckDbManager &manager, const QString &scriptId,
                                                            const QString &scriptName, Told told) {
    const QStringList lines = movedReviewedPlaces(manager, QStringLiteral("ai_script_reviews"),
                                                  QStringLiteral("script_id"), scriptId, QStringLiteral("script"));
    if (lines.isEmpty())
        return std::nullopt;
    return QStringLiteral("SQL script \"") + scriptName +
           QStringLiteral("\" holds SQL from an AI answer whose files are not where they were when it was reviewed, "
                          "and was not run.\n- ") +
           lines.join(QStringLiteral("\n- ")) +
           (told == Told::inWindow ? QStringLiteral("\nRun it again to review it where its paths lead now.")
                                   : QStringLiteral("\nRun it from its editor, where it is reviewed again where its "
                                                    "paths lead now."));
}

std::optional<QString> AiScriptReviewStore::runRefusal(DuckDbManager &manager, const QString &scriptId,
                                                       const QString &scriptName) {
    if (pendingAnswer(manager, scriptId))
        return refusalText(manager, scriptId, scriptName);
    std::optional<QString> moved = movedPlacesText(manager, scriptId, scriptName);
    // Whoever ran it, the next run from the editor reviews it again.
    if (moved)
        withdrawApproval(manager, scriptId);
    return moved;
}

bool AiScriptReviewStore::hasMetaTable(DuckDbManager &manager, const QString &tableName) {
    return manager.hasTable(QStringLiteral("kto_meta"), tableName);
}

QString AiScriptReviewStore::notReviewedText(const QString &scriptName) {
    return QStringLiteral("SQL script \"") + scriptName +
           QStringLiteral("\" holds SQL from an AI answer that has not run yet. Run it once from its editor, where "
                          "the statements that change something are shown for your confirmation.");
}

std::optional<QString> AiScriptReviewStore::approvedElsewhere(DuckDbManager &manager, const QString &table,
                                                              const QString &idColumn, const QString &id) {
    if (!hasMetaTable(manager, table))
        return std::nullopt;
    // SELECT *: a project made before the approval column has none.
    const ResultRows rows = manager.query(QStringLiteral("SELECT * FROM kto_meta.") + table +
                                              QStringLiteral(" WHERE ") + idColumn + QStringLiteral(" = ?"),
                                          {id});
    const QString place =
        rows.isEmpty() ? QString() : rows.first().value(QStringLiteral("approved_project")).toString();
    if (place.isEmpty() || place == approvalPlace(manager))
        return std::nullopt;
    return place;
}

QString AiScriptReviewStore::ranOnlyInText(DuckDbManager &manager, const QString &there) {
    return QStringLiteral("has run only in the project file \"") + there + QStringLiteral("\", not in this one (\"") +
           approvalPlace(manager) + QStringLiteral("\").");
}

QString AiScriptReviewStore::reviewAgainReason(DuckDbManager &manager, const QString &table, const QString &idColumn,
                                               const QString &id) {
    if (const std::optional<QString> there = approvedElsewhere(manager, table, idColumn, id))
        return ranOnlyInText(manager, *there);
    if (!hasMetaTable(manager, table))
        return {};
    // SELECT *: a project made before the review's columns has none. Its places are kept from the approval
    // on, so a review that holds them with no approval had one that was taken back.
    const ResultRows rows = manager.query(QStringLiteral("SELECT * FROM kto_meta.") + table +
                                              QStringLiteral(" WHERE ") + idColumn + QStringLiteral(" = ?"),
                                          {id});
    if (rows.isEmpty() || rows.first().value(QStringLiteral("reviewed_places")).isNull() ||
        !rows.first().value(QStringLiteral("approved_project")).toString().isEmpty())
        return {};
    return QStringLiteral("has run here, but its approval was taken back because its files were not where they were "
                          "when it was reviewed.");
}

QString AiScriptReviewStore::refusalText(DuckDbManager &manager, const QString &scriptId, const QString &scriptName) {
    const QString reason =
        reviewAgainReason(manager, QStringLiteral("ai_script_reviews"), QStringLiteral("script_id"), scriptId);
    if (reason.isEmpty())
        return notReviewedText(scriptName);
    return QStringLiteral("SQL script \"") + scriptName + QStringLiteral("\" holds SQL from an AI answer that ") +
           reason +
           QStringLiteral(" Run it once from its editor here, where the statements that change something are shown "
                          "for your confirmation.");
}

} // namespace kto
