#pragma once

#include "visualization/chart_data.h"
#include "visualization/chart_theme.h"

#include <QPointF>
#include <QRectF>
#include <optional>

class QPainter;

namespace kto {

// The pie and donut chart: a section per row with its title inside, the marked section grown, and the
// legend beside or below the pie.
class PieChartRenderer {
public:
    static void paint(QPainter &p, const QRectF &area, const VisualizationConfig &config, const ChartData &data,
                      const ChartTheme &theme, const ChartHighlight &highlight);
    // The section under `position`, the hole and the room outside the grown sections excepted.
    static std::optional<int> hitTest(const QRectF &area, const VisualizationConfig &config, const ChartData &data,
                                      const QPointF &position);
    // The legend beside the pie where it needs more height than it has.
    static ChartScrollRegions scrollRegions(const QRectF &area, const VisualizationConfig &config,
                                            const ChartData &data, const ChartTheme &theme);
};

} // namespace kto
