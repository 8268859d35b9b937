#include "alteryx/alteryx_join_mapping.h"

#include "alteryx/alteryx_config_reader.h"
#include "alteryx/alteryx_field_sanitize.h"
#include "model/codecs/join_table_config.h"
#include "propagation/output_field_names.h"

#include <QSet>

namespace kto::alteryx_mappings {

namespace {

namespace cfg = alteryx_config;

QString sanitized(const std::optional<QString> &text) {
    return AlteryxFieldSanitize::fieldName(text.value_or(QString()).trimmed());
}

QStringList joinInfoFields(const std::optional<QString> &config, const QString &side) {
    const auto block = cfg::firstGroup(
        config, QStringLiteral("<JoinInfo\\s+connection=\"%1\"[^>]*>([\\s\\S]*?)</JoinInfo>").arg(side));
    QStringList fields;
    if (block)
        for (const QString &field : cfg::firstGroups(*block, QStringLiteral("<Field\\s+field=\"([^\"]+)\"")))
            fields.append(AlteryxFieldSanitize::fieldName(field));
    return fields;
}

struct JoinSelection {
    bool leftSeen = false;
    bool rightSeen = false;
    QStringList left;
    QStringList right;
};

JoinSelection joinSelectedFields(const std::optional<QString> &config) {
    JoinSelection selection;
    cfg::noteRead(QStringLiteral("SelectField"), QStringLiteral("selected"));
    for (const QRegularExpressionMatch &match :
         cfg::matchesOf(config, QStringLiteral("<SelectField\\s+([^>]+?)\\s*/>"))) {
        const QString attributes = match.captured(1);
        const auto field = cfg::firstGroup(attributes, QStringLiteral("field=\"([^\"]+)\""));
        if (!field || *field == QStringLiteral("*Unknown"))
            continue;
        QString name = cfg::firstGroup(attributes, QStringLiteral("rename=\"([^\"]+)\"")).value_or(*field);
        const QString input =
            cfg::firstGroup(attributes, QStringLiteral("input=\"([^\"]+)\"")).value_or(QString()).toLower();
        const bool selected = attributes.contains(QStringLiteral("selected=\"True\""), Qt::CaseInsensitive);
        const bool right = name.startsWith(QStringLiteral("Right_")) || input.startsWith(QStringLiteral("right"));
        if (right) {
            selection.rightSeen = true;
            if (name.startsWith(QStringLiteral("Right_")))
                name = name.mid(6);
            if (selected)
                selection.right.append(AlteryxFieldSanitize::fieldName(name));
        } else {
            selection.leftSeen = true;
            if (name.startsWith(QStringLiteral("Left_")))
                name = name.mid(5);
            if (selected)
                selection.left.append(AlteryxFieldSanitize::fieldName(name));
        }
    }
    return selection;
}

const Json *taskById(const Json &tasks, const QString &id) {
    for (const Json &task : tasks)
        if (jsonString(task, "id") == id)
            return &task;
    return nullptr;
}

QStringList namesFromList(const Json &task, const char *key) {
    QStringList names;
    if (auto it = task.find(key); it != task.end() && it->is_array())
        for (const Json &field : *it)
            if (const QString name = jsonString(field, "name").trimmed(); !name.isEmpty() && !names.contains(name))
                names.append(name);
    return names;
}

QStringList fieldNamesFromUpstream(const Json &flowConnections, const QString &taskId, const Json &tasks,
                                   QSet<QString> &visiting) {
    if (taskId.isEmpty() || visiting.contains(taskId))
        return {};
    visiting.insert(taskId);
    const Json *task = taskById(tasks, taskId);
    if (!task)
        return {};
    QStringList names = namesFromList(*task, "outputFieldList");
    if (names.isEmpty())
        names = namesFromList(*task, "availableFields");
    if (!names.isEmpty())
        return names;
    for (const Json &connection : flowConnections)
        if (jsonString(connection, "targetTaskId") == taskId)
            for (const QString &name :
                 fieldNamesFromUpstream(flowConnections, jsonString(connection, "sourceTaskId"), tasks, visiting))
                if (!names.contains(name))
                    names.append(name);
    return names;
}

// The task of the last connection into the tool at the anchor.
QString lastOriginAt(const QList<AlteryxConnection> &connections, const OriginTask &originTask, const QString &toolId,
                     const QString &anchor) {
    QString origin;
    for (const AlteryxConnection &connection : connections)
        if (connection.destinationToolId == toolId && connection.destinationPort.trimmed().toLower() == anchor)
            origin = originTask(connection);
    return origin;
}

// Positions of the last connections into the task from the two sources (-1 when missing).
std::pair<int, int> lastPositions(const Json &connections, const QString &target, const QString &first,
                                  const QString &second) {
    int a = -1;
    int b = -1;
    for (int i = 0; i < static_cast<int>(connections.size()); ++i) {
        if (jsonString(connections[i], "targetTaskId") != target)
            continue;
        const QString source = jsonString(connections[i], "sourceTaskId");
        if (source == first)
            a = i;
        if (source == second)
            b = i;
    }
    return {a, b};
}

// A Find Replace field, written as <FieldFind>Name</FieldFind> or, in other versions, under another
// element name with the field as its text or its field (value, name) attribute.
QString findReplaceField(const std::optional<QString> &config, const QStringList &tags) {
    for (const QString &tag : tags) {
        if (const auto text = cfg::tagText(config, tag); text && !text->trimmed().isEmpty())
            return sanitized(text);
        for (const QHash<QString, QString> &element : cfg::elementAttributes(
                 config, tag, {QStringLiteral("field"), QStringLiteral("value"), QStringLiteral("name")}))
            for (const char *attribute : {"field", "value", "name"})
                if (const QString field = element.value(QLatin1String(attribute)).trimmed(); !field.isEmpty())
                    return sanitized(field);
    }
    return sanitized(std::nullopt);
}

} // namespace

// The JoinInfo blocks' fields, else the pairs of JoinField elements, which name the left and the right field
// in one element.
std::pair<QStringList, QStringList> joinKeys(const std::optional<QString> &config) {
    std::pair<QStringList, QStringList> keys{joinInfoFields(config, QStringLiteral("Left")),
                                             joinInfoFields(config, QStringLiteral("Right"))};
    if (!keys.first.isEmpty() || !keys.second.isEmpty())
        return keys;
    for (const QHash<QString, QString> &pair : cfg::elementAttributes(
             config, QStringLiteral("JoinField"), {QStringLiteral("leftfield"), QStringLiteral("rightfield")})) {
        const QString left = pair.value(QStringLiteral("leftfield")).trimmed();
        const QString right = pair.value(QStringLiteral("rightfield")).trimmed();
        if (left.isEmpty() || right.isEmpty())
            continue;
        keys.first.append(AlteryxFieldSanitize::fieldName(left));
        keys.second.append(AlteryxFieldSanitize::fieldName(right));
    }
    return keys;
}

bool joinsByRecordPosition(const std::optional<QString> &config) {
    return cfg::firstGroup(config, QStringLiteral("\\bjoinByRecordPos\\s*=\\s*\"(true|1)\"")).has_value() ||
           cfg::flagTrue(config, QStringLiteral("JoinByRecordPos"));
}

FindReplaceConfig findReplaceConfigFromXml(const std::optional<QString> &config) {
    QStringList append;
    // Written as <ReplaceAppendFields> or as <AppendFields>, each listing its fields.
    for (const char *tag : {"ReplaceAppendFields", "AppendFields"})
        if (const auto block = cfg::firstGroup(config, QStringLiteral("<%1>([\\s\\S]*?)</%1>").arg(QLatin1String(tag))))
            for (const QString &field :
                 cfg::firstGroups(*block, QStringLiteral("<Field\\s+[^>]*\\bfield=\"([^\"]*)\"")))
                if (const QString name = AlteryxFieldSanitize::fieldName(field.trimmed()); !append.contains(name))
                    append.append(name);
    return FindReplaceConfig(
        {}, {}, findReplaceField(config, {QStringLiteral("FieldFind"), QStringLiteral("TargetField")}),
        findReplaceField(config, {QStringLiteral("FieldSearch"), QStringLiteral("FindField")}),
        fromAlteryxFindMode(cfg::tagText(config, QStringLiteral("FindMode")).value_or(QString())),
        cfg::flagTrue(config, QStringLiteral("NoCase")), cfg::flagTrue(config, QStringLiteral("MatchWholeWord")),
        fromAlteryxReplaceMode(cfg::tagText(config, QStringLiteral("ReplaceMode")).value_or(QString())),
        findReplaceField(config, {QStringLiteral("ReplaceFoundField"), QStringLiteral("ReplaceField")}),
        cfg::flagTrue(config, QStringLiteral("ReplaceMultipleFound")), append);
}

QString joinInputTask(const QList<AlteryxConnection> &connections, const OriginTask &originTask,
                      const AlteryxToolNode &join, const QString &anchor) {
    return lastOriginAt(connections, originTask, join.toolId, anchor);
}

UnmatchedSideJoin unmatchedSideJoin(const QString &sideTask, const QString &otherTask, const QStringList &sideKeys,
                                    const QStringList &otherKeys, const QStringList &sideFields) {
    const QString otherKey = otherKeys.value(0);
    return {JoinTableConfig(sideKeys.join(u','), otherKeys.join(u','), QStringLiteral("LEFT"), sideTask, otherTask,
                            sideFields.join(u','), otherKey)
                .serialize(),
            joinSecondaryOutputName(otherKey, sideFields)};
}

QString buildJoinInputData(const QList<AlteryxConnection> &connections, const OriginTask &originTask, const Json &tasks,
                           const AlteryxToolNode &join, const Json &flowConnections) {
    const QString primary = joinInputTask(connections, originTask, join, QStringLiteral("left"));
    const QString secondary = joinInputTask(connections, originTask, join, QStringLiteral("right"));
    const JoinSelection selection = joinSelectedFields(join.configXml);
    const auto upstream = [&](const QString &taskId) {
        QSet<QString> visiting;
        return fieldNamesFromUpstream(flowConnections, taskId, tasks, visiting);
    };
    const QStringList primaryFields = selection.leftSeen ? selection.left : upstream(primary);
    const QStringList secondaryFields = selection.rightSeen ? selection.right : upstream(secondary);
    // Joined by record position, the n-th row of one side meets the n-th of the other: their row numbers.
    const auto [leftKeys, rightKeys] =
        joinsByRecordPosition(join.configXml)
            ? std::pair{QStringList{QStringLiteral("rowid")}, QStringList{QStringLiteral("rowid")}}
            : joinKeys(join.configXml);
    return JoinTableConfig(leftKeys.join(u','), rightKeys.join(u','), QStringLiteral("INNER"), primary, secondary,
                           primaryFields.join(u','), secondaryFields.join(u','))
        .serialize();
}

QString buildFindReplaceInputData(const QList<AlteryxConnection> &connections, const OriginTask &originTask,
                                  const AlteryxToolNode &findReplace) {
    QString findTask;
    QString replaceTask;
    for (const AlteryxConnection &connection : connections) {
        const QString origin = connection.destinationToolId == findReplace.toolId ? originTask(connection) : QString();
        if (origin.isEmpty())
            continue;
        const QString anchor = connection.destinationPort.trimmed().toLower();
        if (anchor == QStringLiteral("targets") || anchor == QStringLiteral("find") || anchor == QStringLiteral("f"))
            findTask = origin;
        else if (anchor == QStringLiteral("source") || anchor == QStringLiteral("replace") ||
                 anchor == QStringLiteral("r"))
            replaceTask = origin;
    }
    return findReplaceConfigFromXml(findReplace.configXml).copyWith(findTask, replaceTask).encode();
}

void orderJoinConnectionsLeftBeforeRight(const Json &tasks, Json &flowConnections) {
    for (const Json &task : tasks) {
        const QString id = jsonString(task, "id");
        if (jsonString(task, "type") != QStringLiteral("Join Table") || id.isEmpty())
            continue;
        const auto config = JoinTableConfig::parse(jsonString(task, "inputData"));
        if (!config || config->primaryTaskId().isEmpty() || config->secondaryTaskId().isEmpty())
            continue;
        const auto [primary, secondary] =
            lastPositions(flowConnections, id, config->primaryTaskId(), config->secondaryTaskId());
        if (primary < 0 || secondary < 0 || primary <= secondary)
            continue;
        const Json moved = flowConnections[primary];
        flowConnections.erase(flowConnections.begin() + primary);
        flowConnections.insert(flowConnections.begin() + secondary, moved);
    }
}

void orderFindReplaceConnectionsFBeforeR(const Json &tasks, Json &flowConnections) {
    for (const Json &task : tasks) {
        const QString id = jsonString(task, "id");
        if (jsonString(task, "type") != QStringLiteral("Find and Replace") || id.isEmpty())
            continue;
        const FindReplaceConfig config = FindReplaceConfig::parse(jsonString(task, "inputData"));
        if (config.findTaskId().isEmpty() || config.replaceTaskId().isEmpty())
            continue;
        const auto [find, replace] = lastPositions(flowConnections, id, config.findTaskId(), config.replaceTaskId());
        if (find < 0 || replace < 0 || find < replace)
            continue;
        const Json moved = flowConnections[find];
        flowConnections.erase(flowConnections.begin() + find);
        auto before = std::find_if(flowConnections.begin(), flowConnections.end(), [&](const Json &connection) {
            return jsonString(connection, "targetTaskId") == id &&
                   jsonString(connection, "sourceTaskId") == config.replaceTaskId();
        });
        flowConnections.insert(before == flowConnections.end() ? flowConnections.begin() : before, moved);
    }
}

} // namespace kto::alteryx_mappings
