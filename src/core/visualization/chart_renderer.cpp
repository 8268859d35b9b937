/*
 * Routes painting, hit-testing, hovering and scroll regions to the renderer for the configured
 * chart type. No state is held between calls: everything comes from the arguments, and scroll
 * offsets travel in the highlight. Except for the bare area query, the entry points deal with
 * empty data before choosing a renderer. The header then takes its share of the bounds and the
 * chart gets the rectangle left over. Pointer queries must work from the area the chart was
 * painted in, or they would mark the wrong item.
 */
#include "visualization/chart_renderer.h"

#include "visualization/category_chart_renderer.h"
#include "visualization/chart_drawing.h"
#include "visualization/chart_header.h"
#include "visualization/line_chart_renderer.h"
#include "visualization/pie_chart_renderer.h"
#include "visualization/scatter_chart_renderer.h"

#include <QPainter>
#include <algorithm>

namespace kto {

namespace {

// Scatter charts are judged by their points, the other kinds by their rows. A pie is never
// reported empty, so with no rows it still goes on to the header and the pie renderer.
bool isEmptyChart(const VisualizationConfig &config, const ChartData &data) {
    if (config.chartType == VisualizationChartType::scatter)
        return data.points.isEmpty();
    return config.chartType != VisualizationChartType::pie && data.rows.isEmpty();
}

} // namespace

// With a null painter the header has nothing to draw on and is asked only for the rectangle it
// leaves.
QRectF ChartRenderer::chartArea(const QRectF &bounds, const VisualizationConfig &config, const ChartData &data,
                                const ChartTheme &theme, const ChartHighlight &highlight) {
    return ChartHeader::of(config, data, theme, highlight).layout(nullptr, bounds, theme);
}

void ChartRenderer::paint(QPainter &painter, const QRectF &bounds, const VisualizationConfig &config,
                          const ChartData &data, const ChartTheme &theme, const ChartHighlight &highlight) {
    // Each way out needs its own restore, the early return included, or the caller's painter keeps
    // an extra saved state.
    painter.save();
    if (isEmptyChart(config, data)) {
        drawChartText(painter, bounds, Qt::AlignCenter,
                      config.chartType == VisualizationChartType::scatter
                          ? QStringLiteral("No valid points to display.")
                          : QStringLiteral("No data is available for the selected fields."),
                      theme.body, theme.muted);
        painter.restore();
        return;
    }
    // One call draws the header and yields the area below it, so it has to come before the chart.
    const QRectF area = ChartHeader::of(config, data, theme, highlight).layout(&painter, bounds, theme);
    if (config.chartType == VisualizationChartType::pie)
        PieChartRenderer::paint(painter, area, config, data, theme, highlight);
    else if (config.chartType == VisualizationChartType::scatter)
        ScatterChartRenderer::paint(painter, area, config, data, theme, highlight);
    else
        CategoryChartRenderer::paint(painter, area, config, data, theme, highlight);
    painter.restore();
}

std::optional<int> ChartRenderer::hitTest(const QRectF &bounds, const VisualizationConfig &config,
                                          const ChartData &data, const ChartTheme &theme, const QPointF &position,
                                          const ChartHighlight &view) {
    if (isEmptyChart(config, data))
        return std::nullopt;
    // The area is derived without `view`, so the highlight shown at the moment cannot shift it.
    const QRectF area = ChartHeader::hoveredArea(bounds, config, data, theme);
    switch (config.chartType) {
    case VisualizationChartType::bar:
    case VisualizationChartType::column:
        return CategoryChartRenderer::hitTest(area, config, data, theme, position, view);
    case VisualizationChartType::pie: return PieChartRenderer::hitTest(area, config, data, position);
    case VisualizationChartType::scatter: return ScatterChartRenderer::hitTest(area, config, data, theme, position);
    // Line and area charts end here: they have no single item to hit, and hover() resolves them by
    // nearest point instead.
    default: return std::nullopt;
    }
}

ChartHighlight ChartRenderer::hover(const QRectF &bounds, const VisualizationConfig &config, const ChartData &data,
                                    const ChartTheme &theme, const QPointF &position, const ChartHighlight &view) {
    // Starting from a new highlight drops the index, series and summary of the last pointer
    // position. Only the two scroll offsets are carried over, so a scrolled list stays where it is
    // even when the pointer is over nothing.
    ChartHighlight highlight;
    highlight.barScroll = view.barScroll;
    highlight.legendScroll = view.legendScroll;
    const bool lineOrArea =
        config.chartType == VisualizationChartType::line || config.chartType == VisualizationChartType::area;
    if (!lineOrArea) {
        highlight.index = hitTest(bounds, config, data, theme, position, view);
        return highlight;
    }
    // The other kinds get this check inside hitTest(); the line path does not go through it and
    // needs its own.
    if (isEmptyChart(config, data))
        return highlight;
    // The rectangle comes from the category renderer, which also paints these charts, and the line
    // renderer then fills in the highlight.
    const QRectF chart =
        CategoryChartRenderer::chartRect(ChartHeader::hoveredArea(bounds, config, data, theme), config);
    LineChartRenderer::hover(chart, config, data, theme, position, highlight);
    return highlight;
}

ChartScrollRegions ChartRenderer::scrollRegions(const QRectF &bounds, const VisualizationConfig &config,
                                                const ChartData &data, const ChartTheme &theme,
                                                const ChartHighlight &highlight) {
    if (isEmptyChart(config, data))
        return {};
    const QRectF area = ChartHeader::of(config, data, theme, highlight).layout(nullptr, bounds, theme);
    if (config.chartType == VisualizationChartType::pie)
        return PieChartRenderer::scrollRegions(area, config, data, theme);
    if (config.chartType == VisualizationChartType::scatter)
        return ScatterChartRenderer::scrollRegions(area, config, data, theme);
    return CategoryChartRenderer::scrollRegions(area, config, data, theme);
}

} // namespace kto
