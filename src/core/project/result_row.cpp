#include "project/result_row.h"

namespace kto {

void ResultRow::insert(const QString &name, const QVariant &value) {
    const int at = names_.indexOf(name);
    if (at >= 0) {
        values_[at] = value;
        return;
    }
    names_.push_back(name);
    values_.push_back(value);
}

QVariant ResultRow::value(const QString &name) const {
    const int at = names_.indexOf(name);
    return at >= 0 ? values_.at(at) : QVariant();
}

ResultRows rowsFromResult(const Result &result, TimeValues times) {
    ResultRows rows;
    const qint64 count = result.rowCount();
    rows.reserve(count);
    for (qint64 r = 0; r < count; ++r) {
        ResultRow row;
        for (int c = 0; c < result.columnCount(); ++c) {
            const bool timeText = times == TimeValues::asText && result.column(c).type == DUCKDB_TYPE_TIME;
            row.insert(result.column(c).name,
                       timeText && !result.isNull(r, c) ? QVariant(result.text(r, c)) : result.value(r, c));
        }
        rows.push_back(row);
    }
    return rows;
}

} // namespace kto
