#include "interpreter/sql_statement_splitter.h"

#include "interpreter/do_commands.h"
#include "interpreter/sql_lexing.h"

namespace kto {

namespace {

bool isCommentLine(const QString &line) { return line.trimmed().startsWith(QLatin1String("--")); }

QString joinTrimmed(const QStringList &lines) { return lines.join(QLatin1Char('\n')).trimmed(); }

} // namespace

QStringList splitScriptLines(const QString &text) {
    static const QRegularExpression lineBreak(QStringLiteral("\\r?\\n"));
    return text.split(lineBreak);
}

QStringList SqlStatementSplitter::splitStatements(const QString &script) {
    QStringList result;
    QString buffer;
    int pos = 0;
    while (pos < script.size()) {
        if (script[pos] == QLatin1Char(';')) {
            flushBuffer(result, buffer);
            ++pos;
            continue;
        }
        const sql_lexing::Region region = sql_lexing::regionAt(script, pos);
        buffer += script.mid(pos, region.end - pos);
        pos = region.end;
    }
    flushBuffer(result, buffer);
    return result;
}

void SqlStatementSplitter::flushBuffer(QStringList &result, QString &buffer) {
    const QString text = buffer.trimmed();
    buffer.clear();
    if (!text.isEmpty())
        result += splitTrailingSqlAfterDo(text);
}

bool SqlStatementSplitter::isStandaloneDoEmbedLine(const QString &line) {
    return DoScriptCommand::tryParseDoScriptOnlyLine(line) || DoFlowCommand::tryParseDoFlowOnlyLine(line);
}

QStringList SqlStatementSplitter::splitTrailingSqlAfterDo(const QString &statement) {
    const QStringList lines = splitScriptLines(statement);
    for (int i = 0; i < lines.size(); ++i) {
        const QString trimmed = lines[i].trimmed();
        if (trimmed.isEmpty() || isCommentLine(trimmed))
            continue;
        const QString rest = joinTrimmed(lines.mid(i + 1));
        if (!isStandaloneDoEmbedLine(trimmed) || rest.isEmpty())
            break;
        QStringList pieces;
        const QString before = joinTrimmed(lines.mid(0, i));
        if (!before.isEmpty())
            pieces << before;
        pieces << trimmed << rest;
        return pieces;
    }
    return {statement};
}

bool isCommentOrBlankOnly(const QString &text) {
    for (const QString &line : splitScriptLines(text)) {
        const QString trimmed = line.trimmed();
        if (!trimmed.isEmpty() && !trimmed.startsWith(QLatin1String("--")))
            return false;
    }
    return !text.trimmed().isEmpty();
}

LeadingComments splitLeadingComments(const QString &statement) {
    const QStringList lines = splitScriptLines(statement);
    QStringList comments;
    int first = 0;
    for (; first < lines.size(); ++first) {
        const QString trimmed = lines[first].trimmed();
        if (trimmed.isEmpty())
            continue;
        if (!trimmed.startsWith(QLatin1String("--")))
            break;
        comments << trimmed;
    }
    LeadingComments result;
    if (!comments.isEmpty())
        result.comments = comments.join(QLatin1Char('\n'));
    result.body = joinTrimmed(lines.mid(first));
    return result;
}

const QRegularExpression &SqlStepMarker::pattern() {
    static const QRegularExpression compiled(QStringLiteral("--\\s*-+\\s*Step\\s+\\d+\\s+--\\s+(.+?)\\s+--\\s+\\S+"));
    return compiled;
}

std::optional<QString> SqlStepMarker::taskNameOf(const QString &line) {
    const QRegularExpressionMatch match = pattern().match(line.trimmed());
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(1).trimmed();
}

std::optional<int> SqlStepMarker::stepNumberOf(const QString &line) {
    static const QRegularExpression number(QStringLiteral("Step\\s+(\\d+)"));
    if (!taskNameOf(line))
        return std::nullopt;
    const QRegularExpressionMatch match = number.match(line);
    return match.hasMatch() ? std::optional<int>(match.captured(1).toInt()) : std::nullopt;
}

} // namespace kto
