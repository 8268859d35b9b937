#include "ai/sql_ai_suggestion_review.h"

#include <QStringList>
#include <algorithm>

namespace kto {

namespace {

QString commentedLines(const QString &replacedText) {
    QStringList lines = replacedText.split(QLatin1Char('\n'));
    for (QString &line : lines)
        line = line.trimmed().isEmpty() ? QStringLiteral("--") : QStringLiteral("-- ") + line;
    return lines.join(QLatin1Char('\n'));
}

} // namespace

std::optional<SqlAiSelectionContext> SqlAiSelectionContext::fromSelection(const QString &text, int anchor, int position,
                                                                          const QString &scriptId,
                                                                          const QString &scriptName) {
    const int start = std::min(anchor, position);
    const int end = std::max(anchor, position);
    if (start < 0 || start == end || text.isEmpty() || end > text.size())
        return std::nullopt;
    const QString selected = text.mid(start, end - start);
    if (selected.trimmed().isEmpty())
        return std::nullopt;
    SqlAiSelectionContext context;
    context.scriptName = scriptName;
    context.scriptId = scriptId;
    context.startLine = 1 + int(QStringView(text).left(start).count(QLatin1Char('\n')));
    context.endLine = 1 + int(QStringView(text).left(end).count(QLatin1Char('\n')));
    context.selectedText = selected;
    context.startOffset = start;
    context.endOffset = end;
    return context;
}

QString normalizeSuggestedSqlForStatementReplace(const QString &text) {
    QString sql = text.trimmed();
    if (sql.endsWith(QLatin1Char(';'))) {
        sql.chop(1);
        while (!sql.isEmpty() && sql.back().isSpace())
            sql.chop(1);
    }
    return sql;
}

QString buildAiSuggestionReviewBlock(const QString &replacedText, const QString &suggestedSql) {
    QString block = commentedLines(replacedText);
    const QString suggestion = normalizeSuggestedSqlForStatementReplace(suggestedSql);
    if (!suggestion.isEmpty())
        block += QLatin1Char('\n') + suggestion;
    return block;
}

SqlAiSuggestionReviewState buildReviewState(const QString &explanation, const QString &replacedText, int start,
                                            const QString &block, const QString &suggestedSql) {
    const int commented = int(commentedLines(replacedText).size());
    SqlAiSuggestionReviewState state;
    state.removedStart = start;
    state.removedEnd = start + commented;
    state.addedStart = start + commented + 1;
    state.addedEnd = start + int(block.size());
    state.replacedText = replacedText;
    state.suggestedSql = normalizeSuggestedSqlForStatementReplace(suggestedSql);
    state.explanation = explanation.trimmed();
    return state;
}

} // namespace kto
