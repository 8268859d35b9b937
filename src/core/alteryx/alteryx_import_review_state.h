#pragma once

#include "alteryx/alteryx_import_outcome.h"

#include <QSet>

namespace kto {

// The review panel's own state: which rows to review are open, leaving or closed, and the outcome
// filter. Rows are told apart by tool id; the rows themselves never change.
class AlteryxImportReviewState {
public:
    explicit AlteryxImportReviewState(QList<AlteryxImportMappingRow> rows);

    const QList<AlteryxImportMappingRow> &rows() const { return rows_; }
    AlteryxImportSummaryStats stats() const { return AlteryxImportSummaryStats::fromRows(rows_); }
    const std::optional<AlteryxImportOutcome> &filter() const { return filter_; }

    // An absent outcome, or the one already set, clears the filter.
    void setFilter(std::optional<AlteryxImportOutcome> outcome);
    // The rows the Open tab lists: the directly mapped rows under their filter, else the open rows to
    // review that pass the filter.
    QList<AlteryxImportMappingRow> listedRows() const;
    bool listsDirectRows() const { return filter_ == AlteryxImportOutcome::mappedDirect; }
    QList<AlteryxImportMappingRow> closedRows() const;
    bool isLeaving(const QString &toolId) const { return exiting_.contains(toolId); }
    // The text of an empty Open list.
    QString emptyOpenText() const;

    // A tick starts a row's way out: false when it is not listed or already leaving.
    bool beginClose(const QString &toolId);
    // The end of that way: false when the row is no longer listed (a filter changed meanwhile); it then
    // stays open, no longer leaving.
    bool finishClose(const QString &toolId);
    // A closed row returns to its place in row order.
    bool reopen(const QString &toolId);

private:
    bool isOpen(const AlteryxImportMappingRow &row) const;

    QList<AlteryxImportMappingRow> rows_;
    QSet<QString> closed_;
    QSet<QString> exiting_;
    std::optional<AlteryxImportOutcome> filter_;
};

} // namespace kto
