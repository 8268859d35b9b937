#pragma once

#include "project/objects/ai_script_review_store.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <optional>

namespace kto {

class DuckDbManager;

// A flow proposed by a model keeps the configurations its tasks came with, and the project file in which
// the user let it run once from the builder: that run shows what its tasks do outside the project and
// refuses those of the answer that reach outside the project's folder; runs without the builder (DO FLOW,
// batch and scheduled runs) refuse the flow until then. As for scripts, the approval holds in that
// project only. Scripts cannot write kto_meta, so no run approves a flow.
class AiFlowReviewStore {
public:
    // A task's texts as the answer proposed them: its configuration, its filter and its import wizard's
    // configurations (one text). A record from before filters or imports were kept holds none, and then
    // any such text counts as the answer's.
    struct ProposedTask {
        QString inputData;
        std::optional<QString> filter;
        std::optional<QString> imports;
        // Only its formula came from the model (the Define Field assist), in a flow of the user's.
        bool formulaOnly = false;
        bool operator==(const ProposedTask &) const = default;
        // Whether a task with these texts still stands as the answer proposed it; once the user has
        // changed one it is theirs.
        bool isUnchanged(const QString &currentInputData, const QString &currentFilter,
                         const QString &currentImports) const {
            return inputData == currentInputData && (!filter || *filter == currentFilter) &&
                   (!imports || *imports == currentImports);
        }
    };
    using ProposedTasks = QHash<QString, ProposedTask>; // by task id

    // The manager must have the project open.
    static void markFromAnswer(DuckDbManager &manager, const QString &flowId, const ProposedTasks &tasks);
    // The same from the stored form, as a copy of the flow into another project carries it.
    static void markFromAnswerText(DuckDbManager &manager, const QString &flowId, const QString &answerTasks);
    // A copy of a flow in the same project (Save As, Duplicate, a flow stored again under a new id) is the
    // model's as its original is, and waits for its first run, also when the original has had its own.
    static void carryAnswer(DuckDbManager &manager, const QString &fromFlowId, const QString &toFlowId);
    // None for a flow of the user's own, or one that has had its first run in this project.
    static std::optional<ProposedTasks> pendingAnswer(DuckDbManager &manager, const QString &flowId);
    // The answer's tasks whether or not the flow has run; none for a flow of the user's own.
    static std::optional<ProposedTasks> answer(DuckDbManager &manager, const QString &flowId);
    // The user let it run in the open project, its answer's tasks naming `answerPaths` (files, folders and
    // patterns): where each leads now is kept, to be judged again at every run.
    static void approveHere(DuckDbManager &manager, const QString &flowId, const QStringList &answerPaths = {});
    // The approval taken back: the next run from the builder reviews the flow again.
    static void withdrawApproval(DuckDbManager &manager, const QString &flowId);
    // Why a flow approved here may not run now: a path of its answer leads elsewhere than when it was
    // reviewed, or lies outside the project's folder now; none when every path holds.
    using Told = AiScriptReviewStore::Told;
    static std::optional<QString> movedPlacesText(DuckDbManager &manager, const QString &flowId,
                                                  const QString &flowName, Told told = Told::elsewhere);
    // Why any run refuses the flow now: not yet run here (refusalText), or its paths have moved, in which
    // case the approval is withdrawn.
    static std::optional<QString> runRefusal(DuckDbManager &manager, const QString &flowId, const QString &flowName,
                                             Told told = Told::elsewhere);
    // What of the flow the model made, as the texts about it say: "was proposed by the AI assistant", or for a
    // flow of the user's whose formulas alone came from the assist, "holds a formula proposed by the AI
    // assistant".
    static QString modelPartText(const ProposedTasks &tasks);
    static QString modelPartText(DuckDbManager &manager, const QString &flowId);
    // Why a run without the builder refuses such a flow (`modelPart` as modelPartText says it).
    static QString notReviewedText(const QString &flowName, const QString &modelPart = proposedText());
    static QString proposedText() { return QStringLiteral("was proposed by the AI assistant"); }
    // The same for the flow as the open project keeps it: one that has run in another project file only
    // (the project was copied or moved) is told as such.
    static QString refusalText(DuckDbManager &manager, const QString &flowId, const QString &flowName);
};

} // namespace kto
