#include "builder/live_data_follow.h"

#include "builder/builder_flow.h"
#include "viewer/live_data_view_rules.h"

#include <algorithm>
#include <deque>

namespace kto {

std::optional<QString> lastLiveDataFollowCandidate(const BuilderFlow &flow) {
    for (auto it = flow.tasks.crbegin(); it != flow.tasks.crend(); ++it)
        if (!isLiveDataFileExportTaskType(it->type))
            return it->id;
    return std::nullopt;
}

bool taskIsLiveDataFollowLeaf(const BuilderFlow &flow, const QString &taskId) {
    return std::none_of(flow.connections.cbegin(), flow.connections.cend(),
                        [&](const TaskConnection &c) { return c.sourceTaskId == taskId; });
}

std::optional<QString> liveDataUpstreamFallbackForDeletedPreview(const BuilderFlow &flow, const QString &previewedId,
                                                                 const QSet<QString> &deletedIds) {
    const RaruzazizTask *previewed = flow.task(previewedId);
    if (!previewed)
        return std::nullopt;
    std::deque<QString> queue;
    QSet<QString> seen;
    const auto enqueueInputsOf = [&](const RaruzazizTask &task) {
        for (const QString &id : task.inputConnections)
            if (!seen.contains(id)) {
                seen.insert(id);
                queue.push_back(id);
            }
        for (const TaskConnection &c : flow.connections)
            if (c.targetTaskId == task.id && !seen.contains(c.sourceTaskId)) {
                seen.insert(c.sourceTaskId);
                queue.push_back(c.sourceTaskId);
            }
    };
    seen.insert(previewedId);
    enqueueInputsOf(*previewed);
    while (!queue.empty()) {
        const QString id = queue.front();
        queue.pop_front();
        const RaruzazizTask *task = flow.task(id);
        if (!deletedIds.contains(id)) {
            if (task && !isLiveDataFileExportTaskType(task->type))
                return id;
            continue; // a file export is passed over, its own inputs not followed
        }
        if (task)
            enqueueInputsOf(*task);
    }
    return std::nullopt;
}

} // namespace kto
