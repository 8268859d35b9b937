#pragma once

#include <QHash>
#include <QString>
#include <optional>

namespace kto {

class DuckDbManager;

// A flow proposed by a model keeps the configurations its tasks came with until the user has let it run
// once from the builder: that run shows what its tasks do outside the project and refuses those of the
// answer that reach outside the project's folder; runs without the builder (DO FLOW, batch and
// scheduled runs) refuse the flow until then. Scripts cannot write kto_meta, so no run clears it.
class AiFlowReviewStore {
public:
    // The task configurations (task id to its configuration text) as the answer proposed them.
    using ProposedTasks = QHash<QString, QString>;

    // The manager must have the project open.
    static void markFromAnswer(DuckDbManager &manager, const QString &flowId, const ProposedTasks &tasks);
    // None for a flow of the user's own, or one that has had its first run.
    static std::optional<ProposedTasks> pendingAnswer(DuckDbManager &manager, const QString &flowId);
    static void clear(DuckDbManager &manager, const QString &flowId);
    // Why a run without the builder refuses such a flow.
    static QString notReviewedText(const QString &flowName);
};

} // namespace kto
