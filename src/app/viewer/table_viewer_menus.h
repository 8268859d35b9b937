#pragma once

#include "viewer/table_page_reader.h"

#include <QPoint>
#include <QString>
#include <optional>

class QWidget;

namespace kto {

// The table viewer's popups: the column header's quick sort menu, and the cell's filter menu with the
// question that comes before it while a filter is in force. Each answers what was chosen; the viewer acts.
class TableViewerMenus {
public:
    enum class HeaderChoice { ascending, descending, off };

    // At `globalPos`: the two quick sorts on a column header (`onColumn`), and "Turn off quicksort",
    // enabled while a quick sort is in force. None when the menu is dismissed.
    static std::optional<HeaderChoice> header(QWidget *parent, const QPoint &globalPos, bool onColumn,
                                              bool quickSortInForce);
    // "Add to filter" (false) or "Replace filter" (true) for a cell's condition; none on Cancel.
    static std::optional<bool> askReplaceFilter(QWidget *parent);
    // The operators `column` can be filtered by, at `globalPos`: the chosen operator's code, empty when
    // none was chosen.
    static QString cellFilterOperator(QWidget *parent, const QPoint &globalPos, const ViewerColumn &column);
};

} // namespace kto
