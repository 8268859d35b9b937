/*
 * Draws line and area charts and finds the point the pointer is nearest to. paint and hover each
 * rebuild the chart data and its layout, so their results match only when both get the same area,
 * config, rows and theme. hover stores what it found in a ChartHighlight, and a later paint reads
 * it back to mark the dots and place the tooltip. Values become pixels through
 * LineChartGeometry::map, which needs the value range and the number of categories on each call.
 */
#include "visualization/line_chart_renderer.h"

#include "visualization/chart_drawing.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>

namespace kto {

namespace {

// Joins points that are already in pixels. No points give an empty path; a single point gives only
// a start position, so no line shows and the dot drawn by paint stands alone.
QPainterPath linePath(const QList<QPointF> &pts, VisualizationLineStyle style) {
    QPainterPath path;
    if (pts.isEmpty())
        return path;
    path.moveTo(pts.first());
    for (int i = 1; i < pts.size(); ++i) {
        const QPointF a = pts[i - 1], b = pts[i];
        // Holds the old value up to the next x and then jumps: from (0, 10) to (20, 4) the path
        // runs through (20, 10).
        if (style == VisualizationLineStyle::stepped) {
            path.lineTo(b.x(), a.y());
            path.lineTo(b);
        } else if (style == VisualizationLineStyle::smooth) {
            // Catmull-Rom through the neighbours, as a cubic; the curve passes through every point.
            const QPointF before = i >= 2 ? pts[i - 2] : a;
            // At either end of the line the missing neighbour is replaced by the end point itself.
            // The tangent at a point is half the distance between its neighbours and a cubic's
            // control point lies a third of it away, hence the 6. For (0, 0), (10, 10), (20, 10),
            // (30, 0) the middle piece has its controls near (13.3, 11.7) and (16.7, 11.7), so the
            // curve rises above both of its points.
            const QPointF after = i + 1 < pts.size() ? pts[i + 1] : b;
            path.cubicTo(a + (b - before) / 6.0, b - (after - a) / 6.0, b);
        } else {
            path.lineTo(b);
        }
    }
    return path;
}

// The entries stacked in one box above the first reported point, each centred in its line's colour.
void paintLineTooltip(QPainter &p, const LineChartData &chart, const LineChartGeometry &g,
                      const QList<LineHoverPoint> &reported, const ChartTheme &theme, const QRectF &area) {
    const QList<LineTooltipEntry> entries = lineChartTooltipEntries(chart, reported);
    if (entries.isEmpty())
        return;
    QFont f = theme.label;
    f.setPixelSize(12);
    f.setWeight(QFont::DemiBold);
    const QFontMetricsF metrics(f);
    QList<QRectF> boxes;
    double width = 0, height = 0;
    // The texts are measured first, wrapped at 120 px, because the frame has to be placed and
    // painted before any text goes on it. The drawing loop below reuses these heights, so font and
    // flags must stay the same in both.
    for (const LineTooltipEntry &entry : entries) {
        const QRectF box =
            metrics.boundingRect(QRectF(0, 0, 120, 400), Qt::AlignHCenter | Qt::TextWordWrap, entry.text);
        boxes.append(box);
        width = std::max(width, box.width());
        height += box.height();
    }
    // Two entries of 14 px make 14 + 14 + 4 = 32, and the 8 px of padding above and below make a
    // frame 48 px high, whose lower edge lies 16 px above the point.
    height += 4 * (entries.size() - 1);
    const int n = int(chart.categories.size());
    const QPointF anchor = g.map(reported.first().point, chart.minY, chart.maxY, n);
    QRectF frame(anchor.x() - width / 2 - 16, anchor.y() - height - 16 - 16, width + 32, height + 16);
    if (frame.top() < area.top())
        frame.moveTop(anchor.y() + 16); // no room above the point: below it, keeping the point in sight
    // The inner max keeps the upper bound from dropping below the lower one when the frame is
    // larger than the area, which std::clamp does not allow; the frame then starts at the left or
    // top edge.
    frame.moveLeft(std::clamp(frame.left(), area.left(), std::max(area.left(), area.right() - frame.width())));
    frame.moveTop(std::clamp(frame.top(), area.top(), std::max(area.top(), area.bottom() - frame.height())));
    p.save();
    p.setClipRect(area); // many series: the entries that do not fit are cut at the chart's edge
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(chartAlpha(theme.inverseSurface, 0.92));
    p.drawRoundedRect(frame, 4, 4);
    p.setFont(f);
    double y = frame.top() + 8;
    for (int i = 0; i < entries.size(); ++i) {
        const QColor color = entries[i].color ? chartColor(*entries[i].color) : theme.onInverseSurface;
        p.setPen(color);
        p.drawText(QRectF(frame.left() + 16, y, frame.width() - 32, boxes[i].height()),
                   Qt::AlignHCenter | Qt::TextWordWrap, entries[i].text);
        y += boxes[i].height() + 4;
    }
    p.restore();
}

} // namespace

void LineChartRenderer::paint(QPainter &p, const QRectF &area, const VisualizationConfig &config, const ChartData &data,
                              const ChartTheme &theme, const ChartHighlight &highlight, bool fill) {
    const LineChartData chart = buildLineChart(config, data.rows, fill);
    const QFontMetricsF metrics(theme.label);
    const LineChartGeometry g = layoutLineChart(chart, area, chartTextMeasure(theme.label), metrics.height());
    const int n = int(chart.categories.size());
    drawValueAxis(p, g.plot, g.ticks, chart.minY, chart.maxY, theme, true, n);
    p.save();
    // The 6 px margin leaves room for dots on the plot's edge: a marked dot has a radius of 5 plus
    // half of its 2 px outline.
    p.setClipRect(g.plot.adjusted(-6, -6, 6, 6));
    p.setRenderHint(QPainter::Antialiasing);
    for (const ChartLine &line : chart.lines) {
        QList<QPointF> pts;
        for (const QPointF &point : line.points)
            pts.append(g.map(point, chart.minY, chart.maxY, n));
        const QPainterPath path = linePath(pts, config.lineStyle);
        const QColor color = chartColor(line.color);
        // The fill goes down to the bottom of the plot, not to the zero line, and is painted
        // before its own line so that the line stays on top. Inside this block `area` is the
        // filled path and hides the parameter of that name.
        if (line.fill && pts.size() >= 1) {
            QPainterPath area = path;
            area.lineTo(pts.last().x(), g.plot.bottom());
            area.lineTo(pts.first().x(), g.plot.bottom());
            area.closeSubpath();
            p.setPen(Qt::NoPen);
            p.setBrush(chartAlpha(color, 0.28));
            p.drawPath(area);
        }
        QPen pen(color, line.secondary ? 2.5 : 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        // Qt counts dashes in pen widths, so the pixel lengths are divided by the width: at 2.5
        // px, 6 and 4 become 2.4 and 1.6.
        if (line.dashed)
            pen.setDashPattern({6 / pen.widthF(), 4 / pen.widthF()});
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawPath(path);
        // Secondary lines get no dots, so a highlight on one of them marks nothing here.
        if (line.secondary)
            continue;
        for (int k = 0; k < pts.size(); ++k) {
            // pts and line.points run in parallel, so k fits both. The x of a data point is its
            // category index, which need not equal k. Without a series in the highlight, the dots
            // of every primary line in that category are marked.
            const bool marked = highlight.index && int(line.points[k].x()) == *highlight.index &&
                                highlight.secondary == line.secondary &&
                                (!highlight.series || *highlight.series == line.seriesName);
            p.setPen(marked ? QPen(theme.onSurface, 2) : Qt::NoPen);
            p.setBrush(color);
            const double r = marked ? 5 : 3.5;
            p.drawEllipse(pts[k], r, r);
        }
    }
    p.restore();
    // Only the x of the mapped point is used, so any value in range would do for its y.
    drawCategoryLabels(
        p, chart.categories, g.labelIndices,
        [&](int j) { return g.map(QPointF(j, chart.minY), chart.minY, chart.maxY, n).x(); }, g.plot.bottom(), theme,
        g.labelWidthLimit);
    drawPlotBorder(p, g.plot, chartAlpha(theme.outline, 0.35));
    // Comes after restore() so that the plot's clip does not cut it. The points are looked up
    // again from the pointer's x in the current layout; a highlight without a pointer marks dots
    // but shows no tooltip.
    if (highlight.pointer && highlight.index)
        paintLineTooltip(p, chart, g, lineChartHoverPoints(chart, g, highlight.pointer->x()), theme, area);
}

void LineChartRenderer::hover(const QRectF &chart, const VisualizationConfig &config, const ChartData &data,
                              const ChartTheme &theme, const QPointF &position, ChartHighlight &highlight) {
    // paint is told by its caller whether to fill, while here the chart type decides; both must
    // agree or the two layouts may differ.
    const LineChartData lines = buildLineChart(config, data.rows, config.chartType == VisualizationChartType::area);
    const LineChartGeometry g =
        layoutLineChart(lines, chart, chartTextMeasure(theme.label), QFontMetricsF(theme.label).height());
    // Height matters only here, with 10 px to spare above and below; the search itself goes by x.
    // Returning early leaves an older highlight in place, so clearing it is up to the caller.
    if (position.y() < g.plot.top() - 10 || position.y() > g.plot.bottom() + 10)
        return;
    const LineHover hover = lineChartHover(lines, lineChartHoverPoints(lines, g, position.x()));
    if (!hover.index)
        return;
    highlight.index = hover.index;
    highlight.series = hover.series;
    highlight.secondary = hover.secondary;
    highlight.summary = hover.summary;
    highlight.pointer = position;
}

} // namespace kto
