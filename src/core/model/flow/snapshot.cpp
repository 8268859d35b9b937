#include "model/flow/snapshot.h"

#include <functional>

namespace kto {

namespace {

Json fieldListToJson(const FieldList &fields) {
    Json list = Json::array();
    for (const AclField &field : fields)
        list.push_back(Snapshot::fieldToJson(field));
    return list;
}

Json textList(const QStringList &items) {
    Json list = Json::array();
    for (const QString &item : items)
        list.push_back(toStd(item));
    return list;
}

Json taskToJson(const RaruzazizTask &task) {
    Json map = Json::object();
    map["id"] = toStd(task.id);
    map["type"] = toStd(task.type);
    map["name"] = toStd(task.name);
    map["inputData"] = toStd(task.inputData);
    map["filter"] = toStd(task.filter);
    map["exportFilename"] = toStd(task.exportFilename);
    map["outputTableName"] = toStd(task.outputTableName);
    map["printReportJson"] = jsonOptional(task.printReportJson);
    map["excelImportJson"] = jsonOptional(task.excelImportJson);
    map["restApiImportJson"] = jsonOptional(task.restApiImportJson);
    map["jsonImportJson"] = jsonOptional(task.jsonImportJson);
    map["googleSheetsImportJson"] = jsonOptional(task.googleSheetsImportJson);
    map["position"] = Json{{"x", task.position.x()}, {"y", task.position.y()}};
    Json inputs = Json::array();
    for (const FieldList &list : task.inputFieldLists)
        inputs.push_back(fieldListToJson(list));
    map["inputFieldLists"] = inputs;
    map["outputFieldList"] = fieldListToJson(task.outputFieldList);
    map["fieldPropagationStatus"] = toStd(task.fieldPropagationStatus);
    map["settingsStatus"] = toStd(task.settingsStatus);
    map["inputConnections"] = textList(task.inputConnections);
    map["outputConnections"] = textList(task.outputConnections);
    map["isDisabled"] = task.isDisabled;
    return map;
}

Json connectorToJson(const TaskConnection &connection) {
    Json map = Json::object();
    map["sourceTaskId"] = toStd(connection.sourceTaskId);
    map["targetTaskId"] = toStd(connection.targetTaskId);
    map["color"] = Json{{"value", connection.color}};
    return map;
}

bool sameContent(const Json &a, const Json &b);

bool sameMap(const Json &a, const Json &b) {
    if (a.size() != b.size())
        return false;
    for (auto it = a.begin(); it != a.end(); ++it) {
        auto other = b.find(it.key());
        if (other == b.end() || !sameContent(it.value(), *other))
            return false;
    }
    return true;
}

bool sameContent(const Json &a, const Json &b) {
    if (a.is_object() || b.is_object())
        return a.is_object() && b.is_object() && sameMap(a, b);
    if (a.is_array() || b.is_array()) {
        if (!a.is_array() || !b.is_array() || a.size() != b.size())
            return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (!sameContent(a[i], b[i]))
                return false;
        return true;
    }
    return a == b; // numbers compare by value across integer and floating forms
}

bool sameLists(const QList<Json> &a, const QList<Json> &b) {
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (!sameContent(a.at(i), b.at(i)))
            return false;
    return true;
}

std::size_t combine(std::size_t seed, std::size_t value) {
    return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

std::size_t contentHash(const Json &value) {
    if (value.is_object()) {
        std::size_t hash = 0x51ed270b;
        for (auto it = value.begin(); it != value.end(); ++it)
            hash ^= combine(std::hash<std::string>{}(it.key()), contentHash(it.value()));
        return hash;
    }
    if (value.is_array()) {
        std::size_t hash = 0x2545f491;
        for (const Json &element : value)
            hash = combine(hash, contentHash(element));
        return hash;
    }
    if (value.is_number())
        return std::hash<double>{}(value.get<double>()); // 1 and 1.0 are equal, so they hash alike
    if (value.is_string())
        return std::hash<std::string>{}(value.get<std::string>());
    if (value.is_boolean())
        return value.get<bool>() ? 0x7a3 : 0x4c1;
    return 0x1f; // null
}

Json jsonArray(const QList<Json> &maps) {
    Json array = Json::array();
    for (const Json &map : maps)
        array.push_back(map);
    return array;
}

std::size_t listHash(const QList<Json> &maps) {
    std::size_t hash = 0;
    for (const Json &map : maps)
        hash ^= contentHash(map);
    return hash;
}

} // namespace

Snapshot::Snapshot(QList<Json> tasks, QList<Json> connectors, Json groups)
    : tasks_(std::move(tasks)), connectors_(std::move(connectors)),
      groups_(groups.is_array() ? std::move(groups) : Json::array()) {}

Snapshot Snapshot::fromAppState(const QList<RaruzazizTask> &tasks, const QList<TaskConnection> &connections,
                                const Json &groups) {
    QList<Json> taskMaps;
    for (const RaruzazizTask &task : tasks)
        taskMaps.append(taskToJson(task));
    QList<Json> connectorMaps;
    for (const TaskConnection &connection : connections)
        connectorMaps.append(connectorToJson(connection));
    return Snapshot(std::move(taskMaps), std::move(connectorMaps), groups);
}

Json Snapshot::fieldToJson(const AclField &field) {
    Json map = Json::object();
    map["name"] = toStd(field.name());
    map["type"] = toStd(field.type());
    map["startPosition"] = field.startPosition();
    map["length"] = field.length();
    map["decimals"] = jsonOptional(field.decimals());
    return map;
}

Json Snapshot::toJson() const {
    Json json = Json::object();
    json["tasks"] = jsonArray(tasks_);
    json["connectors"] = jsonArray(connectors_);
    if (!groups_.empty())
        json["groups"] = groups_;
    return json;
}

QString Snapshot::toString() const {
    return QStringLiteral("Snapshot(tasks: %1, connectors: %2)").arg(tasks_.size()).arg(connectors_.size());
}

bool Snapshot::operator==(const Snapshot &other) const {
    return sameLists(tasks_, other.tasks_) && sameLists(connectors_, other.connectors_) &&
           sameContent(groups_, other.groups_);
}

std::size_t Snapshot::hashCode() const {
    const std::size_t hash = combine(listHash(tasks_), listHash(connectors_));
    return groups_.empty() ? hash : combine(hash, contentHash(groups_));
}

} // namespace kto
