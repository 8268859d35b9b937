#include "alteryx/alteryx_import_review_state.h"

namespace kto {

AlteryxImportReviewState::AlteryxImportReviewState(QList<AlteryxImportMappingRow> rows) : rows_(std::move(rows)) {}

bool AlteryxImportReviewState::isOpen(const AlteryxImportMappingRow &row) const {
    return needsReview(row.outcome) && !closed_.contains(row.toolId);
}

void AlteryxImportReviewState::setFilter(std::optional<AlteryxImportOutcome> outcome) {
    filter_ = outcome == filter_ ? std::nullopt : outcome;
}

QList<AlteryxImportMappingRow> AlteryxImportReviewState::listedRows() const {
    QList<AlteryxImportMappingRow> listed;
    for (const AlteryxImportMappingRow &row : rows_) {
        const bool passes = !filter_ || row.outcome == *filter_;
        if (passes && (listsDirectRows() ? row.outcome == AlteryxImportOutcome::mappedDirect : isOpen(row)))
            listed.append(row);
    }
    return listed;
}

QList<AlteryxImportMappingRow> AlteryxImportReviewState::closedRows() const {
    QList<AlteryxImportMappingRow> closed;
    for (const AlteryxImportMappingRow &row : rows_)
        if (needsReview(row.outcome) && closed_.contains(row.toolId))
            closed.append(row);
    return closed;
}

QString AlteryxImportReviewState::emptyOpenText() const {
    if (listsDirectRows())
        return QStringLiteral("No directly mapped tools");
    if (!filter_)
        return QStringLiteral("Nothing left to review");
    return QStringLiteral("No open %1 items").arg(styleOf(*filter_).shortLabel.toLower());
}

bool AlteryxImportReviewState::beginClose(const QString &toolId) {
    if (listsDirectRows() || exiting_.contains(toolId))
        return false;
    const QList<AlteryxImportMappingRow> listed = listedRows();
    if (std::none_of(listed.begin(), listed.end(), [&](const auto &row) { return row.toolId == toolId; }))
        return false;
    exiting_.insert(toolId);
    return true;
}

bool AlteryxImportReviewState::finishClose(const QString &toolId) {
    if (!exiting_.remove(toolId))
        return false;
    const QList<AlteryxImportMappingRow> listed = listedRows();
    if (listsDirectRows() ||
        std::none_of(listed.begin(), listed.end(), [&](const auto &row) { return row.toolId == toolId; }))
        return false;
    closed_.insert(toolId);
    return true;
}

bool AlteryxImportReviewState::reopen(const QString &toolId) { return closed_.remove(toolId); }

} // namespace kto
