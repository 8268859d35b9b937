#pragma once

#include "text/json.h"

#include <QList>
#include <QString>

namespace kto {

// Reads a flow file into its raw document; turning the maps into tasks is the flow loader's work.
class WorkflowLoader {
public:
    // The decoded JSON object of the file. Throws std::runtime_error with "Error loading workflow from "
    // + path + ": " + the cause when the file is missing or unreadable, or is no JSON object.
    static Json loadWorkflowFromFile(const QString &path);
    // The entries of `tasks` / `connections`; none when the key is absent. Throws std::runtime_error
    // when the key holds anything but an array of objects.
    static QList<Json> loadTasksFromWorkflowData(const Json &document);
    static QList<Json> loadConnectionsFromWorkflowData(const Json &document);
};

} // namespace kto
