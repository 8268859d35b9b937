#pragma once

#include "visualization/chart_data.h"
#include "visualization/chart_theme.h"

#include <QPointF>
#include <QRectF>
#include <optional>

class QPainter;

namespace kto {

// The bar, column, line and area charts: the legend column at the right of the chart area and the chart
// beside it. Bars and columns are drawn here, lines and areas by LineChartRenderer.
class CategoryChartRenderer {
public:
    // Where the chart goes in `area`: all of it, or the part left of the legend column.
    static QRectF chartRect(const QRectF &area, const VisualizationConfig &config);
    static void paint(QPainter &p, const QRectF &area, const VisualizationConfig &config, const ChartData &data,
                      const ChartTheme &theme, const ChartHighlight &highlight);
    // The bar or column under `position`; lines and areas are hovered through LineChartRenderer.
    static std::optional<int> hitTest(const QRectF &area, const VisualizationConfig &config, const ChartData &data,
                                      const ChartTheme &theme, const QPointF &position, const ChartHighlight &view);
    // The legend column and a bar chart's rows where they need more height than they have.
    static ChartScrollRegions scrollRegions(const QRectF &area, const VisualizationConfig &config,
                                            const ChartData &data, const ChartTheme &theme);
};

} // namespace kto
