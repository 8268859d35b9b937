#pragma once

// A suggested replacement of SQL placed into a script for review: the old lines commented out above the
// suggestion, so that the user sees both and accepts or cancels. Offsets are in UTF-16 code units.

#include "interpreter/sql_failed_statement_locator.h"

#include <QString>
#include <optional>

namespace kto {

// The answer of the SQL error assist, or of a chat answer about selected lines.
struct SqlErrorAiSuggestion {
    QString explanation;
    QString suggestedSql;
};

// Lines of a script the user selected, as handed to the assistant.
struct SqlAiSelectionContext {
    QString scriptName;
    QString scriptId;
    int startLine = 1; // counted from 1
    int endLine = 1;
    QString selectedText;
    int startOffset = 0;
    int endOffset = 0;

    // None when the selection is collapsed, reaches outside the text, or holds only blanks.
    static std::optional<SqlAiSelectionContext> fromSelection(const QString &text, int anchor, int position,
                                                              const QString &scriptId, const QString &scriptName);
};

struct SqlAiSuggestionReviewState {
    int removedStart = 0;
    int removedEnd = 0;
    int addedStart = 0;
    int addedEnd = 0;
    QString replacedText;
    QString suggestedSql; // normalised
    QString explanation;  // trimmed

    TextRange removedRange() const { return {removedStart, removedEnd}; }
    TextRange addedRange() const { return {addedStart, addedEnd}; }
};

// Trimmed, and one trailing ";" dropped with the blanks before it.
QString normalizeSuggestedSqlForStatementReplace(const QString &text);
// Each line of the replaced text as "-- line" ("--" for a blank one), then "\n" and the suggestion.
QString buildAiSuggestionReviewBlock(const QString &replacedText, const QString &suggestedSql);
SqlAiSuggestionReviewState buildReviewState(const QString &explanation, const QString &replacedText, int start,
                                            const QString &block, const QString &suggestedSql);

} // namespace kto
