/*
 * Rebuilds a flow's tasks and connectors from JSON snapshot maps and hands them to the caller
 * through callbacks. loadFromSnapshot drives it: inside one state update it clears the old
 * content, then converts and adds the tasks, then the connectors. Optional entries fall back to
 * defaults, while a missing id, name or connector end throws std::runtime_error.
 */
#include "model/snapshot_loader.h"

#include "model/export_data_config.h"

#include <stdexcept>

namespace kto {

namespace {

// Taken when a connector map has no color key or a null one.
constexpr quint32 kRestoredDefaultBlue = 0xFF2196F3;

// An empty string passes; only a missing key or a value that is not text throws.
QString requiredText(const Json &map, const char *key) {
    auto it = map.find(key);
    if (it == map.end() || !it->is_string())
        throw std::runtime_error(std::string("snapshot entry without a text '") + key + "'");
    return fromStd(it->get<std::string>());
}

// Unlike requiredText, a value of the wrong type counts as absent.
std::optional<QString> optionalText(const Json &map, const char *key) {
    auto it = map.find(key);
    if (it == map.end() || !it->is_string())
        return std::nullopt;
    return fromStd(it->get<std::string>());
}

// An entry that AclField::fromJson rejects throws and so ends the whole load. With normalizeTypes
// the field is rebuilt from name, type, position, length and decimals alone.
FieldList fieldsFromMaps(const Json &list, bool normalizeTypes) {
    FieldList fields;
    for (const Json &entry : list) {
        const AclField field = AclField::fromJson(entry);
        fields.append(normalizeTypes ? AclField(field.name(), normalizeAclFieldCategory(field.type()),
                                                field.startPosition(), field.length(), field.decimals())
                                     : field);
    }
    return fields;
}

// Entries that are not text are dropped; the others keep their order.
QStringList textList(const Json &list) {
    QStringList items;
    for (const Json &item : list)
        if (item.is_string())
            items.append(fromStd(item.get<std::string>()));
    return items;
}

} // namespace

// Icon and colour are not read from the map: they follow from the task type, so a snapshot takes
// on the style the application has now.
RaruzazizTask SnapshotLoader::taskFromMap(const Json &map) {
    // Migration must come before the style lookup, because it may change the task type as well as
    // the input data.
    const ExportDataMigration migrated = ExportDataConfig::migrateLoadedTask(
        optionalText(map, "inputData").value_or(QString()), optionalText(map, "type").value_or(QString()));
    const TaskTypeStyle &style = TaskTypeInfo::getStyle(TaskTypeInfo::getTaskTypeFromString(migrated.taskType));
    const Json position = map.value("position", Json::object());
    RaruzazizTask task({.id = requiredText(map, "id"),
                        .type = migrated.taskType,
                        .name = requiredText(map, "name"),
                        .icon = style.icon,
                        .color = style.color,
                        .position = QPointF(jsonDouble(position, "x"), jsonDouble(position, "y")),
                        .inputData = migrated.inputData,
                        .filter = optionalText(map, "filter").value_or(QString()),
                        .exportFilename = optionalText(map, "exportFilename").value_or(QString()),
                        .outputTableName = optionalText(map, "outputTableName").value_or(QString()),
                        .printReportJson = optionalText(map, "printReportJson"),
                        .excelImportJson = optionalText(map, "excelImportJson"),
                        .restApiImportJson = optionalText(map, "restApiImportJson"),
                        .jsonImportJson = optionalText(map, "jsonImportJson"),
                        .googleSheetsImportJson = optionalText(map, "googleSheetsImportJson")});
    // Each inner list holds the fields of one input, so the lists are appended in stored order.
    if (auto inputs = map.find("inputFieldLists"); inputs != map.end() && inputs->is_array())
        for (const Json &list : *inputs)
            task.inputFieldLists.append(fieldsFromMaps(list, false));
    if (auto outputs = map.find("outputFieldList"); outputs != map.end() && outputs->is_array())
        task.outputFieldList = fieldsFromMaps(*outputs, true);
    if (auto ids = map.find("inputConnections"); ids != map.end() && ids->is_array())
        task.inputConnections = textList(*ids);
    if (auto ids = map.find("outputConnections"); ids != map.end() && ids->is_array())
        task.outputConnections = textList(*ids);
    // A snapshot without these statuses loads as needing attention and with incorrect settings,
    // never as ready.
    task.fieldPropagationStatus = optionalText(map, "fieldPropagationStatus").value_or(kFieldFlowNeedsAttention);
    task.settingsStatus = optionalText(map, "settingsStatus").value_or(kSettingsIncorrect);
    task.isDisabled = jsonBool(map, "isDisabled", false);
    return task;
}

TaskConnection SnapshotLoader::connectionFromMap(const Json &map) {
    quint32 color = kRestoredDefaultBlue;
    if (auto it = map.find("color"); it != map.end() && !it->is_null()) {
        // The iterator starts at end() for a value that is no object, and the next test checks
        // is_object() first, so nothing is dereferenced by mistake.
        auto value = it->is_object() ? it->find("value") : it->end();
        if (!it->is_object() || value == it->end() || !value->is_number_integer())
            throw std::runtime_error("snapshot connector colour without an integer value");
        // Read as 64 bits because an opaque colour exceeds a signed 32-bit integer: 4280391411
        // becomes 0xFF2196F3, and the cast maps the negative form -14575885 to the same colour.
        color = static_cast<quint32>(value->get<qint64>());
    }
    return {requiredText(map, "sourceTaskId"), requiredText(map, "targetTaskId"), color};
}

void SnapshotLoader::loadFromSnapshot(const QList<Json> &connectorMaps, const AddConnection &addConnection,
                                      const AddTask &addTask, const Clear &clearConnections,
                                      const Clear &clearTasks, const StateUpdate &runStateUpdate,
                                      const QList<Json> &taskMaps) {
    // The lambda captures by reference, so runStateUpdate has to run it before this method
    // returns. Tasks go in before connectors, so that both ends of a connector have been added
    // when addConnection is called.
    runStateUpdate([&] {
        clearTasks();
        clearConnections();
        for (const Json &map : taskMaps)
            addTask(taskFromMap(map));
        for (const Json &map : connectorMaps)
            addConnection(connectionFromMap(map));
    });
}

} // namespace kto
