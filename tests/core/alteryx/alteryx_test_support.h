#pragma once

#include "../model/qt_print.h"
#include "support/test_files.h"
#include "support/test_paths.h"

#include <QString>

namespace kto::test {

// The text of a workflow fixture under fixtures/alteryx.
inline QString alteryxFixture(const QString &name) {
    return QString::fromUtf8(kto::testing::readBytes(fixturesDir() + QStringLiteral("/alteryx/") + name));
}

// A workflow document around the given Nodes and Connections elements.
inline QString workflow(const QString &nodes, const QString &connections = {}) {
    return QStringLiteral("<AlteryxDocument yxmdVer=\"2020.1\"><Nodes>") + nodes +
           QStringLiteral("</Nodes><Connections>") + connections + QStringLiteral("</Connections></AlteryxDocument>");
}

// One tool with the plugin, position and the XML inside its Properties element.
inline QString tool(const QString &id, const QString &plugin, const QString &properties = {}, int x = 0, int y = 0) {
    return QStringLiteral("<Node ToolID=\"%1\"><GuiSettings Plugin=\"%2\"><Position x=\"%3\" y=\"%4\"/></GuiSettings>"
                          "<Properties>%5</Properties></Node>")
        .arg(id, plugin)
        .arg(x)
        .arg(y)
        .arg(properties);
}

inline QString connection(const QString &from, const QString &to, const QString &fromPort = QStringLiteral("Output"),
                          const QString &toPort = QStringLiteral("Input")) {
    return QStringLiteral("<Connection><Origin ToolID=\"%1\" Connection=\"%2\"/>"
                          "<Destination ToolID=\"%3\" Connection=\"%4\"/></Connection>")
        .arg(from, fromPort, to, toPort);
}

} // namespace kto::test

#include "alteryx/alteryx_to_kto_workflow.h"

namespace kto::test {

inline AlteryxToKtoResult convertFixture(const QString &name) {
    return AlteryxToKtoWorkflowConverter::convertXml(alteryxFixture(name), QStringLiteral("Fixture"));
}

// The task of that id in the converted flow, or null.
inline Json taskOf(const AlteryxToKtoResult &result, const QString &id) {
    for (const Json &task : result.flowJson["tasks"])
        if (jsonString(task, "id") == id)
            return task;
    return nullptr;
}

inline QString inputOf(const AlteryxToKtoResult &result, const QString &id) {
    return jsonString(taskOf(result, id), "inputData");
}

inline const AlteryxImportMappingRow *rowOf(const AlteryxToKtoResult &result, const QString &toolId) {
    for (const AlteryxImportMappingRow &row : result.mappingRows)
        if (row.toolId == toolId)
            return &row;
    return nullptr;
}

// "source>target" for every connection, in order.
inline QStringList connectionsOf(const AlteryxToKtoResult &result) {
    QStringList pairs;
    for (const Json &c : result.flowJson["connections"])
        pairs << jsonString(c, "sourceTaskId") + QStringLiteral(">") + jsonString(c, "targetTaskId");
    return pairs;
}

} // namespace kto::test
