#pragma once

#include "engine/result.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <utility>

namespace kto {

class ResultRow;
using ResultRows = QList<ResultRow>;

// How the values a Qt type cannot hold exactly come: a TIME as a QTime, which holds milliseconds only, and a
// DECIMAL, HUGEINT or UHUGEINT as a double; or as the engine's text with every digit (23:59:59.999999,
// 170141183460469231731687303715884105727), for a reader that shows them. There a TIMESTAMP with a fraction
// of a second comes as text too (2024-01-01 09:01:11.123457); others stay a QDateTime.
enum class ExactValues { asQtTypes, asText };

// One result row: column name to the engine's value, in the result's column order. A repeated column
// name keeps its first position and takes the later value.
class ResultRow {
public:
    ResultRow() = default;
    void insert(const QString &name, const QVariant &value);

    bool contains(const QString &name) const { return names_.contains(name); }
    QVariant value(const QString &name) const;
    const QStringList &names() const { return names_; }
    const QVariantList &values() const { return values_; }
    int size() const { return names_.size(); }
    bool isEmpty() const { return names_.isEmpty(); }

    bool operator==(const ResultRow &other) const = default;

private:
    friend ResultRows rowsFromResult(const Result &result, ExactValues exact);
    // Names already free of repeats, shared by every row of a result.
    ResultRow(QStringList names, QVariantList values) : names_(std::move(names)), values_(std::move(values)) {}

    QStringList names_;
    QVariantList values_;
};

// Every row of a materialised result as row maps.
ResultRows rowsFromResult(const Result &result, ExactValues exact = ExactValues::asQtTypes);

} // namespace kto
