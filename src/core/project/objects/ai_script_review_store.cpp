#include "project/objects/ai_script_review_store.h"

#include "project/duckdb_manager.h"
#include "project/project_folder_place.h"
#include "text/json.h"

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
                                   "approved_project) VALUES (?, ?, NULL)"),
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

void AiScriptReviewStore::approveHere(DuckDbManager &manager, const QString &scriptId, const QStringList &answerPaths) {
    if (!pendingAnswer(manager, scriptId))
        return;
    ensureSchema(manager);
    const QString folder = projectFolder(manager);
    Json places = Json::array();
    for (const QString &path : answerPaths) {
        Json place{{"path", toStd(path)}};
        if (isFileNamePattern(path)) {
            Json matches = Json::object();
            for (const QString &match : fileNamePatternMatches(path, folder))
                matches[toStd(match)] = toStd(placeDestination(match, folder).value_or(QString()));
            place["matches"] = std::move(matches);
        } else {
            place["leadsTo"] = toStd(placeDestination(path, folder).value_or(QString()));
        }
        places.push_back(std::move(place));
    }
    manager.execute(QStringLiteral("UPDATE kto_meta.ai_script_reviews SET approved_project = ?, reviewed_places = ? "
                                   "WHERE script_id = ?"),
                    {approvalPlace(manager), QString::fromStdString(places.dump()), scriptId});
}

void AiScriptReviewStore::withdrawApproval(DuckDbManager &manager, const QString &scriptId) {
    if (!hasMetaTable(manager, QStringLiteral("ai_script_reviews")))
        return;
    manager.execute(QStringLiteral("UPDATE kto_meta.ai_script_reviews SET approved_project = NULL WHERE script_id = ?"),
                    {scriptId});
}

std::optional<QString> AiScriptReviewStore::movedPlacesText(DuckDbManager &manager, const QString &scriptId,
                                                            const QString &scriptName) {
    if (!hasMetaTable(manager, QStringLiteral("ai_script_reviews")))
        return std::nullopt;
    // SELECT *: a project made before the column of reviewed places has none.
    const ResultRows rows =
        manager.query(QStringLiteral("SELECT * FROM kto_meta.ai_script_reviews WHERE script_id = ?"), {scriptId});
    if (rows.isEmpty() || rows.first().value(QStringLiteral("approved_project")).toString() != approvalPlace(manager))
        return std::nullopt;
    const Json places = parseJson(rows.first().value(QStringLiteral("reviewed_places")).toString());
    if (!places.is_array())
        return std::nullopt;
    const QString folder = projectFolder(manager);
    const auto shown = [](const QString &destination) {
        return destination.isEmpty() ? QStringLiteral("nowhere that can be told")
                                     : QLatin1Char('"') + destination + QLatin1Char('"');
    };
    QStringList lines;
    const auto judge = [&](const QString &path, const QString &then) {
        const QString now = placeDestination(path, folder).value_or(QString());
        if (now != then)
            lines << QStringLiteral("\"") + path + QStringLiteral("\" led to ") + shown(then) +
                         QStringLiteral(" when the script was reviewed, and now leads to ") + shown(now) +
                         projectPlaceProblem(path, folder).value_or(QStringLiteral("."));
        return now == then;
    };
    for (const Json &place : places) {
        const QString path = jsonString(place, "path");
        if (path.isEmpty())
            continue;
        if (const auto matches = place.find("matches"); matches != place.end() && matches->is_object()) {
            bool held = true;
            for (const auto &[match, then] : matches->items())
                held =
                    judge(QString::fromStdString(match), then.is_string() ? QString::fromStdString(then) : QString()) &&
                    held;
            // Files it matches now that it did not then are judged as the review judged them.
            if (const std::optional<QString> problem = projectReadProblem(path, folder); held && problem)
                lines << QLatin1Char('"') + path + QLatin1Char('"') + *problem;
        } else if (judge(path, jsonString(place, "leadsTo"))) {
            if (const std::optional<QString> problem = projectPlaceProblem(path, folder))
                lines << QLatin1Char('"') + path + QLatin1Char('"') + *problem;
        }
    }
    if (lines.isEmpty())
        return std::nullopt;
    return QStringLiteral("SQL script \"") + scriptName +
           QStringLiteral("\" holds SQL from an AI answer whose files are not where they were when it was reviewed, "
                          "and was not run.\n- ") +
           lines.join(QStringLiteral("\n- ")) +
           QStringLiteral("\nRun it from its editor, where it is reviewed again where its paths lead now.");
}

std::optional<QString> AiScriptReviewStore::runRefusal(DuckDbManager &manager, const QString &scriptId,
                                                       const QString &scriptName) {
    if (pendingAnswer(manager, scriptId))
        return refusalText(manager, scriptId, scriptName);
    return movedPlacesText(manager, scriptId, scriptName);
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

QString AiScriptReviewStore::refusalText(DuckDbManager &manager, const QString &scriptId, const QString &scriptName) {
    const std::optional<QString> there =
        approvedElsewhere(manager, QStringLiteral("ai_script_reviews"), QStringLiteral("script_id"), scriptId);
    if (!there)
        return notReviewedText(scriptName);
    return QStringLiteral("SQL script \"") + scriptName + QStringLiteral("\" holds SQL from an AI answer that ") +
           ranOnlyInText(manager, *there) +
           QStringLiteral(" Run it once from its editor here, where the statements that change something are shown "
                          "for your confirmation.");
}

} // namespace kto
