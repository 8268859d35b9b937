#pragma once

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

