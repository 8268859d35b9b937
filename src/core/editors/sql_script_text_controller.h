#pragma once

// The marks of the inline SQL editor's text: the failed statement (error range) and a review block
// (removed and added ranges). It only keeps ranges; the widget paints what paintedRanges gives.

#include "interpreter/sql_failed_statement_locator.h"

#include <QColor>
#include <QList>
#include <optional>

namespace kto {

enum class SqlScriptMark { error, removed, added };

struct SqlScriptPaintedRange {
    TextRange range;
    SqlScriptMark mark;
    bool operator==(const SqlScriptPaintedRange &) const = default;
};

class SqlScriptTextController {
public:
    // Opaque backgrounds of the marks.
    static QColor background(SqlScriptMark mark);

    const std::optional<TextRange> &errorRange() const { return error_; }
    const std::optional<TextRange> &removedRange() const { return removed_; }
    const std::optional<TextRange> &addedRange() const { return added_; }

    // Each returns whether the text field must repaint: setting always does, clearing only a set range.
    bool setErrorHighlight(const TextRange &range);
    bool clearErrorHighlight();
    bool setSuggestionReviewHighlight(const TextRange &added, const TextRange &removed); // clears the error
    bool clearSuggestionReviewHighlight();
    bool clearAllHighlights();

    // What to paint over a text of that length: both review ranges when set, else a valid error range.
    QList<SqlScriptPaintedRange> paintedRanges(int textLength) const;

private:
    std::optional<TextRange> error_;
    std::optional<TextRange> removed_;
    std::optional<TextRange> added_;
};

// The ranges that lie inside the text, by start; a range starting before the previous one's end is
// skipped, so the pieces never overlap.
QList<SqlScriptPaintedRange> nonOverlappingRanges(QList<SqlScriptPaintedRange> ranges, int textLength);

} // namespace kto
