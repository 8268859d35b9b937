#pragma once

#include "visualization/chart_data.h"
#include "visualization/chart_theme.h"

#include <QPointF>
#include <QRectF>

class QPainter;

namespace kto {

// The line and area charts: a line per series (and a dashed one of each secondary value), the area
// below each line filled for an area chart, the marked points and their tooltip.
class LineChartRenderer {
public:
    // `area` is the room beside the legend column; `fill` draws an area chart.
    static void paint(QPainter &p, const QRectF &area, const VisualizationConfig &config, const ChartData &data,
                      const ChartTheme &theme, const ChartHighlight &highlight, bool fill);
    // Marks in `highlight` the category under `position`, with the series, the summary and the pointer of
    // the nearest point; leaves it as it is away from the plot or the points.
    static void hover(const QRectF &chart, const VisualizationConfig &config, const ChartData &data,
                      const ChartTheme &theme, const QPointF &position, ChartHighlight &highlight);
};

} // namespace kto
