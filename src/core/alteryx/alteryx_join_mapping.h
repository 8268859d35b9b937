#pragma once

#include "alteryx/alteryx_yxmd_parser.h"
#include "model/codecs/find_replace_config.h"
#include "text/json.h"

#include <QHash>

namespace kto::alteryx_mappings {

// Join and Find Replace name their two inputs by task id, known only once every tool has its task: the
// converter places them with a provisional configuration and fills it in after all tasks are made.
using ToolTaskMap = QHash<QString, QString>; // tool id to the id of the task standing for it

// The Join pairs its inputs' rows by their position rather than by key fields.
bool joinsByRecordPosition(const std::optional<QString> &config);
FindReplaceConfig findReplaceConfigFromXml(const std::optional<QString> &config);
QString buildJoinInputData(const QList<AlteryxConnection> &connections, const ToolTaskMap &taskOfTool,
                           const Json &tasks, const AlteryxToolNode &join, const Json &flowConnections);
QString buildFindReplaceInputData(const QList<AlteryxConnection> &connections, const ToolTaskMap &taskOfTool,
                                  const AlteryxToolNode &findReplace);
// Move the primary (find) input's connection before the secondary (replace) one into each such task.
void orderJoinConnectionsLeftBeforeRight(const Json &tasks, Json &flowConnections);
void orderFindReplaceConnectionsFBeforeR(const Json &tasks, Json &flowConnections);

} // namespace kto::alteryx_mappings
