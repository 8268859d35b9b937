#pragma once

#include "text/json_fwd.h"

#include <QString>
#include <QStringList>
#include <optional>

// The chart definition: one chart drawn from one project table. A plain value; holders change a copy.
namespace kto {

enum class VisualizationChartType { bar, column, line, area, pie, scatter };
enum class VisualizationAggregation { sum, count, average, minimum, maximum };
enum class VisualizationLineStyle { straight, smooth, stepped };
enum class ScatterPointStyle { fixedSize, sizeByField };
enum class ScatterTrendLine { none, linear };
enum class VisualizationAxisNumberFormat { automatic, integer, decimal, compact };

// Tolerant readers: trimmed and lower-cased; anything unknown reads as the first value (pie for charts).
VisualizationChartType visualizationChartTypeFromId(const QString &id);
VisualizationAggregation visualizationAggregationFromId(const QString &id);
VisualizationLineStyle visualizationLineStyleFromId(const QString &id);
ScatterPointStyle scatterPointStyleFromId(const QString &id);
ScatterTrendLine scatterTrendLineFromId(const QString &id);
VisualizationAxisNumberFormat visualizationAxisNumberFormatFromId(const QString &id);

QString visualizationChartTypeId(VisualizationChartType type);

// A chart type's icon glyph; the bar chart lies flat, its column glyph turned a quarter.
struct ChartIcon {
    QString glyph;
    bool quarterTurn = false;
};
ChartIcon chartTypeIcon(VisualizationChartType type);
QString visualizationAggregationId(VisualizationAggregation aggregation);
QString visualizationLineStyleId(VisualizationLineStyle style);
QString scatterPointStyleId(ScatterPointStyle style);
QString scatterTrendLineId(ScatterTrendLine line);
QString visualizationAxisNumberFormatId(VisualizationAxisNumberFormat format);
// "Bar", "Column", "Line", "Area", "Pie", "Scatter Diagram".
QString visualizationChartTypeLabel(VisualizationChartType type);
// SUM, COUNT, AVG, MIN, MAX.
QString visualizationAggregationSql(VisualizationAggregation aggregation);

class VisualizationConfig {
public:
    VisualizationChartType chartType = VisualizationChartType::pie;
    QString sourceTable;
    std::optional<QString> title;
    std::optional<QString> subtitle;
    QString categoryField;
    QString valueField;
    QString secondaryValueField;
    VisualizationAggregation aggregation = VisualizationAggregation::sum;
    bool showPercentage = true;
    bool showValue = false;
    bool excludeBlankCategories = true;
    bool sortDescending = true;
    bool donutHole = false;
    VisualizationLineStyle lineStyle = VisualizationLineStyle::straight;
    bool showLegend = true;
    QString xAxisField;
    QString yAxisField;
    QString groupField;
    QString pointLabelField;
    QStringList tooltipFields;
    ScatterPointStyle pointStyle = ScatterPointStyle::fixedSize;
    double pointSize = 6;
    QString bubbleSizeField;
    double bubbleMinSize = 4;
    double bubbleMaxSize = 20;
    double pointOpacity = 0.75;
    bool showGridlines = true;
    bool showPointLabels = false;
    bool showTrendStats = false;
    std::optional<QString> xAxisTitle;
    std::optional<QString> yAxisTitle;
    std::optional<double> xAxisMin;
    std::optional<double> xAxisMax;
    std::optional<double> yAxisMin;
    std::optional<double> yAxisMax;
    VisualizationAxisNumberFormat xAxisNumberFormat = VisualizationAxisNumberFormat::automatic;
    VisualizationAxisNumberFormat yAxisNumberFormat = VisualizationAxisNumberFormat::automatic;
    bool showZeroBaseline = false;
    ScatterTrendLine trendLine = ScatterTrendLine::none;
    std::optional<double> correlationCoefficient;
    std::optional<double> rSquared;

    // Never fails: each key is read on its own, a value of the wrong kind reads as the setting's
    // default. `sourceTable` stands in when the object names no table.
    static VisualizationConfig fromJson(const Json &object, const QString &sourceTable);
    // All 41 settings in their stored order.
    Json toJson() const;

    VisualizationConfig withSourceTable(const QString &table) const;
    VisualizationConfig withTitle(const std::optional<QString> &newTitle) const;

    bool isCategoryChart() const { return chartType != VisualizationChartType::scatter; }
    bool isBubbleSizing() const {
        return chartType == VisualizationChartType::scatter && pointStyle == ScatterPointStyle::sizeByField;
    }
    bool hasRequiredFields() const;
    QString resolvedTitle() const;
    QString resolvedXAxisTitle() const;
    QString resolvedYAxisTitle() const;

    bool operator==(const VisualizationConfig &other) const = default;
};

} // namespace kto
