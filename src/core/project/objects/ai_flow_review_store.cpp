#include "project/objects/ai_flow_review_store.h"

#include "project/duckdb_manager.h"
#include "project/objects/ai_script_review_store.h"
#include "project/objects/reviewed_places.h"
#include "text/json.h"

#include <QFileInfo>
#include <algorithm>

namespace kto {

namespace {

void ensureSchema(DuckDbManager &manager) {
    manager.execute(QStringLiteral("CREATE TABLE IF NOT EXISTS kto_meta.ai_flow_reviews (flow_id TEXT PRIMARY KEY, "
                                   "answer_tasks TEXT NOT NULL, approved_project TEXT, "
                                   "created_at TIMESTAMP NOT NULL DEFAULT now())"));
    manager.execute(
        QStringLiteral("ALTER TABLE kto_meta.ai_flow_reviews ADD COLUMN IF NOT EXISTS reviewed_places TEXT"));
}

// A task of the stored record: its texts, or (as records kept before filters were) its configuration alone.
AiFlowReviewStore::ProposedTask proposedTask(const Json &stored) {
    if (stored.is_string())
        return {QString::fromStdString(stored.get<std::string>()), std::nullopt};
    if (!stored.is_object())
        return {};
    const auto text = [&stored](const char *key) {
        const auto it = stored.find(key);
        return it != stored.end() && it->is_string() ? std::optional<QString>(QString::fromStdString(*it))
                                                     : std::nullopt;
    };
    return {jsonString(stored, "inputData"), text("filter"), text("imports"),
            text("from").value_or(QString()) == QLatin1String("formula")};
}

// The stored form of a flow's answer, whether or not it has run; none for a flow of the user's own.
std::optional<QString> answerText(DuckDbManager &manager, const QString &flowId) {
    if (!AiScriptReviewStore::hasMetaTable(manager, QStringLiteral("ai_flow_reviews")))
        return std::nullopt;
    const ResultRows rows =
        manager.query(QStringLiteral("SELECT answer_tasks FROM kto_meta.ai_flow_reviews WHERE flow_id = ?"), {flowId});
    if (rows.isEmpty())
        return std::nullopt;
    return rows.first().value(QStringLiteral("answer_tasks")).toString();
}

// The stored form of a flow's answer while it waits for its first run in the open project.
std::optional<QString> pendingAnswerText(DuckDbManager &manager, const QString &flowId) {
    if (!AiScriptReviewStore::hasMetaTable(manager, QStringLiteral("ai_flow_reviews")))
        return std::nullopt;
    const ResultRows rows = manager.query(
        QStringLiteral("SELECT answer_tasks, approved_project FROM kto_meta.ai_flow_reviews WHERE flow_id = ?"),
        {flowId});
    if (rows.isEmpty() || rows.first().value(QStringLiteral("approved_project")).toString() ==
                              AiScriptReviewStore::approvalPlace(manager))
        return std::nullopt;
    return rows.first().value(QStringLiteral("answer_tasks")).toString();
}

} // namespace

void AiFlowReviewStore::markFromAnswer(DuckDbManager &manager, const QString &flowId, const ProposedTasks &tasks) {
    Json document = Json::object();
    for (auto it = tasks.cbegin(); it != tasks.cend(); ++it) {
        Json task{{"inputData", toStd(it->inputData)}};
        if (it->filter)
            task["filter"] = toStd(*it->filter);
        if (it->imports)
            task["imports"] = toStd(*it->imports);
        if (it->formulaOnly)
            task["from"] = "formula";
        document[toStd(it.key())] = std::move(task);
    }
    markFromAnswerText(manager, flowId, QString::fromStdString(document.dump()));
}

void AiFlowReviewStore::markFromAnswerText(DuckDbManager &manager, const QString &flowId, const QString &answerTasks) {
    ensureSchema(manager);
    // The engine's INSERT OR REPLACE updates only the columns it names: an approval left standing would let
    // the tasks added run unreviewed.
    manager.execute(QStringLiteral("INSERT OR REPLACE INTO kto_meta.ai_flow_reviews (flow_id, answer_tasks, "
                                   "approved_project, reviewed_places) VALUES (?, ?, NULL, NULL)"),
                    {flowId, answerTasks});
}

namespace {

AiFlowReviewStore::ProposedTasks tasksOf(const QString &text) {
    AiFlowReviewStore::ProposedTasks tasks;
    const Json document = parseJson(text);
    if (document.is_object())
        for (const auto &[id, config] : document.items())
            tasks.insert(QString::fromStdString(id), proposedTask(config));
    return tasks;
}

} // namespace

std::optional<AiFlowReviewStore::ProposedTasks> AiFlowReviewStore::pendingAnswer(DuckDbManager &manager,
                                                                                 const QString &flowId) {
    const std::optional<QString> text = pendingAnswerText(manager, flowId);
    if (!text)
        return std::nullopt;
    return tasksOf(*text);
}

std::optional<AiFlowReviewStore::ProposedTasks> AiFlowReviewStore::answer(DuckDbManager &manager,
                                                                          const QString &flowId) {
    const std::optional<QString> text = answerText(manager, flowId);
    if (!text)
        return std::nullopt;
    return tasksOf(*text);
}

void AiFlowReviewStore::carryAnswer(DuckDbManager &manager, const QString &fromFlowId, const QString &toFlowId) {
    if (const std::optional<QString> text = answerText(manager, fromFlowId))
        markFromAnswerText(manager, toFlowId, *text);
}

void AiFlowReviewStore::approveHere(DuckDbManager &manager, const QString &flowId, const QStringList &answerPaths) {
    if (!pendingAnswer(manager, flowId))
        return;
    ensureSchema(manager); // a review kept before its places were has no column for them
    manager.execute(QStringLiteral("UPDATE kto_meta.ai_flow_reviews SET approved_project = ?, reviewed_places = ? "
                                   "WHERE flow_id = ?"),
                    {AiScriptReviewStore::approvalPlace(manager),
                     reviewedPlacesRecord(answerPaths, QFileInfo(manager.projectPath()).absolutePath()), flowId});
}

void AiFlowReviewStore::withdrawApproval(DuckDbManager &manager, const QString &flowId) {
    if (AiScriptReviewStore::hasMetaTable(manager, QStringLiteral("ai_flow_reviews")))
        manager.execute(QStringLiteral("UPDATE kto_meta.ai_flow_reviews SET approved_project = NULL WHERE flow_id = ?"),
                        {flowId});
}

std::optional<QString> AiFlowReviewStore::movedPlacesText(DuckDbManager &manager, const QString &flowId,
                                                          const QString &flowName, Told told) {
    const QStringList lines = AiScriptReviewStore::movedReviewedPlaces(
        manager, QStringLiteral("ai_flow_reviews"), QStringLiteral("flow_id"), flowId, QStringLiteral("flow"));
    if (lines.isEmpty())
        return std::nullopt;
    return QStringLiteral("Flow \"") + flowName + QStringLiteral("\" ") + modelPartText(manager, flowId) +
           QStringLiteral(", its files are not where they were when it was reviewed, and it was not run.\n- ") +
           lines.join(QStringLiteral("\n- ")) +
           (told == Told::inWindow
                ? QStringLiteral("\nRun it again to review it where its paths lead now.")
                : QStringLiteral("\nRun it from the builder, where it is reviewed again where its paths lead now."));
}

std::optional<QString> AiFlowReviewStore::runRefusal(DuckDbManager &manager, const QString &flowId,
                                                     const QString &flowName, Told told) {
    if (pendingAnswer(manager, flowId))
        return refusalText(manager, flowId, flowName);
    std::optional<QString> moved = movedPlacesText(manager, flowId, flowName, told);
    // Whoever ran it, the next run from the builder reviews it again.
    if (moved)
        withdrawApproval(manager, flowId);
    return moved;
}

QString AiFlowReviewStore::modelPartText(const ProposedTasks &tasks) {
    const bool formulasOnly =
        !tasks.isEmpty() &&
        std::all_of(tasks.cbegin(), tasks.cend(), [](const ProposedTask &task) { return task.formulaOnly; });
    return formulasOnly ? QStringLiteral("holds a formula proposed by the AI assistant") : proposedText();
}

QString AiFlowReviewStore::modelPartText(DuckDbManager &manager, const QString &flowId) {
    return modelPartText(answer(manager, flowId).value_or(ProposedTasks()));
}

QString AiFlowReviewStore::notReviewedText(const QString &flowName, const QString &modelPart) {
    return QStringLiteral("Flow \"") + flowName + QStringLiteral("\" ") + modelPart +
           QStringLiteral(" and has not run yet. Run it once from the builder, where its tasks that act outside the "
                          "project are shown for your confirmation.");
}

QString AiFlowReviewStore::refusalText(DuckDbManager &manager, const QString &flowId, const QString &flowName) {
    const QString reason = AiScriptReviewStore::reviewAgainReason(manager, QStringLiteral("ai_flow_reviews"),
                                                                  QStringLiteral("flow_id"), flowId);
    const QString modelPart = modelPartText(manager, flowId);
    if (reason.isEmpty())
        return notReviewedText(flowName, modelPart);
    return QStringLiteral("Flow \"") + flowName + QStringLiteral("\" ") + modelPart + QStringLiteral(" and ") + reason +
           QStringLiteral(" Run it once from the builder here, where its tasks that act outside the project are shown "
                          "for your confirmation.");
}

} // namespace kto
