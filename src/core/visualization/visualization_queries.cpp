/*
 * Builds the SQL behind the charts and turns the result rows into values that can be drawn. Each
 * builder's build and parseRows form a pair tied by column aliases such as category, value, x or
 * tip_0, so an alias changed on one side must change on the other. Building is strict and throws
 * when required fields are missing. Parsing is lenient: an unreadable category value counts as 0,
 * and a scatter row without a finite x and y is dropped. Bubble radii and trend figures are then
 * computed from plain numbers, without the database.
 */
#include "visualization/visualization_queries.h"

#include "text/sql_quoting.h"

#include <QMetaType>
#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace kto {

namespace {

bool isBlank(const QString &value) { return value.trimmed().isEmpty(); }

bool isLineOrArea(VisualizationChartType type) {
    return type == VisualizationChartType::line || type == VisualizationChartType::area;
}

QString textOf(const QVariant &value) { return value.isNull() ? QString() : value.toString(); }

// Text and booleans are left out on purpose of the numeric path: they go through string parsing in
// the callers, where "12.5" is a number and "true" is not.
bool isNumber(const QVariant &value) {
    switch (value.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::Long:
    case QMetaType::ULong: return true;
    default: return false;
    }
}

// NULL, text that is no number, NaN and infinities give none.
std::optional<double> finiteNumber(const QVariant &value) {
    // Used where a missing number must stay distinguishable from 0: " 12.5 " gives 12.5, while
    // "n/a" gives none.
    if (value.isNull() || !value.isValid())
        return std::nullopt;
    double number = 0;
    if (isNumber(value)) {
        number = value.toDouble();
    } else {
        bool ok = false;
        number = value.toString().trimmed().toDouble(&ok);
        if (!ok)
            return std::nullopt;
    }
    return std::isfinite(number) ? std::optional(number) : std::nullopt;
}

// Category charts need a value for each row, so NULL and unparsable text become 0. Unlike
// finiteNumber, it does not filter NaN or infinities.
double realOrZero(const QVariant &value) {
    if (value.isNull() || !value.isValid())
        return 0;
    if (isNumber(value))
        return value.toDouble();
    bool ok = false;
    const double number = value.toString().trimmed().toDouble(&ok);
    return ok ? number : 0;
}

// The value of the first column of that name in any letter case.
std::optional<QVariant> column(const ResultRow &row, const QString &name) {
    // An absent column gives none, while a NULL cell gives a value that is itself null, so callers
    // test for both.
    for (int i = 0; i < row.size(); ++i)
        if (row.names()[i].compare(name, Qt::CaseInsensitive) == 0)
            return row.values()[i];
    return std::nullopt;
}

QString selectItems(const QStringList &items) { return items.join(QStringLiteral(",\n")); }

} // namespace

ChartResultRow ChartResultRow::fromQueryRow(const ResultRow &row) {
    ChartResultRow result;
    bool haveCategory = false, haveValue = false, haveSecondary = false;
    QVariant raw, rawSecondary;
    for (int i = 0; i < row.size(); ++i) {
        const QString name = row.names()[i].toLower();
        const QVariant &value = row.values()[i];
        if (name == QLatin1String("category")) {
            result.category = textOf(value);
            haveCategory = true;
        } else if (name == QLatin1String("series")) {
            result.series = textOf(value);
        } else if (name == QLatin1String("value")) {
            raw = value;
            haveValue = true;
        } else if (name == QLatin1String("secondary_value") || name == QLatin1String("secondaryvalue")) {
            rawSecondary = value;
            haveSecondary = true;
        }
    }
    // A result without a category column is read by position, with its first cell as the category;
    // an empty row gives empty text.
    if (!haveCategory)
        result.category = row.isEmpty() ? QString() : textOf(row.values().first());
    if (!haveValue || raw.isNull())
        raw = row.size() >= 2 ? row.values()[1] : QVariant();
    result.value = realOrZero(raw);
    // Text that parses as a finite number is kept beside the double, which holds only about 17
    // significant digits: "12345678901234567890.12" survives in valueText but not in value.
    if (!isNumber(raw) && raw.typeId() == QMetaType::QString && finiteNumber(raw))
        result.valueText = raw.toString().trimmed();
    // Set only when the query returned the column, so a chart without a second value differs from
    // one whose second value is NULL, which becomes 0.
    if (haveSecondary)
        result.secondaryValue = realOrZero(rawSecondary);
    return result;
}

QString PieAggregationQueryBuilder::build(const VisualizationConfig &config) {
    if (!config.hasRequiredFields() || !config.isCategoryChart())
        throw std::invalid_argument("Category and value fields are required.");
    const QString category = quoteFieldName(config.categoryField);
    const QString aggregate = visualizationAggregationSql(config.aggregation);
    const bool lineOrArea = isLineOrArea(config.chartType);
    // Only line and area charts split into series or carry a second value. For other chart types
    // both strings stay empty, and every later test on them leaves the matching SQL out.
    const QString series =
        lineOrArea && !isBlank(config.groupField) ? quoteFieldName(config.groupField.trimmed()) : QString();
    const QString secondary = lineOrArea && !isBlank(config.secondaryValueField)
                                  ? quoteFieldName(config.secondaryValueField.trimmed())
                                  : QString();

    QStringList items{QStringLiteral("    ") + category + QStringLiteral(" AS category")};
    // Cast to text so that a numeric or date column can serve as a series name; grouping and
    // sorting below still use the uncast column.
    if (!series.isEmpty())
        items.append(QStringLiteral("    CAST(") + series + QStringLiteral(" AS VARCHAR) AS series"));
    items.append(QStringLiteral("    ") + aggregate + QLatin1Char('(') + quoteFieldName(config.valueField) +
                 QStringLiteral(") AS value"));
    if (!secondary.isEmpty())
        items.append(QStringLiteral("    ") + aggregate + QLatin1Char('(') + secondary +
                     QStringLiteral(") AS secondary_value"));

    // The cast lets TRIM work on columns that are not text. Zero is not blank: it becomes '0' and
    // stays.
    auto notBlank = [](const QString &column) {
        return column + QStringLiteral(" IS NOT NULL AND TRIM(CAST(") + column + QStringLiteral(" AS VARCHAR)) <> ''");
    };
    QString where;
    if (config.excludeBlankCategories)
        where = QStringLiteral("WHERE ") + notBlank(category) +
                (series.isEmpty() ? QString() : QStringLiteral(" AND ") + notBlank(series));
    QString order;
    // Line and area charts run along their category, so they sort by it and ignore sortDescending;
    // the other types rank by the aggregated value.
    if (lineOrArea)
        order = QStringLiteral("ORDER BY ") + category + QStringLiteral(" ASC") +
                (series.isEmpty() ? QString() : QStringLiteral(", ") + series + QStringLiteral(" ASC"));
    else
        // Equal values would otherwise come back in whatever order the engine's threads finish.
        order = QStringLiteral("ORDER BY value ") +
                (config.sortDescending ? QStringLiteral("DESC") : QStringLiteral("ASC")) + QStringLiteral(", ") +
                category + QStringLiteral(" ASC");
    // The order of these lines is the clause order SQL demands. Without a filter the WHERE entry
    // is an empty line, which the engine ignores. The series must be in GROUP BY, since it is
    // selected without an aggregate.
    const QStringList lines{QStringLiteral("SELECT"),
                            selectItems(items),
                            QStringLiteral("FROM ") + quoteTableName(config.sourceTable),
                            where,
                            QStringLiteral("GROUP BY ") + category +
                                (series.isEmpty() ? QString() : QStringLiteral(", ") + series),
                            order + QLatin1Char(';')};
    return lines.join(QLatin1Char('\n')).trimmed();
}

QList<ChartResultRow> PieAggregationQueryBuilder::parseRows(const ResultRows &rows) {
    QList<ChartResultRow> result;
    result.reserve(rows.size());
    for (const ResultRow &row : rows)
        result.append(ChartResultRow::fromQueryRow(row));
    return result;
}

QString ScatterQueryBuilder::build(const VisualizationConfig &config, std::optional<int> limit) {
    // The message depends on bubble sizing, because a size field is then required along with both
    // axes.
    if (config.chartType != VisualizationChartType::scatter || !config.hasRequiredFields())
        throw std::invalid_argument(config.isBubbleSizing() ? "X-axis, Y-axis, and Bubble Size fields are required."
                                                            : "X-axis and Y-axis fields are required for scatter.");
    const QString x = quoteFieldName(config.xAxisField);
    const QString y = quoteFieldName(config.yAxisField);
    // TRY_CAST gives NULL where CAST would fail the whole query, so one "n/a" in a text column
    // costs a single row: the WHERE clause below drops it.
    QStringList items{QStringLiteral("    TRY_CAST(") + x + QStringLiteral(" AS DOUBLE) AS x"),
                      QStringLiteral("    TRY_CAST(") + y + QStringLiteral(" AS DOUBLE) AS y")};
    if (!isBlank(config.groupField))
        items.append(QStringLiteral("    CAST(") + quoteFieldName(config.groupField) +
                     QStringLiteral(" AS VARCHAR) AS group_value"));
    if (!isBlank(config.pointLabelField))
        items.append(QStringLiteral("    CAST(") + quoteFieldName(config.pointLabelField) +
                     QStringLiteral(" AS VARCHAR) AS point_label"));
    if (config.isBubbleSizing() && !isBlank(config.bubbleSizeField))
        items.append(QStringLiteral("    TRY_CAST(") + quoteFieldName(config.bubbleSizeField) +
                     QStringLiteral(" AS DOUBLE) AS size_value"));
    // Blank fields use up no number, so the tooltip fields "Region", "" and "Year" become tip_0
    // and tip_1. The aliases also keep a tooltip field from clashing with x, y or the other
    // selected columns.
    int tip = 0;
    for (const QString &field : config.tooltipFields)
        if (!isBlank(field))
            items.append(QStringLiteral("    CAST(") + quoteFieldName(field.trimmed()) +
                         QStringLiteral(" AS VARCHAR) AS tip_") + QString::number(tip++));
    QStringList lines{QStringLiteral("SELECT"), selectItems(items),
                      QStringLiteral("FROM ") + quoteTableName(config.sourceTable),
                      QStringLiteral("WHERE TRY_CAST(") + x + QStringLiteral(" AS DOUBLE) IS NOT NULL"),
                      QStringLiteral("  AND TRY_CAST(") + y + QStringLiteral(" AS DOUBLE) IS NOT NULL")};
    // No limit, or one of zero or less, selects all rows.
    if (limit && *limit > 0)
        lines.append(QStringLiteral("LIMIT ") + QString::number(*limit));
    return lines.join(QLatin1Char('\n')).trimmed();
}

QList<ScatterPoint> ScatterQueryBuilder::parseRows(const ResultRows &rows, const VisualizationConfig &config) {
    // Must skip blanks just as build does, because position i in this list is what links tip_i
    // back to its field name.
    QStringList tipNames;
    for (const QString &field : config.tooltipFields)
        if (!isBlank(field))
            tipNames.append(field.trimmed());
    const bool bubbles = config.isBubbleSizing();
    QList<ScatterPoint> points;
    points.reserve(rows.size());
    for (const ResultRow &row : rows) {
        const std::optional<double> x = finiteNumber(column(row, QStringLiteral("x")).value_or(QVariant()));
        const std::optional<double> y = finiteNumber(column(row, QStringLiteral("y")).value_or(QVariant()));
        // The query already removes NULLs, but NaN and infinities pass its test and would upset
        // the axis ranges and the trend sums.
        if (!x || !y)
            continue;
        ScatterPoint point;
        point.x = *x;
        point.y = *y;
        // Blank text forms a group of its own named "(blank)", whereas NULL leaves the point
        // without a group.
        if (const auto group = column(row, QStringLiteral("group_value")); group && !group->isNull()) {
            const QString text = group->toString().trimmed();
            point.group = text.isEmpty() ? QStringLiteral("(blank)") : text;
        }
        if (const auto label = column(row, QStringLiteral("point_label")); label && !label->isNull()) {
            const QString text = label->toString().trimmed();
            if (!text.isEmpty())
                point.label = text;
        }
        // A point without a readable size is kept with no size, and bubbleRadiusForValue gives it
        // the smallest radius.
        if (bubbles)
            point.size = finiteNumber(column(row, QStringLiteral("size_value")).value_or(QVariant()));
        for (int i = 0; i < tipNames.size(); ++i)
            if (const auto tip = column(row, QStringLiteral("tip_") + QString::number(i)); tip && !tip->isNull())
                point.tooltipValues.append({tipNames[i], tip->toString()});
        // The size is shown in the tooltip even if the user did not pick it, but not twice when
        // that field is already among the entries.
        if (bubbles && !isBlank(config.bubbleSizeField) && point.size &&
            std::none_of(point.tooltipValues.cbegin(), point.tooltipValues.cend(),
                         [&](const auto &entry) { return entry.first == config.bubbleSizeField; })) {
            // 17 significant digits are enough to restore the exact double. Whole numbers get a
            // decimal part, so 5 reads "5.0", while 1e+20 is left alone because of its exponent.
            QString size = QString::number(*point.size, 'g', 17);
            if (!size.contains(QLatin1Char('.')) && !size.contains(QLatin1Char('e')))
                size += QStringLiteral(".0");
            point.tooltipValues.append({config.bubbleSizeField, size});
        }
        points.append(point);
    }
    return points;
}

double bubbleRadiusForValue(std::optional<double> value, double minValue, double maxValue, double minRadius,
                            double maxRadius) {
    // The minimum takes precedence over the maximum: radii of 30 and 10 both become 30, so the
    // range is never reversed.
    const double smallest = std::clamp(minRadius, 1.0, 40.0);
    const double largest = std::max(std::clamp(maxRadius, 1.0, 48.0), smallest);
    if (!value || !std::isfinite(*value))
        return smallest;
    // With all sizes equal there is no scale and the division below would be by zero, so the
    // middle radius is used.
    if (std::abs(maxValue - minValue) < 1e-12)
        return (smallest + largest) / 2;
    const double t = std::clamp((*value - minValue) / (maxValue - minValue), 0.0, 1.0);
    // Interpolates the squared radius, so that a bubble's area and not its width grows evenly with
    // the value. For radii 4 and 20, a value halfway gives sqrt(16 + 0.5 * 384), about 14.4, where
    // a linear radius would be 12.
    return std::sqrt(smallest * smallest + t * (largest * largest - smallest * smallest));
}

// Least-squares line and Pearson correlation from five running sums in one pass. Points (1,1),
// (2,3), (3,2) give sums 6, 6, 14, 14 and 13, so dx = 6, dy = 6, slope = (39 - 36) / 6 = 0.5,
// intercept = 1, r = 0.5 and rSquared = 0.25. Coordinates must be finite, which parseRows ensures.
std::optional<ScatterTrendStats> ScatterTrendStats::fromPoints(const QList<ScatterPoint> &points) {
    if (points.size() < 2)
        return std::nullopt;
    double sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
    for (const ScatterPoint &p : points) {
        sx += p.x;
        sy += p.y;
        sxx += p.x * p.x;
        syy += p.y * p.y;
        sxy += p.x * p.y;
    }
    const double n = points.size();
    const double dx = n * sxx - sx * sx;
    // Points that share one x form a vertical line, which has no slope.
    if (std::abs(dx) < 1e-12)
        return std::nullopt;
    const double dy = n * syy - sy * sy;
    // With one y for all points the line would be flat, but r would divide by zero, so no trend is
    // reported at all.
    if (std::abs(dy) < 1e-12)
        return std::nullopt;
    ScatterTrendStats stats;
    stats.slope = (n * sxy - sx * sy) / dx;
    stats.intercept = (sy - stats.slope * sx) / n;
    stats.r = (n * sxy - sx * sy) / std::sqrt(dx * dy);
    stats.rSquared = stats.r * stats.r;
    stats.n = int(points.size());
    return stats;
}

} // namespace kto
