#include "model/flow/flow_group_json.h"
#include "text/json.h"

namespace kto {

namespace {

// The first of the keys that is present and not null, in the first object that has one.
const Json *firstPresent(std::initializer_list<std::pair<const Json *, const char *>> places) {
    for (const auto &[object, key] : places) {
        if (!object->is_object())
            continue;
        auto it = object->find(key);
        if (it != object->end() && !it->is_null())
            return &*it;
    }
    return nullptr;
}

// Each element as trimmed text, numbers in decimal; empty ones dropped.
QStringList textList(const Json *value) {
    QStringList list;
    if (!value || !value->is_array())
        return list;
    for (const Json &element : *value) {
        const QString text = jsonValueText(element).trimmed();
        if (!text.isEmpty())
            list.append(text);
    }
    return list;
}

QString textOr(const Json *value, const QString &fallback) { return value ? jsonValueText(*value) : fallback; }

} // namespace

FlowGroupConfig flowGroupFromJson(const Json &object) {
    const Json loop = object.is_object() ? object.value("loop", Json::object()) : Json::object();
    FlowGroupConfig group;
    group.id = textOr(firstPresent({{&object, "id"}}), QString());
    group.name = textOr(firstPresent({{&object, "name"}}), QStringLiteral("Loop"));
    group.memberTaskIds = textList(firstPresent({{&object, "memberTaskIds"}, {&object, "members"}}));
    group.clearAppendTables = textList(firstPresent({{&object, "clearAppendTables"}}));
    group.loopMode = macroLoopModeFromText(textOr(firstPresent({{&loop, "mode"}, {&object, "loopMode"}}), QString()));
    group.driverTable = textOr(firstPresent({{&loop, "driverTable"}, {&object, "driverTable"}}), QString());
    group.sourceColumn = textOr(firstPresent({{&loop, "sourceColumn"}, {&object, "sourceColumn"}}), QString());
    return group;
}

QList<FlowGroupConfig> flowGroupListFromJson(const Json &value) {
    QList<FlowGroupConfig> groups;
    if (!value.is_array())
        return groups;
    for (const Json &entry : value) {
        if (!entry.is_object())
            continue;
        FlowGroupConfig group = flowGroupFromJson(entry);
        if (!group.id.trimmed().isEmpty() && !group.memberTaskIds.isEmpty())
            groups.append(std::move(group));
    }
    return groups;
}

namespace {

Json textArray(const QStringList &list) {
    Json array = Json::array();
    for (const QString &each : list)
        array.push_back(jsonText(each));
    return array;
}

const char *loopModeText(MacroLoopMode mode) {
    switch (mode) {
    case MacroLoopMode::everyRow: return "everyRow";
    case MacroLoopMode::distinctRow: return "distinctRow";
    case MacroLoopMode::none: break;
    }
    return "none";
}

} // namespace

Json flowGroupToJson(const FlowGroupConfig &group) {
    Json object = Json::object();
    object["id"] = jsonText(group.id);
    object["name"] = jsonText(group.name);
    object["memberTaskIds"] = textArray(group.memberTaskIds);
    if (!group.clearAppendTables.isEmpty())
        object["clearAppendTables"] = textArray(group.clearAppendTables);
    Json loop = Json::object();
    loop["mode"] = loopModeText(group.loopMode);
    if (!group.driverTable.trimmed().isEmpty())
        loop["driverTable"] = jsonText(group.driverTable.trimmed());
    if (!group.sourceColumn.trimmed().isEmpty())
        loop["sourceColumn"] = jsonText(group.sourceColumn.trimmed());
    loop["targetVariable"] = "vGroupField";
    object["loop"] = std::move(loop);
    return object;
}

Json flowGroupListToJson(const QList<FlowGroupConfig> &groups) {
    Json array = Json::array();
    for (const FlowGroupConfig &group : groups)
        array.push_back(flowGroupToJson(group));
    return array;
}

} // namespace kto
