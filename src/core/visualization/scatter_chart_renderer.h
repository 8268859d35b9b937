#pragma once

#include "visualization/chart_data.h"
#include "visualization/chart_theme.h"

#include <QPointF>
#include <QRectF>
#include <optional>

class QPainter;

namespace kto {

// The scatter and bubble chart: its two numeric axes, a dot per point coloured by group and sized by a
// field for bubbles, the point labels, the trend line, the marked point's tooltip and the groups' legend.
class ScatterChartRenderer {
public:
    static void paint(QPainter &p, const QRectF &area, const VisualizationConfig &config, const ChartData &data,
                      const ChartTheme &theme, const ChartHighlight &highlight);
    // The point nearest `position` within 12 pixels.
    static std::optional<int> hitTest(const QRectF &area, const VisualizationConfig &config, const ChartData &data,
                                      const ChartTheme &theme, const QPointF &position);
    // The groups' legend where it needs more height than it has.
    static ChartScrollRegions scrollRegions(const QRectF &area, const VisualizationConfig &config,
                                            const ChartData &data, const ChartTheme &theme);
};

} // namespace kto
