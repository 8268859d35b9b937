#pragma once

#include "model/task/raruzaziz_task.h"
#include "text/json.h"

#include <QList>
#include <QString>
#include <cstddef>

namespace kto {

// The undo history's capture, by value, of the canvas tasks, connections and loop groups at one moment. It never
// refers to live tasks; icons, colours, run state, per-source fields and variables are not captured.
class Snapshot {
public:
    Snapshot() = default;
    Snapshot(QList<Json> tasks, QList<Json> connectors, Json groups = Json::array());

    // `groups` is the flow's loop groups in their stored form, so undo brings a removed group back too.
    static Snapshot fromAppState(const QList<RaruzazizTask> &tasks, const QList<TaskConnection> &connections,
                                 const Json &groups = Json::array());

    const QList<Json> &tasks() const { return tasks_; }
    const QList<Json> &connectors() const { return connectors_; }
    const Json &groups() const { return groups_; }

    Json toJson() const;
    QString toString() const;

    // Equal by content at every depth; the order of tasks and connectors matters, the order of keys
    // within a map does not.
    bool operator==(const Snapshot &other) const;
    // Consistent with ==, and independent of the order of the maps and of their keys.
    std::size_t hashCode() const;

    static Json fieldToJson(const AclField &field);

private:
    QList<Json> tasks_;
    QList<Json> connectors_;
    Json groups_ = Json::array();
};

} // namespace kto
