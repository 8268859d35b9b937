#include "project/result_row.h"

#include <QHash>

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

ResultRows rowsFromResult(const Result &result, ExactValues exact) {
    // Where each column's value goes, worked out once: a repeated name keeps its first position and takes the
    // later value, as insert() does. Looking each name up per row was quadratic in the columns, seconds for
    // a page of a table thousands of columns wide.
    QStringList names;
    QList<qsizetype> target;
    QHash<QString, qsizetype> positions;
    target.reserve(result.columnCount());
    for (int c = 0; c < result.columnCount(); ++c) {
        const QString &name = result.column(c).name;
        const auto found = positions.constFind(name);
        if (found != positions.constEnd()) {
            target.append(*found);
            continue;
        }
        positions.insert(name, names.size());
        target.append(names.size());
        names.append(name);
    }
    QList<bool> asText;
    QList<bool> stamps;
    asText.reserve(result.columnCount());
    for (int c = 0; c < result.columnCount(); ++c) {
        const duckdb_type type = result.column(c).type;
        asText.append(exact == ExactValues::asText && (type == DUCKDB_TYPE_TIME || type == DUCKDB_TYPE_DECIMAL ||
                                                       type == DUCKDB_TYPE_HUGEINT || type == DUCKDB_TYPE_UHUGEINT));
        stamps.append(exact == ExactValues::asText && type == DUCKDB_TYPE_TIMESTAMP);
    }
    ResultRows rows;
    const qint64 count = result.rowCount();
    rows.reserve(count);
    for (qint64 r = 0; r < count; ++r) {
        QVariantList values(names.size());
        for (int c = 0; c < result.columnCount(); ++c) {
            QVariant value = asText.at(c) && !result.isNull(r, c) ? QVariant(result.text(r, c)) : result.value(r, c);
            // A date-time keeps its Qt type unless it has a fraction of a second, which the reader shows as stored.
            if (stamps.at(c) && !value.isNull() && result.text(r, c).contains(QLatin1Char('.')))
                value = result.text(r, c);
            values[target.at(c)] = value;
        }
        rows.push_back(ResultRow(names, std::move(values)));
    }
    return rows;
}

} // namespace kto
