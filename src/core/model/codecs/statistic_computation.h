#pragma once

#include <QList>
#include <QString>
#include <functional>

namespace kto {

// One built-in statistic of the Statistics task: its aggregate, result column and receiving variable.
struct StatisticComputationSpec {
    QString key;
    QString label;
    QString variableName;
    QString columnName;
    // From the quoted field name to the SQL aggregate.
    std::function<QString(const QString &quotedField)> sqlExpression;
    QString dataType;
};

// Built once, in the fixed order record_count, min, max, avg, sum, median, mode, stddev, variance.
const QList<StatisticComputationSpec> &builtinStatisticComputationSpecs();

} // namespace kto
