#pragma once

#include "../shell/modal_helper.h"
#include "viewer/table_viewer_model.h"
#include "viewer/unified_table_viewer.h"

#include <QString>
#include <functional>

namespace kto::test {

// The viewers' queries run off the GUI thread; a loaded machine needs the longer wait.
inline bool waitForViewer(const std::function<bool()> &condition, int timeoutMs = 20000) {
    return waitFor(condition, timeoutMs);
}

// The shown text of a cell by absolute row, once its page has arrived; the row must be in the grid's
// window.
inline QString viewerCell(UnifiedTableViewer &viewer, qint64 row, int column) {
    const QModelIndex index = viewer.model()->index(int(row - viewer.model()->windowStart()), column);
    if (!index.isValid())
        return QStringLiteral("<outside the window>");
    waitForViewer([&] { return viewer.model()->rawValue(row, column).has_value(); });
    return viewer.model()->data(index).toString();
}

} // namespace kto::test
