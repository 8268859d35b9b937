#pragma once

#include "alteryx/alteryx_tool_mappings.h"
#include "alteryx/alteryx_yxmd_parser.h"
#include "model/codecs/find_replace_config.h"
#include "text/json.h"

#include <QHash>
#include <functional>

namespace kto::alteryx_mappings {

// Join and Find Replace name their two inputs by task id, known only once every tool has its task: the
// converter places them with a provisional configuration and fills it in after all tasks are made.
using ToolTaskMap = QHash<QString, QString>; // tool id to the id of the task standing for it
// The task the rows of a connection leave from (a tool with several outputs gives each its own task);
// empty when its origin stands for none.
using OriginTask = std::function<QString(const AlteryxConnection &)>;

// The Join pairs its inputs' rows by their position rather than by key fields.
bool joinsByRecordPosition(const std::optional<QString> &config);
// `stop` is set, with the reason, where which mode the tool is in cannot be told.
FindReplaceConfig findReplaceConfigFromXml(const std::optional<QString> &config,
                                           std::optional<QString> *stop = nullptr);
// The key fields of the left and the right side.
std::pair<QStringList, QStringList> joinKeys(const std::optional<QString> &config);
// What a Join gives at its Join output from the fields of its two inputs, as its own Select sets it: the
// fields each side keeps, in its input's order; the names the tool gives those whose name out of the join
// differs; the tool's fields in its order.
struct JoinOutput {
    QStringList left;
    QStringList right;
    QList<FieldRename> renames; // from the name out of the join to the tool's
    QStringList order;          // the tool's names
};
JoinOutput joinOutput(const std::optional<QString> &config, const QStringList &leftFields,
                      const QStringList &rightFields);
QString buildJoinInputData(const QList<AlteryxConnection> &connections, const OriginTask &originTask,
                           const AlteryxToolNode &join, const JoinOutput &output);
// The task standing at the join's Left or Right input (anchor "left" or "right").
QString joinInputTask(const QList<AlteryxConnection> &connections, const OriginTask &originTask,
                      const AlteryxToolNode &join, const QString &anchor);
// The rows of one side that found no match: that side joined LEFT to the other, keeping its own fields and
// the other side's first key, which only a row without a match leaves empty. marker is that key's column.
struct UnmatchedSideJoin {
    QString inputData;
    QString marker;
};
UnmatchedSideJoin unmatchedSideJoin(const QString &sideTask, const QString &otherTask, const QStringList &sideKeys,
                                    const QStringList &otherKeys, const QStringList &sideFields);
QString buildFindReplaceInputData(const QList<AlteryxConnection> &connections, const OriginTask &originTask,
                                  const AlteryxToolNode &findReplace);
// Move the primary (find) input's connection before the secondary (replace) one into each such task.
void orderJoinConnectionsLeftBeforeRight(const Json &tasks, Json &flowConnections);
void orderFindReplaceConnectionsFBeforeR(const Json &tasks, Json &flowConnections);

} // namespace kto::alteryx_mappings
