#include "interpreter/do_commands.h"

#include "interpreter/sql_statement_splitter.h"
#include "text/sql_text.h"

#include <QRegularExpression>
#include <QStringList>

namespace kto {

namespace {

std::optional<QString> unquote(const QString &text, QChar quote) {
    QString value;
    for (int i = 1; i < text.size(); ++i) {
        if (text[i] != quote) {
            value += text[i];
            continue;
        }
        if (i + 1 < text.size() && text[i + 1] == quote) {
            value += quote;
            ++i;
            continue;
        }
        if (!text.mid(i + 1).trimmed().isEmpty())
            return std::nullopt;
        return value;
    }
    return std::nullopt; // unterminated
}

QRegularExpression doLinePattern(const QString &keyword) {
    return QRegularExpression(QStringLiteral("^DO\\s+%1\\s+(.+)$").arg(keyword),
                              QRegularExpression::CaseInsensitiveOption |
                                  QRegularExpression::DotMatchesEverythingOption);
}

// `pattern` is one of the DO line patterns, compiled once: the splitter tries them on every line.
std::optional<QString> targetOfLine(const QString &line, const QRegularExpression &pattern) {
    QString text = line.trimmed();
    if (text.endsWith(QLatin1Char(';')))
        text = text.chopped(1).trimmed();
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const QString rest = match.captured(1).trimmed();
    if (rest.isEmpty())
        return std::nullopt;
    std::optional<QString> target = parseDoCommandTargetLiteral(rest);
    if (!target || target->isEmpty())
        return std::nullopt;
    return target;
}

// The one code line of a statement, or none when it has no code line or more than one.
std::optional<QString> onlyCodeLine(const QString &statement) {
    std::optional<QString> code;
    for (const QString &line : splitScriptLines(statement)) {
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith(QLatin1String("--")))
            continue;
        if (code)
            return std::nullopt;
        code = trimmed;
    }
    return code;
}

} // namespace

QString quotedDoCommandTarget(const QString &name) { return duckDbSqlStringLiteral(name); }

std::optional<QString> parseDoCommandTargetLiteral(const QString &text) {
    const QString rest = text.trimmed();
    if (rest.isEmpty())
        return std::nullopt;
    if (rest.startsWith(QLatin1Char('\'')) || rest.startsWith(QLatin1Char('"')))
        return unquote(rest, rest[0]);
    static const QRegularExpression bareWord(QStringLiteral("^(\\S+)\\s*$"));
    const QRegularExpressionMatch match = bareWord.match(rest);
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(1);
}

std::optional<DoScriptPayload> DoScriptCommand::tryParseDoScriptOnlyLine(const QString &line) {
    static const QRegularExpression doScript = doLinePattern(QStringLiteral("SCRIPT"));
    if (std::optional<QString> target = targetOfLine(line, doScript))
        return DoScriptPayload{*target};
    return std::nullopt;
}

std::optional<DoScriptPayload> DoScriptCommand::tryParseDoScriptOnlyStatement(const QString &statement) {
    const std::optional<QString> line = onlyCodeLine(statement);
    return line ? tryParseDoScriptOnlyLine(*line) : std::nullopt;
}

std::optional<DoFlowPayload> DoFlowCommand::tryParseDoFlowOnlyLine(const QString &line) {
    static const QRegularExpression doFlow = doLinePattern(QStringLiteral("FLOW"));
    if (std::optional<QString> target = targetOfLine(line, doFlow))
        return DoFlowPayload{*target};
    return std::nullopt;
}

std::optional<DoFlowPayload> DoFlowCommand::tryParseDoFlowOnlyStatement(const QString &statement) {
    const std::optional<QString> line = onlyCodeLine(statement);
    return line ? tryParseDoFlowOnlyLine(*line) : std::nullopt;
}

} // namespace kto
