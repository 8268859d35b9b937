#pragma once

#include "viewer/table_page_reader.h"
#include "viewer/table_viewer_sql.h"

#include <QString>
#include <QVariant>
#include <optional>

namespace kto {

// The condition a cell's filter menu makes of the cell's value: a NULL cell and an empty text are filtered
// by Is NULL and Equal/Not equal only, dates by their ISO text. An operator the value cannot take leaves
// no condition and a notice that says why.
struct TableViewerCellFilter {
    std::optional<TableViewerFilterCondition> condition;
    QString notice;
    bool noticeIsError = false;

    static TableViewerCellFilter make(const ViewerColumn &column, const QVariant &value, const QString &op);
};

} // namespace kto
