#pragma once

#include "project/result_row.h"
#include "visualization/visualization_config.h"

#include <QList>
#include <QPair>
#include <optional>

// The one query each chart draws from: category charts aggregate in the engine (one row per group), so
// a chart of a table of millions of rows reads only its groups; scatter charts read capped points.
namespace kto {

// One group of a category query.
struct ChartResultRow {
    QString category;
    double value = 0;
    std::optional<QString> series;
    std::optional<double> secondaryValue;
    // The value as the query gave it, every digit, where a double cannot hold them (a DECIMAL or a 128-bit
    // integer); empty otherwise. Labels show it in place of the double.
    QString valueText;

    static ChartResultRow fromQueryRow(const ResultRow &row);
    bool operator==(const ChartResultRow &other) const = default;
};

// One point of a scatter or bubble chart; x and y are finite.
struct ScatterPoint {
    double x = 0;
    double y = 0;
    std::optional<QString> group;
    std::optional<QString> label;
    std::optional<double> size;
    QList<QPair<QString, QString>> tooltipValues; // field name to text, in tooltip order

    bool operator==(const ScatterPoint &other) const = default;
};

// The grouped SELECT of bar, column, line, area and pie charts. Identifiers are always quoted; bar,
// column and pie order by value and then by category, so equal values come in a stable order.
// Throws std::invalid_argument when the definition lacks its fields.
struct PieAggregationQueryBuilder {
    static QString build(const VisualizationConfig &config);
    static QList<ChartResultRow> parseRows(const ResultRows &rows);
};

// The point SELECT of a scatter chart, optionally limited; throws std::invalid_argument for another
// chart type or missing fields.
struct ScatterQueryBuilder {
    static constexpr int previewLimit = 5000;
    static constexpr int exportLimit = 50000;
    static QString build(const VisualizationConfig &config, std::optional<int> limit = std::nullopt);
    static QList<ScatterPoint> parseRows(const ResultRows &rows, const VisualizationConfig &config);
};

// The bubble's area, not its radius, grows in proportion to the value.
double bubbleRadiusForValue(std::optional<double> value, double minValue, double maxValue, double minRadius,
                            double maxRadius);

// The least-squares line through scatter points and their Pearson correlation.
struct ScatterTrendStats {
    double slope = 0;
    double intercept = 0;
    double r = 0;
    double rSquared = 0;
    int n = 0;

    // None with fewer than two points or when all x or all y are equal.
    static std::optional<ScatterTrendStats> fromPoints(const QList<ScatterPoint> &points);
};

} // namespace kto
