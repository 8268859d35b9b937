#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace kto {

class DuckDbManager;

// A script made from a model's answer keeps the answer's SQL here, and the project file in which the user
// let it run once: the run compares the script with it, so what the model wrote and what the user wrote
// stay apart. The approval holds in that project only: a copy in another project (whose folder sets
// other bounds) is reviewed again. Scripts cannot write kto_meta, so a script cannot approve itself.
class AiScriptReviewStore {
public:
    // Where a refusal of moved paths is told: the window, where the next Run reviews it again, or a run
    // without it (DO SCRIPT, DO FLOW, batch, the Scheduler), which sends the user there.
    enum class Told { inWindow, elsewhere };

    static void ensureSchema(DuckDbManager &manager);
    // The manager must have the project open.
    static void markFromAnswer(DuckDbManager &manager, const QString &scriptId, const QString &answerSql);
    // Another answer's SQL placed into the script (an editor's review block): it joins what waits.
    static void addAnswer(DuckDbManager &manager, const QString &scriptId, const QString &answerSql);
    // The answer's SQL while the script has not yet run in this project; none for a script of the user's
    // own. A project made before the table existed has no such scripts.
    static std::optional<QString> pendingAnswer(DuckDbManager &manager, const QString &scriptId);
    // The answer's SQL whether or not the script has run; none for a script of the user's own.
    static std::optional<QString> answer(DuckDbManager &manager, const QString &scriptId);
    // The user let it run in the open project, having reviewed it with its answer's statements naming
    // `answerPaths` (files and patterns): where each leads now is kept, to be judged again at every run.
    static void approveHere(DuckDbManager &manager, const QString &scriptId, const QStringList &answerPaths = {});
    // Why a script approved here may not run now: a path of its answer leads elsewhere than when it was
    // reviewed (a folder swapped for a link), or a file a pattern of it matches lies outside the project's
    // folder; none when every path holds, and for a script of the user's own or one still to be reviewed.
    static std::optional<QString> movedPlacesText(DuckDbManager &manager, const QString &scriptId,
                                                  const QString &scriptName, Told told = Told::elsewhere);
    // The same lines for a model's script or flow approved in the open project, by its review table and id
    // (`what`: "script", "flow", as the lines name what was reviewed); empty where it is not approved here.
    static QStringList movedReviewedPlaces(DuckDbManager &manager, const QString &table, const QString &idColumn,
                                           const QString &id, const QString &what);
    // The approval taken back: the next run from the editor reviews the script again.
    static void withdrawApproval(DuckDbManager &manager, const QString &scriptId);
    // Why any run refuses the script now: not yet run here (refusalText), or its paths have moved, in which
    // case the approval is withdrawn.
    static std::optional<QString> runRefusal(DuckDbManager &manager, const QString &scriptId,
                                             const QString &scriptName);
    // True when the project holds kto_meta's table of that name (a project made before it has none).
    static bool hasMetaTable(DuckDbManager &manager, const QString &tableName);
    // The open project's file, as approvals name it.
    static QString approvalPlace(DuckDbManager &manager);
    // Why a run without the editor (DO SCRIPT, a batch run) refuses such a script.
    static QString notReviewedText(const QString &scriptName);
    // The same for the script as the open project keeps it: one that has run in another project file only
    // (the project was copied or moved) is told as such.
    static QString refusalText(DuckDbManager &manager, const QString &scriptId, const QString &scriptName);
    // The project file in which a script or flow of a model had its first run, when that is not the open one.
    static std::optional<QString> approvedElsewhere(DuckDbManager &manager, const QString &table,
                                                    const QString &idColumn, const QString &id);
    // "... that has run only in the project file "<there>", not in this one ("<here>")."
    static QString ranOnlyInText(DuckDbManager &manager, const QString &there);
    // The words that take the place of "has not run yet" for a model's script or flow that waits for its
    // review: it ran in another project file only, or it ran here and its approval was taken back since;
    // empty when it has not run at all.
    static QString reviewAgainReason(DuckDbManager &manager, const QString &table, const QString &idColumn,
                                     const QString &id);
};

} // namespace kto
