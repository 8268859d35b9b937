#pragma once

#include "model/settings/app_mode.h"

#include <QSet>
#include <QString>
#include <optional>

// Which task the live data pane follows on the open flow.
namespace kto {

class BuilderFlow;
class RaruzazizTask;

// The last task on the canvas that is not a file export.
std::optional<QString> lastLiveDataFollowCandidate(const BuilderFlow &flow);
// No connection leaves the task.
bool taskIsLiveDataFollowLeaf(const BuilderFlow &flow, const QString &taskId);
// The nearest surviving upstream task of a previewed task about to be deleted (file exports passed over).
std::optional<QString> liveDataUpstreamFallbackForDeletedPreview(const BuilderFlow &flow, const QString &previewedId,
                                                                 const QSet<QString> &deletedIds);

// The table a task writes, by its own output table name or else by the rule of its type; none for a
// type without a table.
std::optional<QString> detectOutputTableName(const RaruzazizTask &task);
// The table a Visualization task's preview reads: its first input's output table, or else the source
// stored in its configuration.
std::optional<QString> resolveVisualizationLiveSourceTable(const BuilderFlow &flow, AppMode mode,
                                                           const RaruzazizTask &task);

} // namespace kto
