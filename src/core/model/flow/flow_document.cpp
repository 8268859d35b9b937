#include "model/flow/flow_document.h"

#include "model/codecs/export_data_config.h"
#include "model/flow/flow_field_list.h"
#include "model/flow/snapshot_loader.h"

#include <QRegularExpression>
#include <stdexcept>

namespace kto {

namespace {

Json connectionEntry(const TaskConnection &connection) {
    Json entry = Json::object();
    entry["sourceTaskId"] = toStd(connection.sourceTaskId);
    entry["targetTaskId"] = toStd(connection.targetTaskId);
    return entry;
}

} // namespace

QString FlowDocument::timestamp(const QDateTime &time) {
    return time.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

Json FlowDocument::taskEntry(const RaruzazizTask &task, FlowSaveMode mode) {
    const bool acl = mode == FlowSaveMode::acl;
    Json entry = Json::object();
    entry["id"] = toStd(task.id);
    entry["type"] = toStd(acl ? task.type.section(QLatin1Char('.'), -1) : task.type);
    entry["name"] = toStd(task.name);
    entry["inputData"] = toStd(task.inputData);
    entry["filter"] = toStd(task.filter);
    entry["exportFilename"] = toStd(task.exportFilename);
    entry["outputTableName"] = toStd(task.outputTableName);
    entry["printReportJson"] = jsonOptional(task.printReportJson);
    entry["excelImportJson"] = jsonOptional(task.excelImportJson);
    entry["restApiImportJson"] = jsonOptional(task.restApiImportJson);
    entry["jsonImportJson"] = jsonOptional(task.jsonImportJson);
    entry["googleSheetsImportJson"] = jsonOptional(task.googleSheetsImportJson);
    entry["outputFieldList"] = serializeOutputFieldList(acl ? task.outputFieldList : task.getOutputFields());
    entry["position"] = Json{{"x", task.position.x()}, {"y", task.position.y()}};
    entry["isDisabled"] = task.isDisabled;
    return entry;
}

Json FlowDocument::build(const FlowDocumentContent &content, FlowSaveMode mode, const QDateTime &createdAt) {
    Json document = Json::object();
    document["version"] = toStd(kFlowDocumentVersion);
    document["createdDate"] = toStd(timestamp(createdAt));
    Json tasks = Json::array();
    for (const RaruzazizTask &task : content.tasks)
        tasks.push_back(taskEntry(task, mode));
    document["tasks"] = std::move(tasks);
    Json connections = Json::array();
    for (const TaskConnection &connection : content.connections)
        connections.push_back(connectionEntry(connection));
    document["connections"] = std::move(connections);
    document["taskCounter"] = content.taskCounter;
    document["liveDataView"] = content.liveDataView.toJson();
    if (mode == FlowSaveMode::quindle && content.groups.is_array() && !content.groups.empty())
        document["groups"] = content.groups;
    return document;
}

Json FlowDocument::emptyFlow(const QDateTime &createdAt) {
    return Json{{"version", toStd(kFlowDocumentVersion)},
                {"createdDate", toStd(timestamp(createdAt))},
                {"tasks", Json::array()},
                {"connections", Json::array()},
                {"taskCounter", 1}};
}

qint64 FlowDocument::suggestedTaskCounter(const QStringList &taskNames) {
    static const QRegularExpression pattern(QStringLiteral("task(\\d+)"), QRegularExpression::CaseInsensitiveOption);
    qint64 highest = 0;
    for (const QString &name : taskNames) {
        bool ok = false;
        const qint64 number = pattern.match(name).captured(1).toLongLong(&ok);
        if (ok && number > highest && number < std::numeric_limits<qint64>::max())
            highest = number;
    }
    return highest + 1;
}

std::optional<QString> FlowDocument::connectionEnd(const Json &entry, std::initializer_list<const char *> keys) {
    for (const char *key : keys) {
        auto it = entry.find(key);
        if (it == entry.end() || it->is_null())
            continue;
        if (!it->is_string())
            throw std::runtime_error(std::string("connection end '") + key + "' is not a text");
        return fromStd(it->get<std::string>());
    }
    return std::nullopt;
}

FlowTasks flowTasksFromEntries(const QList<Json> &entries) {
    FlowTasks result;
    for (const Json &entry : entries) {
        result.tasks.append(SnapshotLoader::taskFromMap(entry, SnapshotLoader::MapForm::flowDocument));
        if (ExportDataConfig::isLegacyExportType(jsonString(entry, "type")))
            ++result.migratedExportTasks;
    }
    return result;
}

} // namespace kto
