#include "model/codecs/statistic_computation.h"

namespace kto {

namespace {

StatisticComputationSpec aggregate(const char *key, const char *label, const char *variable, const char *column,
                                   const char *function) {
    const QString name = QString::fromLatin1(function);
    return {QString::fromLatin1(key),
            QString::fromLatin1(label),
            QString::fromLatin1(variable),
            QString::fromLatin1(column),
            [name](const QString &field) { return name + QLatin1Char('(') + field + QLatin1Char(')'); },
            QStringLiteral("Decimal")};
}

} // namespace

const QList<StatisticComputationSpec> &builtinStatisticComputationSpecs() {
    static const QList<StatisticComputationSpec> specs = {
        {QStringLiteral("record_count"), QStringLiteral("Record count"), QStringLiteral("vRecordCount"),
         QStringLiteral("record_count"), [](const QString &) { return QStringLiteral("COUNT(*)"); },
         QStringLiteral("Integer")},
        aggregate("min", "Minimum", "vMin", "min_value", "MIN"),
        aggregate("max", "Maximum", "vMax", "max_value", "MAX"),
        aggregate("avg", "Average", "vAvg", "avg_value", "AVG"),
        aggregate("sum", "Sum", "vSum", "sum_value", "SUM"),
        aggregate("median", "Median", "vMedian", "median_value", "MEDIAN"),
        aggregate("mode", "Mode", "vMode", "mode_value", "MODE"),
        aggregate("stddev", "Standard deviation", "vStdDev", "stddev_value", "STDDEV"),
        aggregate("variance", "Variance", "vVariance", "variance_value", "VARIANCE"),
    };
    return specs;
}

} // namespace kto
