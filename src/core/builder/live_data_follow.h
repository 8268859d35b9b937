#pragma once

#include <QSet>
#include <QString>
#include <optional>

// Which task the live data pane follows on the open flow.
namespace kto {

class BuilderFlow;

// The last task on the canvas that is not a file export.
std::optional<QString> lastLiveDataFollowCandidate(const BuilderFlow &flow);
// No connection leaves the task.
bool taskIsLiveDataFollowLeaf(const BuilderFlow &flow, const QString &taskId);
// The nearest surviving upstream task of a previewed task about to be deleted (file exports passed over).
std::optional<QString> liveDataUpstreamFallbackForDeletedPreview(const BuilderFlow &flow, const QString &previewedId,
                                                                 const QSet<QString> &deletedIds);

} // namespace kto
