#include "interpreter/sql_failed_statement_locator.h"

#include "interpreter/sql_statement_splitter.h"

namespace kto {

namespace {

bool isLocatorSpace(QChar c) {
    const char16_t u = c.unicode();
    return (u >= 0x09 && u <= 0x0D) || u == 0x20 || u == 0x85 || u == 0xA0 || u == 0x1680 ||
           (u >= 0x2000 && u <= 0x200A) || u == 0x2028 || u == 0x2029 || u == 0x202F || u == 0x205F || u == 0x3000 ||
           u == 0xFEFF;
}

QString trimmedText(const QString &text) {
    int from = 0;
    int to = text.size();
    while (from < to && isLocatorSpace(text[from]))
        ++from;
    while (to > from && isLocatorSpace(text[to - 1]))
        --to;
    return text.mid(from, to - from);
}

bool isLineBreak(QChar c) { return c == QLatin1Char('\n') || c == QLatin1Char('\r'); }

std::optional<int> firstExecutableOffset(const QString &text, int start, int end) {
    int pos = start;
    while (pos < end) {
        while (pos < end && isLineBreak(text[pos]))
            ++pos;
        int lineEnd = pos;
        while (lineEnd < end && !isLineBreak(text[lineEnd]))
            ++lineEnd;
        int first = pos;
        while (first < lineEnd && isLocatorSpace(text[first]))
            ++first;
        if (first < lineEnd && text.mid(first, 2) != QLatin1String("--"))
            return first;
        pos = lineEnd;
    }
    return std::nullopt;
}

} // namespace

std::optional<TextRange> locateFailedSqlStatement(const QString &script, int statementNumber) {
    if (statementNumber < 1 || script.isEmpty())
        return std::nullopt;
    int searchFrom = 0;
    int count = 0;
    std::optional<TextRange> range;
    for (const QString &piece : SqlStatementSplitter::splitStatements(script)) {
        const QString statement = trimmedText(piece);
        if (statement.isEmpty())
            continue;
        const int found = script.indexOf(statement, searchFrom);
        TextRange current;
        if (found >= 0) {
            current = {found, int(found + statement.size())};
            searchFrom = current.end;
        } else {
            current = {searchFrom, std::min<int>(searchFrom + statement.size(), script.size())};
        }
        if (!isCommentOrBlankOnly(statement) && ++count == statementNumber) {
            range = current;
            break;
        }
    }
    if (!range || range->start >= range->end || range->start >= script.size())
        return std::nullopt;
    const std::optional<int> first = firstExecutableOffset(script, range->start, range->end);
    if (!first || *first >= range->end)
        return std::nullopt;
    return TextRange{*first, std::min<int>(range->end, script.size())};
}

} // namespace kto
