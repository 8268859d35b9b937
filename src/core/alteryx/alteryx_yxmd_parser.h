#pragma once

#include <QList>
#include <QString>
#include <optional>
#include <stdexcept>

namespace kto {

// A workflow text that cannot be read; the message is shown to the user as it is.
class AlteryxFormatError : public std::runtime_error {
public:
    explicit AlteryxFormatError(const QString &message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromStdString(what()); }
};

// One tool of a workflow, with tool containers already lifted out.
struct AlteryxToolNode {
    QString toolId; // trimmed, never empty
    QString plugin; // "Unknown" when the workflow names none
    double x = 0;   // absolute, containers' offsets added
    double y = 0;
    QString annotation;               // "" when there is none
    std::optional<QString> configXml; // the configuration elements as compact XML, joined by "\n"
    QString ownName;                  // the annotation's Name, else its typed text; "" when neither

    // The part after the last ".", or the whole plugin.
    QString shortPlugin() const;
    bool isLayoutOnly() const { return plugin.contains(QStringLiteral("ToolContainer")); }
};

// One connection from an output anchor to an input anchor.
struct AlteryxConnection {
    QString originToolId;
    QString originPort = QStringLiteral("Output");
    QString destinationToolId;
    QString destinationPort = QStringLiteral("Input");
};

struct AlteryxDocumentModel {
    std::optional<QString> yxmdVersion;
    QList<AlteryxToolNode> tools; // document order, each tool followed by the tools nested in it
    QList<AlteryxConnection> connections;
};

// Reads a workflow document. A document type declaration is refused before anything in it is read, so
// no entity is expanded and no external resource is fetched.
class AlteryxYxmdParser {
public:
    // Throws AlteryxFormatError for text that is no workflow or no well-formed XML.
    static AlteryxDocumentModel parse(const QString &text);
};

} // namespace kto
