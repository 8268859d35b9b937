#pragma once

// The stored form of a flow's loop groups: the "groups" value of a flow document.

#include "model/flow/flow_group_config.h"
#include "text/json_fwd.h"

#include <QList>

namespace kto {

// One group object, with defaults for what is missing: name "Loop", members from "memberTaskIds" or
// else "members", the loop from "loop" or else the older top-level keys, mode "none".
FlowGroupConfig flowGroupFromJson(const Json &object);

// A value that is not an array gives no groups; entries that are not objects, have a blank id or no
// members are dropped.
QList<FlowGroupConfig> flowGroupListFromJson(const Json &value);

// The stored object: "id", "name", "memberTaskIds", "clearAppendTables" (only when there are any) and
// "loop" with "mode", the trimmed "driverTable" and "sourceColumn" (only when not blank) and the
// constant "targetVariable".
Json flowGroupToJson(const FlowGroupConfig &group);
// Every group, also one the reader would drop.
Json flowGroupListToJson(const QList<FlowGroupConfig> &groups);

} // namespace kto
