#include "alteryx/alteryx_pattern_collapse.h"

#include "alteryx/alteryx_config_reader.h"
#include "alteryx/alteryx_field_sanitize.h"
#include "alteryx/alteryx_text_input.h"
#include "alteryx/alteryx_tool_kinds.h"

#include <QRegularExpression>
#include <QHash>
#include <QQueue>
#include <QSet>

namespace kto {

namespace {

constexpr int kForwardSteps = 12;
constexpr int kBackwardSteps = 6;
constexpr int kUpstreamQueueTakes = 24;

using ValueMap = QHash<QString, QString>;

struct Graph {
    QHash<QString, const AlteryxToolNode *> tools;
    QHash<QString, QList<const AlteryxConnection *>> outgoing;
    QHash<QString, QList<const AlteryxConnection *>> incoming;

    const AlteryxToolNode *tool(const QString &id) const { return tools.value(id, nullptr); }
};

bool isKind(const AlteryxToolNode *tool, AlteryxToolKind kind) { return tool && alteryx_kinds::is(kind, *tool); }

QStringList walkForward(const Graph &graph, const QString &start, const QSet<QString> &consumed) {
    QStringList forward;
    bool passedJson = false;
    QString current = start;
    for (int step = 0; step < kForwardSteps; ++step) {
        QStringList absorbable;
        for (const AlteryxConnection *connection : graph.outgoing.value(current)) {
            const AlteryxToolNode *candidate = graph.tool(connection->destinationToolId);
            if (!candidate || consumed.contains(candidate->toolId))
                continue;
            if (alteryx_kinds::isJsonParse(*candidate) || isKind(candidate, AlteryxToolKind::select) ||
                (!passedJson && isKind(candidate, AlteryxToolKind::formula)))
                absorbable.append(candidate->toolId);
        }
        if (absorbable.size() != 1)
            break;
        current = absorbable.first();
        forward.append(current);
        passedJson = passedJson || alteryx_kinds::isJsonParse(*graph.tool(current));
    }
    return forward;
}

QStringList walkBackward(const Graph &graph, const QString &start, const QSet<QString> &consumed) {
    QStringList backward;
    QString current = start;
    for (int step = 0; step < kBackwardSteps; ++step) {
        const auto incoming = graph.incoming.value(current);
        if (incoming.size() != 1)
            break;
        const AlteryxToolNode *predecessor = graph.tool(incoming.first()->originToolId);
        if (!predecessor || consumed.contains(predecessor->toolId) ||
            !(isKind(predecessor, AlteryxToolKind::formula) || isKind(predecessor, AlteryxToolKind::textInput)) ||
            graph.outgoing.value(predecessor->toolId).size() > 2)
            break;
        current = predecessor->toolId;
        backward.append(current);
    }
    return backward;
}

ValueMap upstreamTextInputValues(const Graph &graph, const QStringList &members) {
    ValueMap values;
    QQueue<QString> queue;
    for (const QString &id : members)
        queue.enqueue(id);
    QSet<QString> seen;
    for (int taken = 0; taken < kUpstreamQueueTakes && !queue.isEmpty(); ++taken) {
        const QString id = queue.dequeue();
        if (seen.contains(id))
            continue;
        seen.insert(id);
        const AlteryxToolNode *tool = graph.tool(id);
        if (isKind(tool, AlteryxToolKind::textInput)) {
            const auto table = AlteryxTextInputTable::fromConfigurationXml(tool->configXml, tool->annotation);
            if (!table.columns.isEmpty() && !table.rows.isEmpty())
                for (qsizetype i = 0; i < table.columns.size(); ++i) {
                    const QString value = i < table.rows.first().size() ? table.rows.first()[i] : QString();
                    values.insert(table.columns[i], value);
                    values.insert(table.columns[i].toLower(), value);
                }
        }
        for (const AlteryxConnection *connection : graph.incoming.value(id))
            queue.enqueue(connection->originToolId);
    }
    return values;
}

// A concatenation of double-quoted literals and [field] references; anything else makes it fail.
std::optional<QString> evalConcat(const QString &expression, const ValueMap &values) {
    QString out;
    bool sawPart = false;
    for (qsizetype i = 0; i < expression.size();) {
        const QChar c = expression[i];
        if (c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'+') {
            ++i;
        } else if (c == u'"' || c == u'[') {
            const qsizetype end = expression.indexOf(c == u'"' ? u'"' : u']', i + 1);
            if (end < 0)
                return std::nullopt;
            const QString content = expression.mid(i + 1, end - i - 1);
            if (c == u'"') {
                out += content;
            } else {
                const QString name = content.trimmed();
                out += values.contains(name) ? values.value(name) : values.value(name.toLower());
            }
            sawPart = true;
            i = end + 1;
        } else {
            return std::nullopt;
        }
    }
    return sawPart ? std::optional<QString>(out) : std::nullopt;
}

std::optional<QString> formulaUrl(const AlteryxToolNode &tool, const ValueMap &values) {
    std::optional<QString> anyField;
    std::optional<QString> urlField;
    const auto tree = alteryx_config::treeOf(tool.configXml);
    for (const alteryx_config::Element *element :
         tree ? tree->elements(QStringLiteral("FormulaField")) : QList<const alteryx_config::Element *>()) {
        const QString field = element->attribute(QStringLiteral("field")).value_or(QString()).trimmed();
        if (field.isEmpty())
            continue;
        const QString expression = element->attribute(QStringLiteral("expression")).value_or(QString());
        const auto evaluated = evalConcat(expression, values);
        if (!evaluated)
            continue;
        const QString url = evaluated->trimmed();
        const QString lower = url.toLower();
        if (!lower.startsWith(QStringLiteral("http://")) && !lower.startsWith(QStringLiteral("https://")))
            continue;
        anyField = url;
        if (field.compare(u"url", Qt::CaseInsensitive) == 0)
            urlField = url;
    }
    return urlField ? urlField : anyField;
}

std::optional<QString> urlInText(const QString &text) {
    static const QRegularExpression url(QStringLiteral("https?://[^\\s<>\"']+"),
                                        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = url.match(AlteryxFieldSanitize::decodeXmlEntities(text));
    if (!match.hasMatch())
        return std::nullopt;
    const QString found = match.captured(0);
    if (found.contains(QStringLiteral("+[")) || found.endsWith(u'+'))
        return std::nullopt;
    return found;
}

std::optional<QString> suggestedUrl(const Graph &graph, const QStringList &members) {
    const ValueMap values = upstreamTextInputValues(graph, members);
    for (auto it = members.crbegin(); it != members.crend(); ++it) {
        const AlteryxToolNode *tool = graph.tool(*it);
        if (isKind(tool, AlteryxToolKind::formula))
            if (const auto url = formulaUrl(*tool, values); url && !url->isEmpty())
                return AlteryxPatternCollapser::redactUrlSecrets(*url);
    }
    for (const QString &id : members) {
        const AlteryxToolNode *tool = graph.tool(id);
        if (!tool)
            continue;
        for (const QString &text : {tool->configXml.value_or(QString()), tool->annotation})
            if (const auto url = urlInText(text))
                return AlteryxPatternCollapser::redactUrlSecrets(*url);
    }
    return std::nullopt;
}

} // namespace

QString AlteryxPatternCollapser::redactUrlSecrets(const QString &url) {
    static const QRegularExpression secret(QStringLiteral("([?&](?:api_key|apikey|key|token|access_token)=)([^&]*)"),
                                           QRegularExpression::CaseInsensitiveOption);
    QString result = url;
    result.replace(secret, QStringLiteral("\\1<SECRET>"));
    return result;
}

QList<AlteryxCollapsedGroup> AlteryxPatternCollapser::find(const QList<AlteryxConnection> &connections,
                                                           const QList<AlteryxToolNode> &tools) {
    Graph graph;
    for (const AlteryxToolNode &tool : tools)
        graph.tools.insert(tool.toolId, &tool);
    for (const AlteryxConnection &connection : connections) {
        if (!graph.tool(connection.originToolId) || !graph.tool(connection.destinationToolId))
            continue;
        graph.outgoing[connection.originToolId].append(&connection);
        graph.incoming[connection.destinationToolId].append(&connection);
    }
    QSet<QString> consumed;
    QList<AlteryxCollapsedGroup> groups;
    for (const AlteryxToolNode &tool : tools) {
        if (consumed.contains(tool.toolId) || !alteryx_kinds::isDownload(tool))
            continue;
        const QStringList forward = walkForward(graph, tool.toolId, consumed);
        if (std::none_of(forward.begin(), forward.end(),
                         [&](const QString &id) { return alteryx_kinds::isJsonParse(*graph.tool(id)); }))
            continue;
        const QStringList backward = walkBackward(graph, tool.toolId, consumed);
        QStringList members;
        for (auto it = backward.crbegin(); it != backward.crend(); ++it)
            members.append(*it);
        members.append(tool.toolId);
        members += forward;
        members.removeDuplicates();
        AlteryxCollapsedGroup group;
        group.toolIds = members;
        group.anchorToolId = tool.toolId;
        group.suggestedUrl = suggestedUrl(graph, members);
        groups.append(group);
        for (const QString &id : members)
            consumed.insert(id);
    }
    return groups;
}

} // namespace kto
