#pragma once

#include "project/result_row.h"

#include <QColor>
#include <QSet>
#include <QString>
#include <functional>

class QLabel;
class QObject;
class QTableWidget;

namespace kto {

// The columns of the command log's table and the cells one entry fills, the same in the pane and the
// dialog: the tick box, the Edit/Run button, the time, source and duration, the SQL preview and the status.
class CommandLogRowCells {
public:
    enum Column { colSelect, colEdit, colTime, colSource, colDuration, colSql, colStatus, columnCount };
    static constexpr int kWidths[columnCount] = {40, 52, 150, 170, 90, 860, 240};

    // Fills `row` of `table` with `entry`, ticked when its id is in `selection`; its Edit/Run button hands
    // the command to `editRun` while `context` lives.
    static void fill(QTableWidget &table, int row, const ResultRow &entry, const QSet<QString> &selection,
                     QObject *context, const std::function<void(const QString &command)> &editRun);
    // The narrowest status column that still shows its longest word whole ("Interrupted", bold) beside its icon.
    static int narrowestStatusWidth(const QFont &tableFont);
    // One of the theme's glyphs as a label of its size.
    static QLabel *iconLabel(const QString &name, int size, const QColor &color);
};

} // namespace kto
