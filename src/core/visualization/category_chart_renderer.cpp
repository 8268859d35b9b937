#include "visualization/category_chart_renderer.h"

#include "visualization/chart_drawing.h"
#include "visualization/line_chart_renderer.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>

namespace kto {

namespace {

void paintBars(QPainter &p, const QRectF &area, const VisualizationConfig &config, const ChartData &data,
               const ChartTheme &theme, const ChartHighlight &highlight) {
    const BarChartGeometry bars =
        layoutHorizontalBars(data.rows, area, chartTextMeasure(theme.label), config.showValue, highlight.index);
    // Rows that do not fit are scrolled to, never dropped.
    const double offset = clampedChartScroll(highlight.barScroll, bars.contentHeight, area.height());
    p.save();
    p.setClipRect(area);
    for (BarRowGeometry row : bars.rows) {
        for (QRectF *rect : {&row.label, &row.track, &row.bar, &row.valueBox})
            if (!rect->isEmpty())
                rect->translate(0, -offset);
        if (row.label.top() > area.bottom())
            break;
        if (row.label.bottom() < area.top())
            continue;
        drawChartText(p, row.label, Qt::AlignRight | Qt::AlignVCenter, row.category, theme.label, theme.onSurface);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(chartAlpha(theme.surfaceContainerHighest, 0.35));
        p.drawRoundedRect(row.track, 4, 4);
        if (row.bar.width() > 0) {
            p.setBrush(chartColor(chartPaletteColor(row.colorIndex)));
            p.drawRoundedRect(row.bar, std::min(4.0, row.bar.width() / 2), 4);
        }
        if (!row.valueBox.isEmpty())
            drawChartText(p, row.valueBox, Qt::AlignLeft | Qt::AlignVCenter, row.valueText, theme.label,
                          theme.onSurface);
    }
    p.restore();
}

void paintColumns(QPainter &p, const QRectF &area, const VisualizationConfig &config, const ChartData &data,
                  const ChartTheme &theme, const ChartHighlight &highlight) {
    const QFontMetricsF metrics(theme.label);
    const ColumnChartGeometry g =
        layoutColumns(data.rows, area, chartTextMeasure(theme.label), metrics.height(), config.showValue);
    drawValueAxis(p, g.plot, g.ticks, 0, g.axisMax, theme, false, 0);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    for (int i = 0; i < g.columns.size(); ++i) {
        const QRectF column = g.columns[i];
        QColor color = chartColor(chartPaletteColor(i));
        if (highlight.index == i)
            color = color.lighter(115);
        p.setBrush(color);
        const double radius = std::min({3.0, column.width() / 2, column.height()});
        QPainterPath path;
        path.moveTo(column.bottomLeft());
        path.lineTo(column.left(), column.top() + radius);
        path.quadTo(column.topLeft(), QPointF(column.left() + radius, column.top()));
        path.lineTo(column.right() - radius, column.top());
        path.quadTo(column.topRight(), QPointF(column.right(), column.top() + radius));
        path.lineTo(column.bottomRight());
        path.closeSubpath();
        p.drawPath(path);
    }
    QStringList labels;
    for (const ChartResultRow &row : data.rows)
        labels.append(row.category);
    drawCategoryLabels(
        p, labels, g.labelIndices, [&](int i) { return g.columns[i].center().x(); }, g.plot.bottom(), theme,
        g.labelWidthLimit);
    drawPlotBorder(p, g.plot, chartAlpha(theme.outline, 0.35));
    for (const ChartValueLabel &value : g.values)
        if (value.shown())
            drawChartText(p, value.box, Qt::AlignCenter, value.text, theme.label, theme.onSurface, false);
    if (g.valuesLeftOut > 0)
        drawChartText(p, QRectF(area.left(), area.bottom() - 14, area.width(), 14), Qt::AlignRight | Qt::AlignVCenter,
                      chartValuesLeftOutNote(g.valuesLeftOut, config.showLegend, QStringLiteral("a column")),
                      theme.small, theme.muted, false);
    if (highlight.index && *highlight.index >= 0 && *highlight.index < data.rows.size()) {
        const ChartResultRow &row = data.rows[*highlight.index];
        const QString tip = row.category + QLatin1Char('\n') + formatChartValue(row);
        QFont f = theme.label;
        f.setPixelSize(12);
        f.setWeight(QFont::DemiBold);
        const QRectF box =
            QFontMetricsF(f).boundingRect(QRectF(0, 0, 120, 200), Qt::AlignHCenter, tip).adjusted(-16, -8, 16, 8);
        const QRectF column = g.columns[*highlight.index];
        QRectF placed(column.center().x() - box.width() / 2, column.top() - box.height() - 8, box.width(),
                      box.height());
        placed.moveTop(std::max(placed.top(), g.plot.top()));
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(chartAlpha(theme.inverseSurface, 0.92));
        p.drawRoundedRect(placed, 4, 4);
        p.setFont(f);
        p.setPen(theme.onInverseSurface);
        p.drawText(placed, Qt::AlignCenter, tip);
    }
}

} // namespace

QRectF CategoryChartRenderer::chartRect(const QRectF &area, const VisualizationConfig &config) {
    QRectF chart = area;
    if (config.showLegend)
        chart.setWidth(std::max(area.width() - 12 - 150, 0.0));
    return chart;
}

void CategoryChartRenderer::paint(QPainter &p, const QRectF &area, const VisualizationConfig &config,
                                  const ChartData &data, const ChartTheme &theme, const ChartHighlight &highlight) {
    const QRectF chart = chartRect(area, config);
    if (config.showLegend) {
        drawLegendColumn(p, categoryLegendEntries(config, data.rows),
                         QRectF(chart.right() + 12, area.top(), 150, area.height()), theme, false,
                         highlight.legendScroll);
    }
    switch (config.chartType) {
    case VisualizationChartType::bar: paintBars(p, chart, config, data, theme, highlight); break;
    case VisualizationChartType::column: paintColumns(p, chart, config, data, theme, highlight); break;
    case VisualizationChartType::line: LineChartRenderer::paint(p, chart, config, data, theme, highlight, false); break;
    case VisualizationChartType::area: LineChartRenderer::paint(p, chart, config, data, theme, highlight, true); break;
    default: break;
    }
}

std::optional<int> CategoryChartRenderer::hitTest(const QRectF &area, const VisualizationConfig &config,
                                                  const ChartData &data, const ChartTheme &theme,
                                                  const QPointF &position, const ChartHighlight &view) {
    const QRectF chart = chartRect(area, config);
    if (config.chartType == VisualizationChartType::bar) {
        const BarChartGeometry bars =
            layoutHorizontalBars(data.rows, chart, chartTextMeasure(theme.label), config.showValue, {});
        if (!chart.contains(position))
            return std::nullopt;
        const double offset = clampedChartScroll(view.barScroll, bars.contentHeight, chart.height());
        for (int i = 0; i < bars.rows.size(); ++i)
            if (QRectF(chart.left(), bars.rows[i].label.top() - offset, chart.width(), bars.rowHeight)
                    .contains(position))
                return i;
        return std::nullopt;
    }
    if (config.chartType != VisualizationChartType::column)
        return std::nullopt;
    const ColumnChartGeometry g =
        layoutColumns(data.rows, chart, chartTextMeasure(theme.label), QFontMetricsF(theme.label).height());
    const double slot = g.plot.width() / std::max<qsizetype>(data.rows.size(), 1);
    if (!g.plot.contains(position) || data.rows.isEmpty())
        return std::nullopt;
    const int index = int((position.x() - g.plot.left()) / slot);
    return index >= 0 && index < data.rows.size() && position.y() >= g.columns[index].top() - 4 ? std::optional(index)
                                                                                                : std::nullopt;
}

ChartScrollRegions CategoryChartRenderer::scrollRegions(const QRectF &area, const VisualizationConfig &config,
                                                        const ChartData &data, const ChartTheme &theme) {
    ChartScrollRegions regions;
    const QRectF chart = chartRect(area, config);
    if (config.showLegend)
        regions.legend = chartScrollRegion(QRectF(chart.right() + 12, area.top(), 150, area.height()),
                                           legendContentHeight(categoryLegendEntries(config, data.rows), 150, theme));
    if (config.chartType == VisualizationChartType::bar)
        regions.bars = chartScrollRegion(
            chart,
            layoutHorizontalBars(data.rows, chart, chartTextMeasure(theme.label), config.showValue, {}).contentHeight);
    return regions;
}

} // namespace kto
