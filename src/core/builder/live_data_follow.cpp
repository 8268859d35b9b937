#include "builder/live_data_follow.h"

#include "builder/builder_flow.h"
#include "viewer/live_data_view_rules.h"
#include "viewer/task_data_viewer_handler.h"
#include "visualization/visualization_record.h"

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

namespace {

std::optional<QString> trimmedOrNone(const QString &text) {
    const QString trimmed = text.trimmed();
    return trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
}

const QStringList kTasksNamedAfterThemselves = {
    "Import Data",      "Sort Data",      "Extract Data", "Join Table",     "Find and Replace",
    "Summarize",        "Duplicates",     "Count",        "Total",          "Statistics",
    "Benford Analysis", "Cleanse Fields", "Python",       "Running Totals", "Append",
    "Flatten File",     "Sample",         "Unpivot",      "Unique",         "Text to Columns",
    "Crosstab",         "Cross Tab",      "Sequence",     "Set Variable",   "Macro"};

} // namespace

std::optional<QString> detectOutputTableName(const RaruzazizTask &task) {
    if (auto own = trimmedOrNone(task.outputTableName))
        return own;
    if (task.type == QLatin1String("Open Table") || task.type == QLatin1String("Define Field"))
        return trimmedOrNone(task.inputData);
    if (kTasksNamedAfterThemselves.contains(task.type))
        return task.name;
    if (task.type == QLatin1String("Export Data") || task.type == QLatin1String("Export to Excel") ||
        task.type == QLatin1String("Export to Delimited")) {
        const QString file = task.exportFilename.trimmed();
        if (file.isEmpty())
            return task.name;
        const qsizetype dot = file.lastIndexOf(QLatin1Char('.'));
        return dot < 0 ? file : file.left(dot);
    }
    return std::nullopt;
}

std::optional<QString> resolveVisualizationLiveSourceTable(const BuilderFlow &flow, AppMode mode,
                                                           const RaruzazizTask &task) {
    if (!task.inputConnections.isEmpty())
        if (const RaruzazizTask *source = flow.task(task.inputConnections.first())) {
            if (const auto resolved =
                    TaskDataViewerHandler::resolveOutputTableName(mode, *source, detectOutputTableName))
                if (auto trimmed = trimmedOrNone(*resolved))
                    return trimmed;
            if (auto own = trimmedOrNone(source->outputTableName))
                return own;
            if (source->type == QLatin1String("Open Table"))
                if (auto table = trimmedOrNone(source->inputData))
                    return table;
        }
    if (const auto parsed = VisualizationFlowTaskConfig::tryParse(task.inputData))
        return trimmedOrNone(parsed->config.sourceTable);
    return std::nullopt;
}

} // namespace kto
