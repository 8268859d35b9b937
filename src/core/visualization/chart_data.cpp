#include "visualization/chart_data.h"

#include <QHash>

namespace kto {

QList<ChartResultRow> interpolatedBarRows(const QList<ChartResultRow> &from, const QList<ChartResultRow> &to,
                                          double progress) {
    const double t = std::clamp(progress, 0.0, 1.0);
    QHash<QString, double> before;
    for (const ChartResultRow &row : from)
        before.insert(row.category, row.value);
    QList<ChartResultRow> rows = to;
    for (ChartResultRow &row : rows) {
        row.value = before.value(row.category, 0.0) + (row.value - before.value(row.category, 0.0)) * t;
        if (t < 1)
            row.valueText.clear(); // a figure on its way is no value the query gave
    }
    return rows;
}

} // namespace kto
