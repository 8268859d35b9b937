#include "model/flow/workflow_loader.h"

#include <QFile>
#include <stdexcept>

namespace kto {

namespace {

Json readObject(const QString &path) {
    QFile file(path);
    if (!file.exists())
        throw std::runtime_error(toStd(QStringLiteral("Workflow file does not exist: ") + path));
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(toStd(file.errorString()));
    Json document = Json::parse(file.readAll().toStdString()); // throws on invalid JSON
    if (!document.is_object())
        throw std::runtime_error("the workflow document is not a JSON object");
    return document;
}

QList<Json> objectArray(const Json &document, const char *key) {
    QList<Json> entries;
    auto it = document.find(key);
    if (it == document.end())
        return entries;
    if (!it->is_array())
        throw std::runtime_error(std::string("workflow key '") + key + "' is not an array");
    for (const Json &entry : *it) {
        if (!entry.is_object())
            throw std::runtime_error(std::string("an entry of '") + key + "' is not an object");
        entries.append(entry);
    }
    return entries;
}

} // namespace

Json WorkflowLoader::loadWorkflowFromFile(const QString &path) {
    try {
        return readObject(path);
    } catch (const std::exception &error) {
        throw std::runtime_error(toStd(QStringLiteral("Error loading workflow from ") + path + QStringLiteral(": ") +
                                       QString::fromUtf8(error.what())));
    }
}

QList<Json> WorkflowLoader::loadTasksFromWorkflowData(const Json &document) { return objectArray(document, "tasks"); }

QList<Json> WorkflowLoader::loadConnectionsFromWorkflowData(const Json &document) {
    return objectArray(document, "connections");
}

} // namespace kto
