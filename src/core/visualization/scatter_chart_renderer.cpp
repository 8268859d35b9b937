/*
 * Draws scatter and bubble charts and finds the point nearest to a position. When the legend is on
 * and there are groups, paint, hitTest and scrollRegions each cut the same 160 px column and 12 px
 * gap from the right, so a change to these sizes has to be made in all three or hits will miss the
 * drawn points. paint works from back to front: grid and axes, points, labels, trend line, border
 * and finally the tooltip. hitTest returns a position in data.points, which is what paint expects
 * in highlight.index.
 */
#include "visualization/scatter_chart_renderer.h"

#include "visualization/chart_drawing.h"

#include <QFontMetricsF>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace kto {

void ScatterChartRenderer::paint(QPainter &p, const QRectF &area, const VisualizationConfig &config,
                                 const ChartData &data, const ChartTheme &theme, const ChartHighlight &highlight) {
    // The place of a group in this list is also its palette index, both for the legend entries and
    // for the points in colorFor.
    const QStringList groups = scatterGroups(data.points);
    QRectF chart = area;
    // Kept at 0.05 or more so that points never vanish altogether.
    const double opacity = std::clamp(config.pointOpacity, 0.05, 1.0);
    if (config.showLegend && !groups.isEmpty()) {
        // An area narrower than the legend and its gap leaves a width of 0, not a negative one.
        chart.setWidth(std::max(area.width() - 12 - 160, 0.0));
        QList<LegendEntry> entries;
        // The swatch takes the palette colour with its alpha byte replaced, to look like the
        // points: an opacity of 0.5 gives 128 in the top byte.
        for (int k = 0; k < groups.size(); ++k)
            entries.append({(QColor::fromRgba(chartPaletteColor(k)).rgb() & 0x00FFFFFFu) |
                                (std::uint32_t(std::lround(opacity * 255)) << 24),
                            LegendEntry::circle, groups[k]});
        drawLegendColumn(p, entries, QRectF(chart.right() + 12, area.top(), 160, area.height()), theme, true,
                         highlight.legendScroll);
    }
    const QFontMetricsF metrics(theme.label);
    const ScatterGeometry g =
        layoutScatter(config, data.points, chart, chartTextMeasure(theme.label), metrics.height());
    const ChartNumberPattern xf = chartNumberPattern(config.xAxisNumberFormat);
    const ChartNumberPattern yf = chartNumberPattern(config.yAxisNumberFormat);
    // Ticks on either end of an axis keep their gridline but get no number. The tolerance allows
    // for rounding in tick values that were computed.
    auto atEnd = [](double v, const AxisRange &r) { return std::abs(v - r.min) < 1e-9 || std::abs(v - r.max) < 1e-9; };
    p.setRenderHint(QPainter::Antialiasing, false);
    if (config.showGridlines) {
        p.setPen(QPen(chartAlpha(theme.outline, 0.18), 1));
        for (double x : g.xTicks)
            p.drawLine(g.map(x, g.ranges.y.min), g.map(x, g.ranges.y.max));
        for (double y : g.yTicks)
            p.drawLine(g.map(g.ranges.x.min, y), g.map(g.ranges.x.max, y));
    }
    // Drawn only where the range includes 0. No clip is set yet, so for a range of 5 to 20 the
    // line would land outside the plot.
    if (config.showZeroBaseline) {
        p.setPen(QPen(chartAlpha(theme.onSurface, 0.45), 1));
        if (g.ranges.x.min <= 0 && 0 <= g.ranges.x.max)
            p.drawLine(g.map(0, g.ranges.y.min), g.map(0, g.ranges.y.max));
        if (g.ranges.y.min <= 0 && 0 <= g.ranges.y.max)
            p.drawLine(g.map(g.ranges.x.min, 0), g.map(g.ranges.x.max, 0));
    }
    for (double x : g.xTicks)
        if (!atEnd(x, g.ranges.x)) {
            const QPointF at = g.map(x, g.ranges.y.min);
            drawChartText(p, QRectF(at.x() - 60, g.plot.bottom() + 8, 120, metrics.height()),
                          Qt::AlignHCenter | Qt::AlignTop, formatChartNumber(x, xf), theme.label, theme.muted, false);
        }
    // The box ends 8 px left of the plot and is centred on the tick, so right-aligned numbers line
    // up along the axis.
    for (double y : g.yTicks)
        if (!atEnd(y, g.ranges.y)) {
            const QPointF at = g.map(g.ranges.x.min, y);
            drawChartText(p, QRectF(g.plot.left() - 8 - 200, at.y() - metrics.height() / 2, 200, metrics.height()),
                          Qt::AlignRight | Qt::AlignVCenter, formatChartNumber(y, yf), theme.label, theme.muted, false);
        }
    const double bodyHeight = QFontMetricsF(theme.small).height();
    drawChartText(p, QRectF(g.plot.left(), g.plot.bottom() + 32 + 4, g.plot.width(), std::max(22.0, bodyHeight)),
                  Qt::AlignHCenter | Qt::AlignTop, config.resolvedXAxisTitle(), theme.small, theme.onSurface);
    // The origin moves to the middle of the plot's height and is then turned, so the box's width
    // runs along the height of the plot and the text reads upwards. The box is 22 px high around
    // that origin and thus fills the first 22 px of the chart.
    p.save();
    p.translate(chart.left() + 11, g.plot.center().y());
    p.rotate(-90);
    drawChartText(p, QRectF(-g.plot.height() / 2, -11, g.plot.height(), 22), Qt::AlignCenter,
                  config.resolvedYAxisTitle(), theme.small, theme.onSurface);
    p.restore();

    // The range of sizes that scatterPointRadius scales by. The first size found sets both ends;
    // starting from 0 instead would turn sizes of 5 and 9 into a range of 0 to 9. Both stay 0 when
    // no point has a size.
    double minSize = 0, maxSize = 0;
    bool anySize = false;
    if (config.isBubbleSizing())
        for (const ScatterPoint &point : data.points)
            if (point.size) {
                minSize = anySize ? std::min(minSize, *point.size) : *point.size;
                maxSize = anySize ? std::max(maxSize, *point.size) : *point.size;
                anySize = true;
            }
    p.save();
    // Holds for the points, their labels and the trend line, all of which are cut at the plot's
    // edge until restore().
    p.setClipRect(g.plot);
    p.setRenderHint(QPainter::Antialiasing);
    // Names are trimmed before the lookup. A point with no group, a blank one or one that is not
    // in the list takes the first palette colour.
    auto colorFor = [&](const ScatterPoint &point) {
        const int group =
            point.group && !point.group->trimmed().isEmpty() ? int(groups.indexOf(point.group->trimmed())) : 0;
        return chartAlpha(chartColor(chartPaletteColor(std::max(group, 0))), opacity);
    };
    // The switch alone is not enough: a label field must be chosen too.
    const bool labels = config.showPointLabels && !config.pointLabelField.trimmed().isEmpty();
    auto drawPoint = [&](int i, bool marked) {
        const ScatterPoint &point = data.points[i];
        const double r = scatterPointRadius(config, point, minSize, maxSize, marked);
        p.setPen(marked ? QPen(theme.onSurface, 1.5) : Qt::NoPen);
        p.setBrush(colorFor(point));
        p.drawEllipse(g.map(point.x, point.y), r, r);
    };
    // An index outside the current points, such as one kept from other data, counts as no mark, so
    // the accesses below stay in range.
    const int marked =
        highlight.index && *highlight.index >= 0 && *highlight.index < data.points.size() ? *highlight.index : -1;
    // The marked point is left out here and drawn last, so that its neighbours cannot cover it.
    for (int i = 0; i < data.points.size(); ++i)
        if (i != marked)
            drawPoint(i, false);
    if (marked >= 0)
        drawPoint(marked, true);
    if (labels)
        for (const ScatterPoint &point : data.points)
            if (point.label) {
                const QPointF at = g.map(point.x, point.y);
                // The label's box ends 10 px above the centre of the point, whatever the point's
                // radius.
                drawChartText(p, QRectF(at.x() - 60, at.y() - 8 - metrics.height() - 2, 120, metrics.height()),
                              Qt::AlignHCenter | Qt::AlignBottom, *point.label, theme.label, theme.onSurface);
            }
    // Nothing is drawn when clippedTrendSpots finds no stretch of the line for these ranges.
    if (config.trendLine == ScatterTrendLine::linear && data.trend)
        if (const auto spots = clippedTrendSpots(g.ranges, *data.trend)) {
            p.setPen(QPen(theme.error, 2, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(g.map(spots->first.x(), spots->first.y()), g.map(spots->second.x(), spots->second.y()));
        }
    p.restore();
    drawPlotBorder(p, g.plot, chartAlpha(theme.outline, 0.40));
    // Drawn after restore(), so the tooltip may reach beyond the plot. Its box has 16 px of
    // padding at the sides and 8 px above and below, and ends 8 px above the point's centre.
    if (marked >= 0) {
        const ScatterPoint &point = data.points[marked];
        const QString tip = scatterTooltipText(config, point);
        const QRectF text = QFontMetricsF(theme.label).boundingRect(QRectF(0, 0, 220, 400), Qt::AlignLeft, tip);
        const QPointF at = g.map(point.x, point.y);
        QRectF box(at.x() - text.width() / 2 - 16, at.y() - 8 - text.height() - 16, text.width() + 32,
                   text.height() + 16);
        // The inner max keeps the bounds in order for std::clamp when the box is wider than the
        // area; the box then starts at the left edge. Near the top the box is pushed down and may
        // cover the point.
        box.moveLeft(std::clamp(box.left(), area.left(), std::max(area.left(), area.right() - box.width())));
        box.moveTop(std::max(box.top(), area.top()));
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(chartAlpha(theme.inverseSurface, 0.92));
        p.drawRoundedRect(box, 4, 4);
        p.setFont(theme.label);
        p.setPen(theme.onInverseSurface);
        p.drawText(box.adjusted(16, 8, -16, -8), Qt::AlignLeft | Qt::AlignTop, tip);
    }
}

std::optional<int> ScatterChartRenderer::hitTest(const QRectF &area, const VisualizationConfig &config,
                                                 const ChartData &data, const ChartTheme &theme,
                                                 const QPointF &position) {
    QRectF chart = area;
    if (config.showLegend && !scatterGroups(data.points).isEmpty())
        chart.setWidth(std::max(area.width() - 12 - 160, 0.0));
    const ScatterGeometry g =
        layoutScatter(config, data.points, chart, chartTextMeasure(theme.label), QFontMetricsF(theme.label).height());
    std::optional<int> nearest;
    // Squared distances spare the square root: a point 6 px across and 8 px down gives 100, within
    // the limit of 144. The distance is to the centre, so a large bubble is hit only near its
    // middle.
    double best = 12 * 12;
    for (int i = 0; i < data.points.size(); ++i) {
        const QPointF d = g.map(data.points[i].x, data.points[i].y) - position;
        const double squared = d.x() * d.x() + d.y() * d.y();
        // Of points equally near, the last one wins, which paint draws over the earlier ones.
        if (squared <= best) {
            best = squared;
            nearest = i;
        }
    }
    return nearest;
}

ChartScrollRegions ScatterChartRenderer::scrollRegions(const QRectF &area, const VisualizationConfig &config,
                                                       const ChartData &data, const ChartTheme &theme) {
    ChartScrollRegions regions;
    const qsizetype groups = scatterGroups(data.points).size();
    if (config.showLegend && groups > 0) {
        // The same place as in paint, where the legend starts 12 px right of the chart: an area
        // from 0 to 500 leaves the chart 328 px and puts the legend at 340 to 500.
        const double left = area.left() + std::max(area.width() - 12 - 160, 0.0) + 12;
        regions.legend =
            chartScrollRegion(QRectF(left, area.top(), 160, area.height()), legendContentHeight(groups, theme));
    }
    return regions;
}

} // namespace kto
