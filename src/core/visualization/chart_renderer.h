#pragma once

#include "visualization/chart_data.h"
#include "visualization/chart_layout.h"
#include "visualization/chart_theme.h"

#include <QPointF>
#include <QRectF>
#include <optional>

class QPainter;

// Draws every chart kind with QPainter from the layout's geometry: the editor's widget, the live
// preview and the off-screen PNG export all call this one drawing, so a chart looks the same everywhere.
namespace kto {

class ChartRenderer {
public:
    static void paint(QPainter &painter, const QRectF &bounds, const VisualizationConfig &config, const ChartData &data,
                      const ChartTheme &theme, const ChartHighlight &highlight = {});
    // The row, section or point under `position` (bars, columns, pie sections, scatter points), for hover.
    // `view` gives the scroll offsets of what is drawn.
    static std::optional<int> hitTest(const QRectF &bounds, const VisualizationConfig &config, const ChartData &data,
                                      const ChartTheme &theme, const QPointF &position,
                                      const ChartHighlight &view = {});
    // The whole highlight under `position`: for line and area charts the category, series and summary of
    // the nearest point, for the other kinds the hit-tested index. The scroll offsets of `view` are kept.
    static ChartHighlight hover(const QRectF &bounds, const VisualizationConfig &config, const ChartData &data,
                                const ChartTheme &theme, const QPointF &position, const ChartHighlight &view = {});
    // The bar list and the legend column where they need more height than they have (none otherwise).
    static ChartScrollRegions scrollRegions(const QRectF &bounds, const VisualizationConfig &config,
                                            const ChartData &data, const ChartTheme &theme,
                                            const ChartHighlight &highlight);
    // The area under the header lines where the chart itself is drawn.
    static QRectF chartArea(const QRectF &bounds, const VisualizationConfig &config, const ChartData &data,
                            const ChartTheme &theme, const ChartHighlight &highlight);
};

} // namespace kto
