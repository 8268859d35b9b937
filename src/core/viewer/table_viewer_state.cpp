/*
 * Keeps what the viewer filters and sorts by, and hands it over as one query. The filter has two
 * rival sources, and each method that fills one empties the other, so whereBody() finds at most
 * one of them filled.
 */
#include "viewer/table_viewer_state.h"

#include <QStringList>

namespace kto {

void TableViewerState::switchTable(const QString &table, const QString &persistedWhere) {
    table_ = table;
    conditions_.clear();
    whereOverride_ = persistedWhere.trimmed();
    whereDraftInvalid_ = false;
}

QString TableViewerState::whereBody() const {
    // The typed text is stored trimmed, so blank text counts as none and falls through to the cell
    // conditions.
    return !whereOverride_.isEmpty() ? whereOverride_ : combineWhereClauses(conditions_);
}

void TableViewerState::applyWhere(const QString &text) {
    conditions_.clear();
    whereOverride_ = text.trimmed();
    whereDraftInvalid_ = false;
}

void TableViewerState::addCondition(const TableViewerFilterCondition &condition, bool replace) {
    if (replace)
        conditions_.clear();
    conditions_.append(condition);
    whereOverride_.clear();
    whereDraftInvalid_ = false;
}

bool TableViewerState::clearFilters() {
    // Read before the clearing: afterwards the answer would always be false.
    const bool had = hasActiveFilter();
    conditions_.clear();
    whereOverride_.clear();
    whereDraftInvalid_ = false;
    return had;
}

void TableViewerState::setQuickSort(const QString &column, bool ascending) {
    sortColumn_ = column;
    sortAscending_ = ascending;
}

bool TableViewerState::clearQuickSort() {
    if (!hasQuickSort())
        return false;
    sortColumn_.clear();
    sortAscending_ = true;
    return true;
}

QString TableViewerState::headerSignsFor(const QString &column) const {
    QStringList signs;
    for (const TableViewerFilterCondition &condition : conditions_)
        if (condition.columnName.compare(column, Qt::CaseInsensitive) == 0)
            signs << condition.headerSign;
    return signs.join(QString::fromUtf8(" · "));
}

TableViewerQuery TableViewerState::query(const QString &resolvedWhere) const {
    // A sort column made only of blanks counts as no sort and is passed on as empty.
    return TableViewerQuery{table_, resolvedWhere, hasQuickSort() ? sortColumn_ : QString(), sortAscending_};
}

} // namespace kto
