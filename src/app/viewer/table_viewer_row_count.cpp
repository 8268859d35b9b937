#include "viewer/table_viewer_row_count.h"

#include "viewer/table_viewer_model.h"

namespace kto {

QString TableViewerRowCount::text(const TableViewerModel &model, const Shown &shown) {
    if (model.loading() || shown.failed)
        return {};
    if (!shown.textOverride.isEmpty())
        return shown.textOverride;
    if (shown.preloaded) // never paged: the rows held are the rows shown
        return viewerRowCountText(model.absoluteRows(), model.absoluteRows(), false);
    const qint64 rows = model.counted() ? model.totalRows() : model.absoluteRows();
    if (!model.counted() && model.absoluteRows() >= TableViewerModel::kPageSize)
        return QStringLiteral("Counting rows...");
    return viewerRowCountText(rows, model.counted() ? model.unfilteredRows() : rows, shown.filtered && model.counted());
}

} // namespace kto
