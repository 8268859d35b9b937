#include "editors/sql_script_text_controller.h"

#include <algorithm>

namespace kto {

namespace {

bool liesInside(const TextRange &range, int textLength) {
    return range.start >= 0 && range.end <= textLength && range.start < range.end;
}

} // namespace

QColor SqlScriptTextController::background(SqlScriptMark mark) {
    return mark == SqlScriptMark::added ? QColor(0xC8, 0xE6, 0xC9) : QColor(0xFF, 0xCD, 0xD2);
}

bool SqlScriptTextController::setErrorHighlight(const TextRange &range) {
    error_ = range;
    return true;
}

bool SqlScriptTextController::clearErrorHighlight() {
    if (!error_)
        return false;
    error_.reset();
    return true;
}

bool SqlScriptTextController::setSuggestionReviewHighlight(const TextRange &added, const TextRange &removed) {
    added_ = added;
    removed_ = removed;
    error_.reset();
    return true;
}

bool SqlScriptTextController::clearSuggestionReviewHighlight() {
    if (!added_ && !removed_)
        return false;
    added_.reset();
    removed_.reset();
    return true;
}

bool SqlScriptTextController::clearAllHighlights() {
    const bool changed = error_ || added_ || removed_;
    error_.reset();
    added_.reset();
    removed_.reset();
    return changed;
}

QList<SqlScriptPaintedRange> SqlScriptTextController::paintedRanges(int textLength) const {
    if (added_ && removed_)
        return nonOverlappingRanges({{*removed_, SqlScriptMark::removed}, {*added_, SqlScriptMark::added}}, textLength);
    if (error_ && liesInside(*error_, textLength))
        return {{*error_, SqlScriptMark::error}};
    return {};
}

QList<SqlScriptPaintedRange> nonOverlappingRanges(QList<SqlScriptPaintedRange> ranges, int textLength) {
    ranges.removeIf([textLength](const SqlScriptPaintedRange &r) { return !liesInside(r.range, textLength); });
    std::stable_sort(ranges.begin(), ranges.end(), [](const SqlScriptPaintedRange &a, const SqlScriptPaintedRange &b) {
        return a.range.start < b.range.start;
    });
    QList<SqlScriptPaintedRange> kept;
    int paintedTo = 0;
    for (const SqlScriptPaintedRange &r : ranges) {
        if (r.range.start < paintedTo)
            continue;
        kept.push_back(r);
        paintedTo = r.range.end;
    }
    return kept;
}

} // namespace kto
