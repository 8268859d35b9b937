#pragma once

#include "text/json.h"

#include <QString>
#include <QStringList>
#include <optional>

// The part of the chart subsystem that flow generation needs: the chart definition as the Visualization
// task stores it, the query each chart type draws from, and the Export to PNG task's options. Settings
// that only drawing reads are carried through unchanged.
namespace kto {

enum class VisualizationChartType { bar, column, line, area, pie, scatter };
enum class VisualizationAggregation { sum, count, average, minimum, maximum };

// Trimmed and lower-cased; anything unknown is a pie chart.
VisualizationChartType visualizationChartTypeFromId(const QString &id);
QString visualizationChartTypeId(VisualizationChartType type);
// "Bar", "Column", "Line", "Area", "Pie", "Scatter Diagram".
QString visualizationChartTypeLabel(VisualizationChartType type);

class VisualizationConfig {
public:
    VisualizationChartType chartType = VisualizationChartType::pie;
    QString sourceTable;
    std::optional<QString> title;
    QString categoryField;
    QString valueField;
    QString secondaryValueField;
    VisualizationAggregation aggregation = VisualizationAggregation::sum;
    bool excludeBlankCategories = true;
    bool sortDescending = true;
    QString xAxisField;
    QString yAxisField;
    QString groupField;
    QString pointLabelField;
    QStringList tooltipFields;
    bool sizeByField = false; // point style: bubbles sized by bubbleSizeField
    QString bubbleSizeField;

    // Never fails: a value of the wrong kind reads as the setting's default. `sourceTable` stands in
    // when the object names no table.
    static VisualizationConfig fromJson(const Json &object, const QString &sourceTable);
    // All settings of a chart definition in their stored order.
    Json toJson() const;

    VisualizationConfig withSourceTable(const QString &table) const;
    VisualizationConfig withTitle(const std::optional<QString> &newTitle) const;
    bool hasRequiredFields() const;
    QString resolvedTitle() const;

private:
    Json carried_ = Json::object(); // the settings read but not modelled here
};

// The SELECT of a category chart (bar, column, line, area, pie); throws std::invalid_argument when the
// definition lacks its fields.
struct PieAggregationQueryBuilder {
    static QString build(const VisualizationConfig &config);
};

// The point SELECT of a scatter chart, optionally limited; throws std::invalid_argument for another
// chart type or missing fields.
struct ScatterQueryBuilder {
    static QString build(const VisualizationConfig &config, std::optional<int> limit = std::nullopt);
};

// An Export to PNG task's configuration "path||datetime|footer".
struct ExportPngOptions {
    QString path;
    bool includeDateTime = false;
    bool includeMetadataFooter = false;

    static ExportPngOptions fromFieldConfig(const QString &text);
};

} // namespace kto
