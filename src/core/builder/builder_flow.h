#pragma once

#include "model/flow/live_data_view_settings.h"
#include "model/task/raruzaziz_task.h"
#include "model/flow/flow_group_config.h"
#include "text/json.h"

#include <QList>
#include <QSet>
#include <QString>
#include <optional>

namespace kto {

// The flow open on the builder page: its tasks by id, connections, loop groups, live data view settings,
// task counter, stored identity and saved flag. Plain data with the few operations that keep it
// consistent; the controller decides when they run (and pushes undo snapshots, marks edits unsaved).
class BuilderFlow {
public:
    QList<RaruzazizTask> tasks; // canvas order
    QList<TaskConnection> connections;
    Json groups = Json::array(); // the loop groups in their stored form, written back as they are
    LiveDataViewSettings liveDataView;
    std::optional<QString> liveDataFollowTaskId;
    qint64 taskCounter = 1;
    std::optional<QString> flowId; // the kto_meta.flows row, once stored
    std::optional<QString> flowName;
    std::optional<QString> workflowPath; // a flow file, or the ACL project after an ACL save
    bool saved = true;

    RaruzazizTask *task(const QString &id);
    const RaruzazizTask *task(const QString &id) const;
    QList<FlowGroupConfig> groupConfigs() const;

    // Empties tasks and connections and sets the counter to 1; groups and identity stay.
    void clearCanvas();

    // "Task" and the counter padded to three digits, the counter first raised past the highest such
    // number on the canvas; the counter then moves on by one.
    QString takeNextTaskName();

    enum class ConnectRefusal { none, unknownTask, selfConnection, alreadyConnected, reverseExists, cycle, typeRule };
    ConnectRefusal connectionRefusal(const QString &sourceId, const QString &targetId) const;
    // Adds the connection and mirrors it on both ends (the target's input order is the connection order).
    // Refused connections change nothing.
    ConnectRefusal connect(const QString &sourceId, const QString &targetId);

    // Depth first along connections; visited tasks answer false, so a cycle never loops.
    bool hasPathToTask(const QString &fromId, const QString &targetId) const;

    // The task and every task downstream of it (each once, the start first).
    QStringList taskAndDownstreamIds(const QString &taskId) const;

    // The tasks that may run (not disabled, not behind a disabled task).
    QSet<QString> runnableTaskIds() const;
};

} // namespace kto
