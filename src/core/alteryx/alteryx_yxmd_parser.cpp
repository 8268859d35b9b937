#include "alteryx/alteryx_yxmd_parser.h"

#include <QXmlStreamReader>
#include <memory>
#include <vector>

namespace kto {

namespace {

// Deeper nesting than any workflow needs would only serve to exhaust the stack of the walks below.
constexpr int kMaxDepth = 256;

// The reader keeps its own small tree because the configuration is written back with its attributes in
// the order the workflow has them, which a DOM's attribute map does not keep.
struct XmlNode {
    enum class Kind { element, text, cdata };
    Kind kind = Kind::element;
    QString name; // element name, or the text
    QList<std::pair<QString, QString>> attributes;
    std::vector<std::unique_ptr<XmlNode>> children;

    std::optional<QString> attribute(const QString &key) const {
        for (const auto &[name, value] : attributes)
            if (name == key)
                return value;
        return std::nullopt;
    }
    const XmlNode *firstChild(const QString &childName) const {
        for (const auto &child : children)
            if (child->kind == Kind::element && child->name == childName)
                return child.get();
        return nullptr;
    }
    QList<const XmlNode *> childrenNamed(const QStringList &names) const {
        QList<const XmlNode *> found;
        for (const auto &child : children)
            if (child->kind == Kind::element && names.contains(child->name))
                found.append(child.get());
        return found;
    }
    QString innerText() const {
        QString text;
        for (const auto &child : children)
            text += child->kind == Kind::element ? child->innerText() : child->name;
        return text;
    }
};

QString readerError(const QXmlStreamReader &reader) {
    return QStringLiteral("%1 (line %2, column %3)")
        .arg(reader.errorString())
        .arg(reader.lineNumber())
        .arg(reader.columnNumber());
}

std::unique_ptr<XmlNode> readTree(const QString &text) {
    QXmlStreamReader reader(text);
    std::unique_ptr<XmlNode> root;
    QList<XmlNode *> open;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::DTD:
            throw AlteryxFormatError(QStringLiteral("Alteryx workflow holds a document type declaration, which is "
                                                    "not read"));
        case QXmlStreamReader::EntityReference:
            throw AlteryxFormatError(QStringLiteral("Alteryx workflow refers to the entity &%1;, which is not read")
                                         .arg(reader.name().toString()));
        case QXmlStreamReader::StartElement: {
            if (open.size() >= kMaxDepth)
                throw AlteryxFormatError(QStringLiteral("Alteryx workflow is nested too deeply"));
            auto node = std::make_unique<XmlNode>();
            node->name = reader.name().toString();
            for (const QXmlStreamAttribute &attribute : reader.attributes())
                node->attributes.append({attribute.qualifiedName().toString(), attribute.value().toString()});
            XmlNode *raw = node.get();
            if (open.isEmpty())
                root = std::move(node);
            else
                open.last()->children.push_back(std::move(node));
            open.append(raw);
            break;
        }
        case QXmlStreamReader::EndElement: {
            // Blanks between child elements, and a line break with its indent, are layout; blanks on one
            // line that are an element's whole text (a Text Input cell of two spaces) are its value.
            auto &children = open.last()->children;
            const bool hasElements = std::any_of(children.begin(), children.end(), [](const auto &child) {
                return child->kind == XmlNode::Kind::element;
            });
            std::erase_if(children, [hasElements](const auto &child) {
                return child->kind == XmlNode::Kind::text && child->name.trimmed().isEmpty() &&
                       (hasElements || child->name.contains(u'\n'));
            });
            open.removeLast();
            break;
        }
        case QXmlStreamReader::Characters:
            if (!open.isEmpty()) {
                auto node = std::make_unique<XmlNode>();
                node->kind = reader.isCDATA() ? XmlNode::Kind::cdata : XmlNode::Kind::text;
                node->name = reader.text().toString();
                open.last()->children.push_back(std::move(node));
            }
            break;
        default: break;
        }
    }
    if (reader.hasError())
        throw AlteryxFormatError(readerError(reader));
    if (!root)
        throw AlteryxFormatError(QStringLiteral("Not Alteryx workflow XML (expected <AlteryxDocument>…)"));
    return root;
}

QString escapeXml(const QString &text, bool attribute) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (c == u'&')
            out += QStringLiteral("&amp;");
        else if (c == u'<')
            out += QStringLiteral("&lt;");
        else if (c == u'>')
            out += QStringLiteral("&gt;");
        else if (attribute && c == u'"')
            out += QStringLiteral("&quot;");
        else
            out += c;
    }
    return out;
}

void serialize(const XmlNode &node, QString &out) {
    if (node.kind == XmlNode::Kind::text) {
        out += escapeXml(node.name, false);
        return;
    }
    if (node.kind == XmlNode::Kind::cdata) {
        // A "]]>" inside the content is split over two sections, as the writer would have to.
        QString content = node.name;
        content.replace(QStringLiteral("]]>"), QStringLiteral("]]]]><![CDATA[>"));
        out += QStringLiteral("<![CDATA[") + content + QStringLiteral("]]>");
        return;
    }
    out += u'<' + node.name;
    for (const auto &[name, value] : node.attributes)
        out += u' ' + name + QStringLiteral("=\"") + escapeXml(value, true) + u'"';
    if (node.children.empty()) {
        out += QStringLiteral("/>");
        return;
    }
    out += u'>';
    for (const auto &child : node.children)
        serialize(*child, out);
    out += QStringLiteral("</") + node.name + u'>';
}

double numberAttribute(const XmlNode *element, const QString &name) {
    if (!element)
        return 0;
    bool ok = false;
    const double value = element->attribute(name).value_or(QString()).trimmed().toDouble(&ok);
    return ok ? value : 0;
}

QString trimmedFirstChildText(const XmlNode *parent, const QString &name) {
    const XmlNode *child = parent->firstChild(name);
    return child ? child->innerText().trimmed() : QString();
}

QString annotationOf(const XmlNode *properties) {
    const XmlNode *annotation = properties ? properties->firstChild(QStringLiteral("Annotation")) : nullptr;
    if (!annotation)
        return {};
    const QString name = trimmedFirstChildText(annotation, QStringLiteral("Name"));
    QString text = trimmedFirstChildText(annotation, QStringLiteral("AnnotationText"));
    if (text.isEmpty())
        text = trimmedFirstChildText(annotation, QStringLiteral("DefaultAnnotationText"));
    if (!name.isEmpty() && !text.isEmpty() && name != text)
        return name + QStringLiteral(" — ") + text;
    return name.isEmpty() ? text : name;
}

// The name the workflow's author gave the tool: its Name, else the annotation typed for it; the default
// annotation is the tool's own summary of its settings, no name.
QString ownNameOf(const XmlNode *properties) {
    const XmlNode *annotation = properties ? properties->firstChild(QStringLiteral("Annotation")) : nullptr;
    if (!annotation)
        return {};
    const QString name = trimmedFirstChildText(annotation, QStringLiteral("Name"));
    return name.isEmpty() ? trimmedFirstChildText(annotation, QStringLiteral("AnnotationText")) : name;
}

std::optional<QString> configurationOf(const XmlNode &node, const XmlNode *properties) {
    QList<const XmlNode *> pieces;
    if (properties)
        pieces = properties->childrenNamed(
            {QStringLiteral("Configuration"), QStringLiteral("MetaInfo"), QStringLiteral("EngineSettings")});
    pieces += node.childrenNamed({QStringLiteral("EngineSettings")});
    if (pieces.isEmpty())
        return std::nullopt;
    QStringList texts;
    for (const XmlNode *piece : pieces) {
        QString text;
        serialize(*piece, text);
        texts.append(text);
    }
    return texts.join(u'\n');
}

void walkNodes(const QList<const XmlNode *> &elements, double dx, double dy, QList<AlteryxToolNode> &tools) {
    for (const XmlNode *element : elements) {
        if (element->name != QStringLiteral("Node"))
            continue;
        const QString toolId = element->attribute(QStringLiteral("ToolID")).value_or(QString()).trimmed();
        if (toolId.isEmpty())
            continue;
        const XmlNode *gui = element->firstChild(QStringLiteral("GuiSettings"));
        const QString plugin = gui ? gui->attribute(QStringLiteral("Plugin")).value_or(QString()).trimmed() : QString();
        const XmlNode *position = gui ? gui->firstChild(QStringLiteral("Position")) : nullptr;
        const double x = numberAttribute(position, QStringLiteral("x")) + dx;
        const double y = numberAttribute(position, QStringLiteral("y")) + dy;
        const XmlNode *properties = element->firstChild(QStringLiteral("Properties"));

        QList<const XmlNode *> nested;
        for (const XmlNode *childNodes : element->childrenNamed({QStringLiteral("ChildNodes")}))
            for (const auto &child : childNodes->children)
                if (child->kind == XmlNode::Kind::element)
                    nested.append(child.get());

        if (!plugin.contains(QStringLiteral("ToolContainer")))
            tools.append({toolId, plugin.isEmpty() ? QStringLiteral("Unknown") : plugin, x, y, annotationOf(properties),
                          configurationOf(*element, properties), ownNameOf(properties)});
        const bool hasNestedNode = std::any_of(nested.begin(), nested.end(),
                                               [](const XmlNode *n) { return n->name == QStringLiteral("Node"); });
        if (hasNestedNode)
            walkNodes(nested, x, y, tools);
    }
}

QList<const XmlNode *> elementChildren(const XmlNode &parent) {
    QList<const XmlNode *> elements;
    for (const auto &child : parent.children)
        if (child->kind == XmlNode::Kind::element)
            elements.append(child.get());
    return elements;
}

} // namespace

QString AlteryxToolNode::shortPlugin() const {
    const qsizetype dot = plugin.lastIndexOf(u'.');
    return dot < 0 ? plugin : plugin.mid(dot + 1);
}

AlteryxDocumentModel AlteryxYxmdParser::parse(const QString &text) {
    const qsizetype start = std::find_if(text.begin(), text.end(), [](QChar c) { return !c.isSpace(); }) - text.begin();
    if (start >= text.size() || text[start] != u'<')
        throw AlteryxFormatError(QStringLiteral("Not Alteryx workflow XML (expected <AlteryxDocument>…)"));
    // The reader refuses a declaration that does not stand at the very start, so the leading blank lines go.
    const std::unique_ptr<XmlNode> root = readTree(text.mid(start));
    if (root->name != QStringLiteral("AlteryxDocument"))
        throw AlteryxFormatError(QStringLiteral("Root element is <%1>, expected <AlteryxDocument>").arg(root->name));

    AlteryxDocumentModel model;
    model.yxmdVersion = root->attribute(QStringLiteral("yxmdVer"));
    for (const XmlNode *nodes : root->childrenNamed({QStringLiteral("Nodes")}))
        walkNodes(elementChildren(*nodes), 0, 0, model.tools);
    for (const XmlNode *connections : root->childrenNamed({QStringLiteral("Connections")})) {
        for (const XmlNode *connection : connections->childrenNamed({QStringLiteral("Connection")})) {
            const XmlNode *origin = connection->firstChild(QStringLiteral("Origin"));
            const XmlNode *destination = connection->firstChild(QStringLiteral("Destination"));
            if (!origin || !destination)
                continue;
            AlteryxConnection item;
            item.originToolId = origin->attribute(QStringLiteral("ToolID")).value_or(QString()).trimmed();
            item.destinationToolId = destination->attribute(QStringLiteral("ToolID")).value_or(QString()).trimmed();
            if (item.originToolId.isEmpty() || item.destinationToolId.isEmpty())
                continue;
            if (const auto port = origin->attribute(QStringLiteral("Connection")))
                item.originPort = port->trimmed();
            if (const auto port = destination->attribute(QStringLiteral("Connection")))
                item.destinationPort = port->trimmed();
            model.connections.append(item);
        }
    }
    return model;
}

} // namespace kto
