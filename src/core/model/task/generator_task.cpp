#include "model/task/generator_task.h"
#include "text/json.h"

namespace kto::generator {

Json TaskConnection::toJson() const {
    Json json = Json::object();
    json["targetId"] = toStd(targetId);
    return json;
}

RaruzazizTask::RaruzazizTask(RaruzazizTaskArgs args)
    : id(std::move(args.id)), name(std::move(args.name)), type(args.type), connections(std::move(args.connections)),
      inputData(std::move(args.inputData)), filter(std::move(args.filter)),
      exportFilename(std::move(args.exportFilename)), position(args.position),
      availableFields(std::move(args.availableFields)), propagatedVariables(std::move(args.propagatedVariables)),
      outputTableName(std::move(args.outputTableName)), printReportJson(std::move(args.printReportJson)),
      excelImportJson(std::move(args.excelImportJson)), restApiImportJson(std::move(args.restApiImportJson)),
      jsonImportJson(std::move(args.jsonImportJson)), googleSheetsImportJson(std::move(args.googleSheetsImportJson)) {}

FieldList RaruzazizTask::getOutputFields() const {
    FieldList usable;
    for (const AclField &field : availableFields)
        if (field.type() != QLatin1String("Ignore"))
            usable.append(field);
    return usable;
}

Json RaruzazizTask::getTaskConfiguration() const {
    using namespace task_configuration;
    Json map = baseEntries(inputData, filter.value_or(QString()), exportFilename.value_or(QString()), outputTableName);
    switch (type) {
    case TaskType::duplicates: addDuplicatesEntries(map, inputData); break;
    case TaskType::extractData: addExtractDataEntries(map, inputData); break;
    case TaskType::total: addTotalEntries(map, inputData); break;
    case TaskType::statistics: addStatisticsEntries(map, inputData); break;
    case TaskType::benfordAnalysis: addBenfordEntries(map, inputData); break;
    default: break;
    }
    return map;
}

Json RaruzazizTask::toJson() const {
    Json json = Json::object();
    json["id"] = toStd(id);
    json["name"] = toStd(name);
    json["type"] = toStd(taskTypeText(type));
    Json links = Json::array();
    for (const TaskConnection &connection : connections)
        links.push_back(connection.toJson());
    json["connections"] = links;
    json["inputData"] = toStd(inputData);
    json["filter"] = jsonOptional(filter);
    json["exportFilename"] = jsonOptional(exportFilename);
    json["position"] = Json{{"dx", position.x()}, {"dy", position.y()}};
    json["showNumbers"] = showNumbers;
    return json;
}

RaruzazizTask buildGeneratorTask(const kto::RaruzazizTask &task, const QList<kto::TaskConnection> &connections,
                                 const QSet<QString> &runnableTaskIds) {
    QList<TaskConnection> outgoing;
    for (const kto::TaskConnection &connection : connections)
        if (connection.sourceTaskId == task.id && runnableTaskIds.contains(connection.targetTaskId))
            outgoing.append({connection.targetTaskId});
    FieldList available = task.getOutputFields();
    if (task.type == QLatin1String("Define Field") && available.isEmpty())
        available = task.getPrimaryInputFields();
    return RaruzazizTask({.connections = outgoing,
                          .id = task.id,
                          .inputData = task.inputData,
                          .name = task.name,
                          .outputTableName = task.outputTableName,
                          .position = task.position,
                          .type = TaskTypeInfo::getTaskTypeFromString(task.type),
                          .filter = task.filter,
                          .exportFilename = task.exportFilename,
                          .printReportJson = task.printReportJson,
                          .excelImportJson = task.excelImportJson,
                          .restApiImportJson = task.restApiImportJson,
                          .jsonImportJson = task.jsonImportJson,
                          .googleSheetsImportJson = task.googleSheetsImportJson,
                          .availableFields = available,
                          .propagatedVariables = task.scalarVariables});
}

} // namespace kto::generator
