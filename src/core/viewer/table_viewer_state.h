#pragma once

#include "viewer/table_viewer_sql.h"

#include <QList>
#include <QString>

namespace kto {

// What the table viewer filters and orders by. The typed WHERE text and the cell filters take turns:
// whichever was set last is in force. Every change that returns true asks for a full reload.
class TableViewerState {
public:
    const QString &table() const { return table_; }
    // Another table: the filter comes back from what the caller remembered for it; the quick sort stays
    // (the viewer drops it when the new table has no such column).
    void switchTable(const QString &table, const QString &persistedWhere = {});

    // The WHERE body in force: the typed text, or the cell filters combined.
    QString whereBody() const;
    bool hasActiveFilter() const { return !whereBody().isEmpty(); }
    const QList<TableViewerFilterCondition> &conditions() const { return conditions_; }
    bool hasTypedWhere() const { return !whereOverride_.isEmpty(); }

    void applyWhere(const QString &text);
    // "replace" empties the cell filters first; a typed WHERE text always goes.
    void addCondition(const TableViewerFilterCondition &condition, bool replace);
    bool clearFilters();

    bool whereDraftInvalid() const { return whereDraftInvalid_; }
    void setWhereDraftInvalid(bool invalid) { whereDraftInvalid_ = invalid; }

    const QString &sortColumn() const { return sortColumn_; }
    bool sortAscending() const { return sortAscending_; }
    bool hasQuickSort() const { return !sortColumn_.trimmed().isEmpty(); }
    void setQuickSort(const QString &column, bool ascending);
    bool clearQuickSort();

    // The headers' filter signs of a column (matched ignoring case), joined by " · "; empty for none.
    QString headerSignsFor(const QString &column) const;

    // The read the viewer makes with the given resolved WHERE body.
    TableViewerQuery query(const QString &resolvedWhere) const;

private:
    QString table_;
    QString whereOverride_;
    QList<TableViewerFilterCondition> conditions_;
    QString sortColumn_;
    bool sortAscending_ = true;
    bool whereDraftInvalid_ = false;
};

} // namespace kto
