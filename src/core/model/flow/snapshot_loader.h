#pragma once

#include "model/task/raruzaziz_task.h"
#include "text/json.h"

#include <QList>
#include <functional>

namespace kto {

// Rebuilds the builder page's tasks and connections from an undo snapshot's maps.
class SnapshotLoader {
public:
    using AddConnection = std::function<void(const TaskConnection &)>;
    using AddTask = std::function<void(const RaruzazizTask &)>;
    using Clear = std::function<void()>;
    using StateUpdate = std::function<void(const std::function<void()> &)>;

    // All inside one state update: clears the tasks (and selection), then the connections, adds every
    // task, then every connection. Throws std::runtime_error on a task map without a text id or name, a
    // connector without text ends, or a colour without an integer value; what was added before stays.
    static void loadFromSnapshot(const QList<Json> &connectorMaps, const AddConnection &addConnection,
                                 const AddTask &addTask, const Clear &clearConnections, const Clear &clearTasks,
                                 const StateUpdate &runStateUpdate, const QList<Json> &taskMaps);

    // The one reader of task maps. A snapshot map is read leniently and carries the connection id lists,
    // input field lists and statuses; a flow document entry (flowDocument) carries none of these and is
    // read strictly: text id, name and type, a position with numeric x and y, texts or null elsewhere,
    // and the short field form (flow_field_list.h). Both forms migrate older export tasks and normalise
    // task type aliases. Throws std::runtime_error or std::invalid_argument on an unreadable map.
    enum class MapForm { snapshot, flowDocument };
    static RaruzazizTask taskFromMap(const Json &map, MapForm form = MapForm::snapshot);
    // "Cross Tab" and "Do Script" become the display names "Crosstab" and "Do SCRIPT".
    static QString canonicalTaskType(const QString &type);
    static TaskConnection connectionFromMap(const Json &map);
};

} // namespace kto
