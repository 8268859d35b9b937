#include "ai/message_parser.h"

#include "interpreter/engine_statement_reader.h"

#include "platform/console.h"

#include <QRegularExpression>

namespace kto {

namespace {

constexpr auto kDotAll = QRegularExpression::DotMatchesEverythingOption;

QRegularExpression pattern(const QString &text, QRegularExpression::PatternOptions extra = {}) {
    return QRegularExpression(text, kDotAll | extra);
}

std::optional<QString> firstCapture(const QRegularExpression &expression, const QString &text) {
    const QRegularExpressionMatch match = expression.match(text);
    return match.hasMatch() ? std::optional(match.captured(1)) : std::nullopt;
}

const QRegularExpression &messageTag() {
    static const QRegularExpression tag = pattern(QStringLiteral("<message>(.*?)</message>"));
    return tag;
}
const QRegularExpression &flowTag() {
    static const QRegularExpression tag = pattern(QStringLiteral("<json_flow>(.*?)</json_flow>"));
    return tag;
}
const QRegularExpression &sqlTag() {
    static const QRegularExpression tag = pattern(QStringLiteral("<sql>(.*?)</sql>"));
    return tag;
}

QString messageTextOf(const QString &answer) {
    if (const auto block = firstCapture(messageTag(), answer))
        return block->trimmed();
    QString text = answer.trimmed();
    text.remove(sqlTag());
    text = text.trimmed();
    text.remove(flowTag());
    return text.trimmed();
}

std::optional<Json> flowOf(const QString &answer) {
    const auto block = firstCapture(flowTag(), answer);
    if (!block || block->trimmed().isEmpty())
        return std::nullopt;
    const std::string text = toStd(block->trimmed());
    try {
        Json json = Json::parse(text);
        if (json.is_object())
            return json;
        printLine(QStringLiteral("Error parsing JSON flow: the flow is not a JSON object"));
    } catch (const std::exception &error) {
        printLine(QStringLiteral("Error parsing JSON flow: ") + QString::fromUtf8(error.what()));
    }
    return std::nullopt;
}

// A SELECT in prose: from the word to the end, cut after the last ";" or before the first blank line,
// taken only when the engine's parser reads it as statements: prose that merely says "select" is no SQL.
std::optional<QString> bareSelect(const QString &answer) {
    const qsizetype at = answer.indexOf(QLatin1String("SELECT"), 0, Qt::CaseInsensitive);
    if (at < 0)
        return std::nullopt;
    QString rest = answer.mid(at).trimmed();
    if (const qsizetype semicolon = rest.lastIndexOf(QLatin1Char(';')); semicolon >= 0)
        rest = rest.left(semicolon + 1);
    else if (const qsizetype blank = rest.indexOf(QLatin1String("\n\n")); blank >= 0)
        rest = rest.left(blank);
    rest = rest.trimmed();
    return rest.isEmpty() || countStatementsWithEngine(rest) == 0 ? std::nullopt : std::optional(rest);
}

std::optional<QString> sqlOf(const QString &answer) {
    static const QRegularExpression sqlFence = pattern(QStringLiteral("```sql\\s*(.*?)```"));
    static const QRegularExpression anyFence = pattern(QStringLiteral("```\\s*(.*?)```"));
    static const QRegularExpression sqlFenceAnyCase =
        pattern(QStringLiteral("```\\s*sql\\s*(.*?)```"), QRegularExpression::CaseInsensitiveOption);
    const auto filled = [](const std::optional<QString> &sql) { return sql && !sql->isEmpty(); };
    std::optional<QString> sql;
    if (const auto block = firstCapture(sqlTag(), answer))
        sql = block->trimmed();
    if (!filled(sql))
        if (const auto fenced = firstCapture(sqlFence, answer))
            sql = fenced->trimmed();
    if (!filled(sql))
        if (const auto fenced = firstCapture(anyFence, answer);
            fenced && fenced->trimmed().toUpper().startsWith(QLatin1String("SELECT")))
            sql = fenced->trimmed();
    if (!filled(sql))
        if (const auto fenced = firstCapture(sqlFenceAnyCase, answer))
            sql = fenced->trimmed();
    if (!filled(sql))
        if (const auto bare = bareSelect(answer))
            sql = bare;
    return sql;
}

} // namespace

ParsedMessage MessageParser::parseMessage(const QString &answer) {
    ParsedMessage parsed;
    parsed.messageText = messageTextOf(answer);
    parsed.flow = flowOf(answer);
    parsed.isValidFlow = parsed.flow && isValidWorkflowStructure(*parsed.flow);
    const auto block = firstCapture(flowTag(), answer);
    if (block && !block->trimmed().isEmpty() && !parsed.isValidFlow)
        parsed.flowProblem =
            parsed.flow ? QStringLiteral("The proposed flow cannot be loaded: it needs \"workflowName\" and a list "
                                         "of \"tasks\", each with \"id\", \"type\", \"name\" and a \"position\" "
                                         "of \"x\" and \"y\".")
                        : QStringLiteral("The proposed flow cannot be loaded: its JSON could not be read as one "
                                         "object.");
    parsed.sql = sqlOf(answer);
    parsed.hasSql = parsed.sql && !parsed.sql->isEmpty();
    return parsed;
}

bool MessageParser::isValidWorkflowStructure(const Json &flow) {
    if (!flow.is_object() || !flow.contains("workflowName") || !flow.contains("tasks") || !flow["tasks"].is_array())
        return false;
    for (const Json &task : flow["tasks"]) {
        if (!task.is_object())
            return false;
        for (const char *key : {"id", "type", "name", "position"})
            if (!task.contains(key))
                return false;
        const Json &position = task["position"];
        if (!position.is_object() || !position.contains("x") || !position.contains("y"))
            return false;
    }
    return true;
}

} // namespace kto
