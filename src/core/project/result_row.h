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

// How a TIME value comes: as a QTime, which holds milliseconds only, or as the engine's text with every
// digit of its microseconds (23:59:59.999999), for a reader that shows it.
enum class TimeValues { asQTime, asText };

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
    friend ResultRows rowsFromResult(const Result &result, TimeValues times);
    // Names already free of repeats, shared by every row of a result.
    ResultRow(QStringList names, QVariantList values) : names_(std::move(names)), values_(std::move(values)) {}

    QStringList names_;
    QVariantList values_;
};

// Every row of a materialised result as row maps.
ResultRows rowsFromResult(const Result &result, TimeValues times = TimeValues::asQTime);

} // namespace kto
