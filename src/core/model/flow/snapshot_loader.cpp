#include "model/flow/snapshot_loader.h"

#include "model/codecs/export_data_config.h"
#include "model/flow/flow_field_list.h"

#include <stdexcept>

namespace kto {

namespace {

constexpr quint32 kRestoredDefaultBlue = 0xFF2196F3;

QString requiredText(const Json &map, const char *key) {
    auto it = map.find(key);
    if (it == map.end() || !it->is_string())
        throw std::runtime_error(std::string("task entry without a text '") + key + "'");
    return fromStd(it->get<std::string>());
}

// A missing or null value gives nothing; another kind of value is skipped in a snapshot and refused in a
// flow document.
std::optional<QString> optionalText(const Json &map, const char *key, SnapshotLoader::MapForm form) {
    auto it = map.find(key);
    if (it == map.end() || it->is_null())
        return std::nullopt;
    if (it->is_string())
        return fromStd(it->get<std::string>());
    if (form == SnapshotLoader::MapForm::flowDocument)
        throw std::runtime_error(std::string("task entry whose '") + key + "' is not a text");
    return std::nullopt;
}

QPointF flowPosition(const Json &map) {
    auto it = map.find("position");
    if (it == map.end() || !it->is_object())
        throw std::runtime_error("task entry without a position");
    auto x = it->find("x");
    auto y = it->find("y");
    if (x == it->end() || !x->is_number() || y == it->end() || !y->is_number())
        throw std::runtime_error("task entry whose position has no numeric x and y");
    return QPointF(x->get<double>(), y->get<double>());
}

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

QStringList textList(const Json &list) {
    QStringList items;
    for (const Json &item : list)
        if (item.is_string())
            items.append(fromStd(item.get<std::string>()));
    return items;
}

} // namespace

QString SnapshotLoader::canonicalTaskType(const QString &type) {
    if (type == QLatin1String("Cross Tab"))
        return QStringLiteral("Crosstab");
    if (type == QLatin1String("Do Script"))
        return QStringLiteral("Do SCRIPT");
    return type;
}

RaruzazizTask SnapshotLoader::taskFromMap(const Json &map, MapForm form) {
    const bool flow = form == MapForm::flowDocument;
    const QString storedType = flow ? requiredText(map, "type") : optionalText(map, "type", form).value_or(QString());
    const ExportDataMigration migrated = ExportDataConfig::migrateLoadedTask(
        optionalText(map, "inputData", form).value_or(QString()), canonicalTaskType(storedType));
    const TaskTypeStyle &style = TaskTypeInfo::getStyle(TaskTypeInfo::getTaskTypeFromString(migrated.taskType));
    const Json position = map.value("position", Json::object());
    const auto text = [&](const char *key) { return optionalText(map, key, form); };
    RaruzazizTask task(
        {.id = requiredText(map, "id"),
         .type = migrated.taskType,
         .name = requiredText(map, "name"),
         .icon = style.icon,
         .color = style.color | 0xFF000000u,
         .position = flow ? flowPosition(map) : QPointF(jsonDouble(position, "x"), jsonDouble(position, "y")),
         .inputData = migrated.inputData,
         .filter = text("filter").value_or(QString()),
         .exportFilename = text("exportFilename").value_or(QString()),
         .outputTableName = text("outputTableName").value_or(QString()),
         .printReportJson = text("printReportJson"),
         .excelImportJson = text("excelImportJson"),
         .restApiImportJson = text("restApiImportJson"),
         .jsonImportJson = text("jsonImportJson"),
         .googleSheetsImportJson = text("googleSheetsImportJson")});
    task.isDisabled = jsonBool(map, "isDisabled", false);
    if (flow) {
        task.outputFieldList = outputFieldsFromWorkflowJson(map.value("outputFieldList", Json()));
        return task;
    }
    if (auto inputs = map.find("inputFieldLists"); inputs != map.end() && inputs->is_array())
        for (const Json &list : *inputs)
            task.inputFieldLists.append(fieldsFromMaps(list, false));
    if (auto outputs = map.find("outputFieldList"); outputs != map.end() && outputs->is_array())
        task.outputFieldList = fieldsFromMaps(*outputs, true);
    if (auto ids = map.find("inputConnections"); ids != map.end() && ids->is_array())
        task.inputConnections = textList(*ids);
    if (auto ids = map.find("outputConnections"); ids != map.end() && ids->is_array())
        task.outputConnections = textList(*ids);
    task.fieldPropagationStatus = text("fieldPropagationStatus").value_or(kFieldFlowNeedsAttention);
    task.settingsStatus = text("settingsStatus").value_or(kSettingsIncorrect);
    return task;
}

TaskConnection SnapshotLoader::connectionFromMap(const Json &map) {
    quint32 color = kRestoredDefaultBlue;
    if (auto it = map.find("color"); it != map.end() && !it->is_null()) {
        auto value = it->is_object() ? it->find("value") : it->end();
        if (!it->is_object() || value == it->end() || !value->is_number_integer())
            throw std::runtime_error("snapshot connector colour without an integer value");
        color = static_cast<quint32>(value->get<qint64>());
    }
    return {requiredText(map, "sourceTaskId"), requiredText(map, "targetTaskId"), color};
}

void SnapshotLoader::loadFromSnapshot(const QList<Json> &connectorMaps, const AddConnection &addConnection,
                                      const AddTask &addTask, const Clear &clearConnections, const Clear &clearTasks,
                                      const StateUpdate &runStateUpdate, const QList<Json> &taskMaps) {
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
