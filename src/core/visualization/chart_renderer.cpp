#include "visualization/chart_renderer.h"

#include <QHash>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>
#include <algorithm>
#include <cmath>

namespace kto {

namespace {

QFont font(int pixelSize, int weight) {
    QFont f;
    f.setPixelSize(pixelSize);
    f.setWeight(QFont::Weight(weight));
    return f;
}

QColor alpha(QColor color, double opacity) {
    color.setAlphaF(float(std::clamp(opacity, 0.0, 1.0)));
    return color;
}

QColor rgb(std::uint32_t argb) { return QColor::fromRgba(argb); }

TextMeasure measureWith(const QFont &f) {
    auto metrics = std::make_shared<QFontMetricsF>(f);
    return [metrics](const QString &text) { return metrics->horizontalAdvance(text); };
}

void drawText(QPainter &p, const QRectF &box, int flags, const QString &text, const QFont &f, const QColor &color,
              bool elide = true) {
    p.setFont(f);
    p.setPen(color);
    const QString shown = elide ? QFontMetricsF(f).elidedText(text, Qt::ElideRight, box.width()) : text;
    p.drawText(box, flags | Qt::TextSingleLine, shown);
}

struct Header {
    QString title, subtitle, summary, note;
    bool reserveSummary = false;
    QColor summaryColor;
    QFont summaryFont;
};

Header headerFor(const VisualizationConfig &config, const ChartData &data, const ChartTheme &theme,
                 const ChartHighlight &highlight) {
    Header header;
    header.title = config.resolvedTitle();
    header.subtitle = config.subtitle ? config.subtitle->trimmed() : QString();
    header.summaryColor = theme.primary;
    header.summaryFont = theme.small;
    header.summaryFont.setWeight(QFont::DemiBold);
    header.reserveSummary = highlight.reserveSummary && config.chartType != VisualizationChartType::scatter;
    if (config.chartType == VisualizationChartType::scatter) {
        if (config.showTrendStats && data.trend)
            header.summary = scatterTrendStatsLine(*data.trend);
        if (data.pointLimitReached)
            header.note = QStringLiteral("Preview limited to ") + QString::number(data.points.size()) +
                          QStringLiteral(" points for performance.");
    } else if (config.chartType == VisualizationChartType::pie) {
        if (highlight.index)
            header.summary = pieSummary(data.rows, *highlight.index);
    } else if (highlight.summary) {
        header.summary = *highlight.summary;
    } else if (highlight.index && *highlight.index >= 0 && *highlight.index < data.rows.size() && !highlight.series) {
        const ChartResultRow &row = data.rows[*highlight.index];
        header.summary =
            row.category + QStringLiteral(": ") + formatChartNumber(row.value, ChartNumberPattern::grouped);
    }
    return header;
}

bool isEmptyChart(const VisualizationConfig &config, const ChartData &data) {
    if (config.chartType == VisualizationChartType::scatter)
        return data.points.isEmpty();
    return config.chartType != VisualizationChartType::pie && data.rows.isEmpty();
}

// Draws the header lines (when a painter is given) and returns the chart area below them.
QRectF layoutHeader(QPainter *p, const QRectF &bounds, const Header &header, const ChartTheme &theme) {
    double y = bounds.top();
    auto line = [&](const QString &text, const QFont &f, const QColor &color, double gap) {
        const double h = QFontMetricsF(f).height();
        y += gap;
        if (p)
            drawText(*p, QRectF(bounds.left(), y, bounds.width(), h), Qt::AlignHCenter | Qt::AlignVCenter, text, f,
                     color);
        y += h;
    };
    line(header.title, theme.title, theme.onSurface, 0);
    if (!header.subtitle.isEmpty())
        line(header.subtitle, theme.small, theme.muted, 2);
    if (!header.summary.isEmpty() || header.reserveSummary)
        line(header.summary, header.summaryFont, header.summaryColor, 4);
    if (!header.note.isEmpty())
        line(header.note, theme.label, theme.muted, 4);
    y += 8;
    return QRectF(bounds.left(), y, bounds.width(), std::max(bounds.bottom() - y, 0.0));
}

// The chart area while something is highlighted: every kind but scatter then shows a summary line, so
// hit tests measure with it and a hovered chart does not move under the pointer.
QRectF hoverArea(const QRectF &bounds, const VisualizationConfig &config, const ChartData &data,
                 const ChartTheme &theme) {
    Header header = headerFor(config, data, theme, {});
    if (config.chartType != VisualizationChartType::scatter && header.summary.isEmpty())
        header.summary = QStringLiteral("0");
    return layoutHeader(nullptr, bounds, header, theme);
}

QRectF categoryChartRect(const QRectF &area, const VisualizationConfig &config) {
    QRectF chart = area;
    if (config.showLegend)
        chart.setWidth(std::max(area.width() - 12 - 150, 0.0));
    return chart;
}

void drawLegendSwatch(QPainter &p, const LegendEntry &entry, const QRectF &box) {
    const QColor color = rgb(entry.color);
    p.setRenderHint(QPainter::Antialiasing);
    switch (entry.shape) {
    case LegendEntry::square:
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawRoundedRect(QRectF(box.left(), box.center().y() - 6, 12, 12), 2, 2);
        break;
    case LegendEntry::circle:
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawEllipse(QRectF(box.left(), box.center().y() - 6, 12, 12));
        break;
    case LegendEntry::line:
    case LegendEntry::dashedLine: {
        QPen pen(color, 2.5, Qt::SolidLine, Qt::RoundCap);
        p.setPen(pen);
        const double y = box.center().y();
        if (entry.shape == LegendEntry::line) {
            p.drawLine(QPointF(box.left(), y), QPointF(box.left() + 14, y));
        } else {
            for (double x = 0; x < 14; x += 5)
                p.drawLine(QPointF(box.left() + x, y), QPointF(box.left() + std::min(x + 3, 14.0), y));
        }
        break;
    }
    }
}

double clampedScroll(double offset, double content, double viewport) {
    return std::clamp(offset, 0.0, std::max(content - viewport, 0.0));
}

double legendLineHeight(const ChartTheme &theme) { return std::max(QFontMetricsF(theme.small).height(), 14.0); }

double legendContentHeight(qsizetype entries, const ChartTheme &theme) {
    return entries * (legendLineHeight(theme) + 6);
}

// A column of entries from the top left, scrolled by `scroll` when it is taller than the box.
void drawLegendColumn(QPainter &p, const QList<LegendEntry> &entries, const QRectF &box, const ChartTheme &theme,
                      bool centreVertically = false, double scroll = 0) {
    const double lineHeight = legendLineHeight(theme);
    const double total = legendContentHeight(entries.size(), theme);
    double y = centreVertically && total < box.height() ? box.top() + (box.height() - total) / 2
                                                        : box.top() - clampedScroll(scroll, total, box.height());
    p.save();
    p.setClipRect(box);
    for (const LegendEntry &entry : entries) {
        if (y > box.bottom())
            break;
        if (y + lineHeight < box.top()) {
            y += lineHeight + 6;
            continue;
        }
        const QRectF row(box.left(), y, box.width(), lineHeight);
        drawLegendSwatch(p, entry, row);
        const double swatch = entry.shape == LegendEntry::line || entry.shape == LegendEntry::dashedLine ? 14 : 12;
        drawText(p, QRectF(row.left() + swatch + 6, row.top(), row.width() - swatch - 6, lineHeight),
                 Qt::AlignLeft | Qt::AlignVCenter, entry.label, theme.small, theme.onSurface);
        y += lineHeight + 6;
    }
    p.restore();
}

void drawValueAxis(QPainter &p, const QRectF &plot, const QList<double> &ticks, double minY, double maxY,
                   const ChartTheme &theme, bool verticalGrid, int categories) {
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(QPen(alpha(theme.outline, 0.18), 1));
    for (double tick : ticks) {
        const double y = plot.bottom() - (tick - minY) / (maxY - minY) * plot.height();
        p.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
    }
    if (verticalGrid && categories > 1)
        for (int j = 0; j < categories; ++j) {
            const double x = plot.left() + double(j) / (categories - 1) * plot.width();
            p.drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
        }
    const QFontMetricsF metrics(theme.label);
    for (double tick : ticks) {
        const double y = plot.bottom() - (tick - minY) / (maxY - minY) * plot.height();
        drawText(p, QRectF(plot.left() - 8 - 200, y - metrics.height() / 2, 200, metrics.height()),
                 Qt::AlignRight | Qt::AlignVCenter, formatChartNumber(tick, ChartNumberPattern::grouped), theme.label,
                 theme.muted, false);
    }
}

void drawCategoryLabels(QPainter &p, const QStringList &labels, const QList<int> &indices,
                        const std::function<double(int)> &xOf, double axisY, const ChartTheme &theme) {
    const QFontMetricsF metrics(theme.label);
    for (int index : indices) {
        const double width = std::clamp(metrics.horizontalAdvance(labels[index]), 40.0, 120.0);
        drawText(p, QRectF(xOf(index) - width / 2, axisY + 8, width, metrics.height()), Qt::AlignHCenter | Qt::AlignTop,
                 labels[index], theme.label, theme.muted);
    }
}

void drawBorder(QPainter &p, const QRectF &plot, const QColor &color) {
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(QPen(color, 1));
    p.setBrush(Qt::NoBrush);
    p.drawRect(plot);
}

void paintBars(QPainter &p, const QRectF &area, const VisualizationConfig &config, const ChartData &data,
               const ChartTheme &theme, const ChartHighlight &highlight) {
    const BarChartGeometry bars =
        layoutHorizontalBars(data.rows, area, measureWith(theme.label), config.showValue, highlight.index);
    // Rows that do not fit are scrolled to, never dropped.
    const double offset = clampedScroll(highlight.barScroll, bars.contentHeight, area.height());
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
        drawText(p, row.label, Qt::AlignRight | Qt::AlignVCenter, row.category, theme.label, theme.onSurface);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(alpha(theme.surfaceContainerHighest, 0.35));
        p.drawRoundedRect(row.track, 4, 4);
        if (row.bar.width() > 0) {
            p.setBrush(rgb(chartPaletteColor(row.colorIndex)));
            p.drawRoundedRect(row.bar, std::min(4.0, row.bar.width() / 2), 4);
        }
        if (!row.valueBox.isEmpty())
            drawText(p, row.valueBox, Qt::AlignLeft | Qt::AlignVCenter, row.valueText, theme.label, theme.onSurface);
    }
    p.restore();
}

void paintColumns(QPainter &p, const QRectF &area, const ChartData &data, const ChartTheme &theme,
                  const ChartHighlight &highlight) {
    const QFontMetricsF metrics(theme.label);
    const ColumnChartGeometry g = layoutColumns(data.rows, area, measureWith(theme.label), metrics.height());
    drawValueAxis(p, g.plot, g.ticks, 0, g.axisMax, theme, false, 0);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    for (int i = 0; i < g.columns.size(); ++i) {
        const QRectF column = g.columns[i];
        QColor color = rgb(chartPaletteColor(i));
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
        p, labels, g.labelIndices, [&](int i) { return g.columns[i].center().x(); }, g.plot.bottom(), theme);
    drawBorder(p, g.plot, alpha(theme.outline, 0.35));
    if (highlight.index && *highlight.index >= 0 && *highlight.index < data.rows.size()) {
        const ChartResultRow &row = data.rows[*highlight.index];
        const QString tip =
            row.category + QLatin1Char('\n') + formatChartNumber(row.value, ChartNumberPattern::grouped);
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
        p.setBrush(alpha(theme.inverseSurface, 0.92));
        p.drawRoundedRect(placed, 4, 4);
        p.setFont(f);
        p.setPen(theme.onInverseSurface);
        p.drawText(placed, Qt::AlignCenter, tip);
    }
}

QPainterPath linePath(const QList<QPointF> &pts, VisualizationLineStyle style) {
    QPainterPath path;
    if (pts.isEmpty())
        return path;
    path.moveTo(pts.first());
    for (int i = 1; i < pts.size(); ++i) {
        const QPointF a = pts[i - 1], b = pts[i];
        if (style == VisualizationLineStyle::stepped) {
            path.lineTo(b.x(), a.y());
            path.lineTo(b);
        } else if (style == VisualizationLineStyle::smooth) {
            // Catmull-Rom through the neighbours, as a cubic; the curve passes through every point.
            const QPointF before = i >= 2 ? pts[i - 2] : a;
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
    for (const LineTooltipEntry &entry : entries) {
        const QRectF box =
            metrics.boundingRect(QRectF(0, 0, 120, 400), Qt::AlignHCenter | Qt::TextWordWrap, entry.text);
        boxes.append(box);
        width = std::max(width, box.width());
        height += box.height();
    }
    height += 4 * (entries.size() - 1);
    const int n = int(chart.categories.size());
    const QPointF anchor = g.map(reported.first().point, chart.minY, chart.maxY, n);
    QRectF frame(anchor.x() - width / 2 - 16, anchor.y() - height - 16 - 16, width + 32, height + 16);
    if (frame.top() < area.top())
        frame.moveTop(anchor.y() + 16); // no room above the point: below it, keeping the point in sight
    frame.moveLeft(std::clamp(frame.left(), area.left(), std::max(area.left(), area.right() - frame.width())));
    frame.moveTop(std::clamp(frame.top(), area.top(), std::max(area.top(), area.bottom() - frame.height())));
    p.save();
    p.setClipRect(area); // many series: the entries that do not fit are cut at the chart's edge
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(alpha(theme.inverseSurface, 0.92));
    p.drawRoundedRect(frame, 4, 4);
    p.setFont(f);
    double y = frame.top() + 8;
    for (int i = 0; i < entries.size(); ++i) {
        const QColor color = entries[i].color ? rgb(*entries[i].color) : theme.onInverseSurface;
        p.setPen(color);
        p.drawText(QRectF(frame.left() + 16, y, frame.width() - 32, boxes[i].height()),
                   Qt::AlignHCenter | Qt::TextWordWrap, entries[i].text);
        y += boxes[i].height() + 4;
    }
    p.restore();
}

void paintLines(QPainter &p, const QRectF &area, const VisualizationConfig &config, const ChartData &data,
                const ChartTheme &theme, const ChartHighlight &highlight, bool fill) {
    const LineChartData chart = buildLineChart(config, data.rows, fill);
    const QFontMetricsF metrics(theme.label);
    const LineChartGeometry g = layoutLineChart(chart, area, measureWith(theme.label), metrics.height());
    const int n = int(chart.categories.size());
    drawValueAxis(p, g.plot, g.ticks, chart.minY, chart.maxY, theme, true, n);
    p.save();
    p.setClipRect(g.plot.adjusted(-6, -6, 6, 6));
    p.setRenderHint(QPainter::Antialiasing);
    for (const ChartLine &line : chart.lines) {
        QList<QPointF> pts;
        for (const QPointF &point : line.points)
            pts.append(g.map(point, chart.minY, chart.maxY, n));
        const QPainterPath path = linePath(pts, config.lineStyle);
        const QColor color = rgb(line.color);
        if (line.fill && pts.size() >= 1) {
            QPainterPath area = path;
            area.lineTo(pts.last().x(), g.plot.bottom());
            area.lineTo(pts.first().x(), g.plot.bottom());
            area.closeSubpath();
            p.setPen(Qt::NoPen);
            p.setBrush(alpha(color, 0.28));
            p.drawPath(area);
        }
        QPen pen(color, line.secondary ? 2.5 : 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        if (line.dashed)
            pen.setDashPattern({6 / pen.widthF(), 4 / pen.widthF()});
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawPath(path);
        if (line.secondary)
            continue;
        for (int k = 0; k < pts.size(); ++k) {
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
    drawCategoryLabels(
        p, chart.categories, g.labelIndices,
        [&](int j) { return g.map(QPointF(j, chart.minY), chart.minY, chart.maxY, n).x(); }, g.plot.bottom(), theme);
    drawBorder(p, g.plot, alpha(theme.outline, 0.35));
    if (highlight.pointer && highlight.index)
        paintLineTooltip(p, chart, g, lineChartHoverPoints(chart, g, highlight.pointer->x()), theme, area);
}

void paintCategoryChart(QPainter &p, const QRectF &area, const VisualizationConfig &config, const ChartData &data,
                        const ChartTheme &theme, const ChartHighlight &highlight) {
    const QRectF chart = categoryChartRect(area, config);
    if (config.showLegend) {
        drawLegendColumn(p, categoryLegendEntries(config, data.rows),
                         QRectF(chart.right() + 12, area.top(), 150, area.height()), theme, false,
                         highlight.legendScroll);
    }
    switch (config.chartType) {
    case VisualizationChartType::bar: paintBars(p, chart, config, data, theme, highlight); break;
    case VisualizationChartType::column: paintColumns(p, chart, data, theme, highlight); break;
    case VisualizationChartType::line: paintLines(p, chart, config, data, theme, highlight, false); break;
    case VisualizationChartType::area: paintLines(p, chart, config, data, theme, highlight, true); break;
    default: break;
    }
}

QPainterPath ringSection(QPointF centre, double inner, double outer, double startDegrees, double spanDegrees) {
    // Clockwise from twelve o'clock, in Qt's counter-clockwise-from-three-o'clock angles.
    const double qtStart = 90 - startDegrees;
    QPainterPath path;
    const QRectF outerBox(centre.x() - outer, centre.y() - outer, 2 * outer, 2 * outer);
    if (inner <= 0) {
        path.moveTo(centre);
        path.arcTo(outerBox, qtStart, -spanDegrees);
    } else {
        const QRectF innerBox(centre.x() - inner, centre.y() - inner, 2 * inner, 2 * inner);
        path.arcMoveTo(outerBox, qtStart);
        path.arcTo(outerBox, qtStart, -spanDegrees);
        path.arcTo(innerBox, qtStart - spanDegrees, spanDegrees);
    }
    path.closeSubpath();
    return path;
}

void paintPie(QPainter &p, const QRectF &area, const VisualizationConfig &config, const ChartData &data,
              const ChartTheme &theme, const ChartHighlight &highlight) {
    const PieGeometry pie = layoutPie(config, data.rows, area);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QFont titleFont = theme.small;
    titleFont.setPixelSize(int(std::round(pie.titleFontSize)));
    titleFont.setWeight(QFont::DemiBold);
    for (int i = 0; i < pie.sections.size(); ++i) {
        const PieSection &section = pie.sections[i];
        const double outer = highlight.index == i
                                 ? pie.outerRadius + (pie.highlightRadius - pie.outerRadius) * highlight.emphasis
                                 : pie.outerRadius;
        p.setPen(QPen(theme.surface, 1.5));
        p.setBrush(rgb(chartPaletteColor(section.colorIndex)));
        p.drawPath(ringSection(pie.centre, pie.holeRadius, outer, section.startDegrees, section.spanDegrees));
    }
    for (int i = 0; i < pie.sections.size(); ++i) {
        const PieSection &section = pie.sections[i];
        if (section.title.isEmpty())
            continue;
        const double outer = highlight.index == i
                                 ? pie.outerRadius + (pie.highlightRadius - pie.outerRadius) * highlight.emphasis
                                 : pie.outerRadius;
        const double radius = pie.holeRadius + 0.55 * (outer - pie.holeRadius);
        const double angle = qDegreesToRadians(section.startDegrees + section.spanDegrees / 2);
        const QPointF at(pie.centre.x() + radius * std::sin(angle), pie.centre.y() - radius * std::cos(angle));
        const QRectF box(at.x() - 60, at.y() - 30, 120, 60);
        p.setFont(titleFont);
        p.setPen(QColor(0, 0, 0, 66));
        p.drawText(box.translated(0.6, 0.8), Qt::AlignCenter, section.title);
        p.setPen(Qt::white);
        p.drawText(box, Qt::AlignCenter, section.title);
    }
    if (!pie.legend.isEmpty()) {
        if (pie.sideLegend) {
            QList<LegendEntry> entries;
            for (const PieSection &section : pie.sections)
                entries.append({chartPaletteColor(section.colorIndex), LegendEntry::square, section.legendLabel});
            drawLegendColumn(p, entries, pie.legend, theme, true, highlight.legendScroll);
        } else {
            // Entries flow left to right and wrap, 12 px apart in a line and 8 px between lines.
            const QFontMetricsF metrics(theme.small);
            const double lineHeight = std::max(metrics.height(), 14.0);
            double x = pie.legend.left(), y = pie.legend.top();
            p.setClipRect(pie.legend);
            for (const PieSection &section : pie.sections) {
                const double width = std::min(12 + 6 + metrics.horizontalAdvance(section.legendLabel), 200.0);
                if (x > pie.legend.left() && x + width > pie.legend.right()) {
                    x = pie.legend.left();
                    y += lineHeight + 8;
                }
                const QRectF row(x, y, width, lineHeight);
                drawLegendSwatch(p, {chartPaletteColor(section.colorIndex), LegendEntry::square, {}}, row);
                drawText(p, QRectF(x + 18, y, width - 18, lineHeight), Qt::AlignLeft | Qt::AlignVCenter,
                         section.legendLabel, theme.small, theme.onSurface);
                x += width + 12;
            }
        }
    }
    p.restore();
}

void paintScatter(QPainter &p, const QRectF &area, const VisualizationConfig &config, const ChartData &data,
                  const ChartTheme &theme, const ChartHighlight &highlight) {
    const QStringList groups = scatterGroups(data.points);
    QRectF chart = area;
    const double opacity = std::clamp(config.pointOpacity, 0.05, 1.0);
    if (config.showLegend && !groups.isEmpty()) {
        chart.setWidth(std::max(area.width() - 12 - 160, 0.0));
        QList<LegendEntry> entries;
        for (int k = 0; k < groups.size(); ++k)
            entries.append({(QColor::fromRgba(chartPaletteColor(k)).rgb() & 0x00FFFFFFu) |
                                (std::uint32_t(std::lround(opacity * 255)) << 24),
                            LegendEntry::circle, groups[k]});
        drawLegendColumn(p, entries, QRectF(chart.right() + 12, area.top(), 160, area.height()), theme, true,
                         highlight.legendScroll);
    }
    const QFontMetricsF metrics(theme.label);
    const ScatterGeometry g = layoutScatter(config, data.points, chart, measureWith(theme.label), metrics.height());
    const ChartNumberPattern xf = chartNumberPattern(config.xAxisNumberFormat);
    const ChartNumberPattern yf = chartNumberPattern(config.yAxisNumberFormat);
    auto atEnd = [](double v, const AxisRange &r) { return std::abs(v - r.min) < 1e-9 || std::abs(v - r.max) < 1e-9; };
    p.setRenderHint(QPainter::Antialiasing, false);
    if (config.showGridlines) {
        p.setPen(QPen(alpha(theme.outline, 0.18), 1));
        for (double x : g.xTicks)
            p.drawLine(g.map(x, g.ranges.y.min), g.map(x, g.ranges.y.max));
        for (double y : g.yTicks)
            p.drawLine(g.map(g.ranges.x.min, y), g.map(g.ranges.x.max, y));
    }
    if (config.showZeroBaseline) {
        p.setPen(QPen(alpha(theme.onSurface, 0.45), 1));
        if (g.ranges.x.min <= 0 && 0 <= g.ranges.x.max)
            p.drawLine(g.map(0, g.ranges.y.min), g.map(0, g.ranges.y.max));
        if (g.ranges.y.min <= 0 && 0 <= g.ranges.y.max)
            p.drawLine(g.map(g.ranges.x.min, 0), g.map(g.ranges.x.max, 0));
    }
    for (double x : g.xTicks)
        if (!atEnd(x, g.ranges.x)) {
            const QPointF at = g.map(x, g.ranges.y.min);
            drawText(p, QRectF(at.x() - 60, g.plot.bottom() + 8, 120, metrics.height()),
                     Qt::AlignHCenter | Qt::AlignTop, formatChartNumber(x, xf), theme.label, theme.muted, false);
        }
    for (double y : g.yTicks)
        if (!atEnd(y, g.ranges.y)) {
            const QPointF at = g.map(g.ranges.x.min, y);
            drawText(p, QRectF(g.plot.left() - 8 - 200, at.y() - metrics.height() / 2, 200, metrics.height()),
                     Qt::AlignRight | Qt::AlignVCenter, formatChartNumber(y, yf), theme.label, theme.muted, false);
        }
    const double bodyHeight = QFontMetricsF(theme.small).height();
    drawText(p, QRectF(g.plot.left(), g.plot.bottom() + 32 + 4, g.plot.width(), std::max(22.0, bodyHeight)),
             Qt::AlignHCenter | Qt::AlignTop, config.resolvedXAxisTitle(), theme.small, theme.onSurface);
    p.save();
    p.translate(chart.left() + 11, g.plot.center().y());
    p.rotate(-90);
    drawText(p, QRectF(-g.plot.height() / 2, -11, g.plot.height(), 22), Qt::AlignCenter, config.resolvedYAxisTitle(),
             theme.small, theme.onSurface);
    p.restore();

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
    p.setClipRect(g.plot);
    p.setRenderHint(QPainter::Antialiasing);
    auto colorFor = [&](const ScatterPoint &point) {
        const int group =
            point.group && !point.group->trimmed().isEmpty() ? int(groups.indexOf(point.group->trimmed())) : 0;
        return alpha(rgb(chartPaletteColor(std::max(group, 0))), opacity);
    };
    const bool labels = config.showPointLabels && !config.pointLabelField.trimmed().isEmpty();
    auto drawPoint = [&](int i, bool marked) {
        const ScatterPoint &point = data.points[i];
        const double r = scatterPointRadius(config, point, minSize, maxSize, marked);
        p.setPen(marked ? QPen(theme.onSurface, 1.5) : Qt::NoPen);
        p.setBrush(colorFor(point));
        p.drawEllipse(g.map(point.x, point.y), r, r);
    };
    const int marked =
        highlight.index && *highlight.index >= 0 && *highlight.index < data.points.size() ? *highlight.index : -1;
    for (int i = 0; i < data.points.size(); ++i)
        if (i != marked)
            drawPoint(i, false);
    if (marked >= 0)
        drawPoint(marked, true);
    if (labels)
        for (const ScatterPoint &point : data.points)
            if (point.label) {
                const QPointF at = g.map(point.x, point.y);
                drawText(p, QRectF(at.x() - 60, at.y() - 8 - metrics.height() - 2, 120, metrics.height()),
                         Qt::AlignHCenter | Qt::AlignBottom, *point.label, theme.label, theme.onSurface);
            }
    if (config.trendLine == ScatterTrendLine::linear && data.trend)
        if (const auto spots = clippedTrendSpots(g.ranges, *data.trend)) {
            p.setPen(QPen(theme.error, 2, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(g.map(spots->first.x(), spots->first.y()), g.map(spots->second.x(), spots->second.y()));
        }
    p.restore();
    drawBorder(p, g.plot, alpha(theme.outline, 0.40));
    if (marked >= 0) {
        const ScatterPoint &point = data.points[marked];
        const QString tip = scatterTooltipText(config, point);
        const QRectF text = QFontMetricsF(theme.label).boundingRect(QRectF(0, 0, 220, 400), Qt::AlignLeft, tip);
        const QPointF at = g.map(point.x, point.y);
        QRectF box(at.x() - text.width() / 2 - 16, at.y() - 8 - text.height() - 16, text.width() + 32,
                   text.height() + 16);
        box.moveLeft(std::clamp(box.left(), area.left(), std::max(area.left(), area.right() - box.width())));
        box.moveTop(std::max(box.top(), area.top()));
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(alpha(theme.inverseSurface, 0.92));
        p.drawRoundedRect(box, 4, 4);
        p.setFont(theme.label);
        p.setPen(theme.onInverseSurface);
        p.drawText(box.adjusted(16, 8, -16, -8), Qt::AlignLeft | Qt::AlignTop, tip);
    }
}

} // namespace

QList<ChartResultRow> interpolatedBarRows(const QList<ChartResultRow> &from, const QList<ChartResultRow> &to,
                                          double progress) {
    const double t = std::clamp(progress, 0.0, 1.0);
    QHash<QString, double> before;
    for (const ChartResultRow &row : from)
        before.insert(row.category, row.value);
    QList<ChartResultRow> rows = to;
    for (ChartResultRow &row : rows)
        row.value = before.value(row.category, 0.0) + (row.value - before.value(row.category, 0.0)) * t;
    return rows;
}

ChartTheme ChartTheme::light() {
    ChartTheme t;
    t.surface = QColor(0xFF, 0xFF, 0xFF);
    t.onSurface = QColor(0x1C, 0x1B, 0x1F);
    t.muted = QColor(0x5F, 0x5E, 0x66);
    t.primary = QColor(0x19, 0x76, 0xD2);
    t.outline = QColor(0x79, 0x74, 0x7E);
    t.error = QColor(0xD3, 0x2F, 0x2F);
    t.surfaceContainerHighest = QColor(0xC4, 0xC6, 0xCF);
    t.inverseSurface = QColor(0x31, 0x30, 0x33);
    t.onInverseSurface = QColor(0xF4, 0xEF, 0xF4);
    t.title = font(18, 600);
    t.body = font(14, 400);
    t.small = font(12, 400);
    t.label = font(11, 400);
    return t;
}

ChartTheme ChartTheme::dark() {
    ChartTheme t = light();
    t.surface = QColor(0x1E, 0x1F, 0x22);
    t.onSurface = QColor(0xE6, 0xE1, 0xE5);
    t.muted = QColor(0xAE, 0xAA, 0xB4);
    t.primary = QColor(0x90, 0xCA, 0xF9);
    t.outline = QColor(0x93, 0x8F, 0x99);
    t.error = QColor(0xF2, 0xB8, 0xB5);
    t.surfaceContainerHighest = QColor(0x4A, 0x4B, 0x52);
    t.inverseSurface = QColor(0xE6, 0xE1, 0xE5);
    t.onInverseSurface = QColor(0x31, 0x30, 0x33);
    return t;
}

QRectF ChartRenderer::chartArea(const QRectF &bounds, const VisualizationConfig &config, const ChartData &data,
                                const ChartTheme &theme, const ChartHighlight &highlight) {
    return layoutHeader(nullptr, bounds, headerFor(config, data, theme, highlight), theme);
}

void ChartRenderer::paint(QPainter &painter, const QRectF &bounds, const VisualizationConfig &config,
                          const ChartData &data, const ChartTheme &theme, const ChartHighlight &highlight) {
    painter.save();
    if (isEmptyChart(config, data)) {
        drawText(painter, bounds, Qt::AlignCenter,
                 config.chartType == VisualizationChartType::scatter
                     ? QStringLiteral("No valid points to display.")
                     : QStringLiteral("No data is available for the selected fields."),
                 theme.body, theme.muted);
        painter.restore();
        return;
    }
    const QRectF area = layoutHeader(&painter, bounds, headerFor(config, data, theme, highlight), theme);
    if (config.chartType == VisualizationChartType::pie)
        paintPie(painter, area, config, data, theme, highlight);
    else if (config.chartType == VisualizationChartType::scatter)
        paintScatter(painter, area, config, data, theme, highlight);
    else
        paintCategoryChart(painter, area, config, data, theme, highlight);
    painter.restore();
}

std::optional<int> ChartRenderer::hitTest(const QRectF &bounds, const VisualizationConfig &config,
                                          const ChartData &data, const ChartTheme &theme, const QPointF &position,
                                          const ChartHighlight &view) {
    if (isEmptyChart(config, data))
        return std::nullopt;
    const QRectF area = hoverArea(bounds, config, data, theme);
    QRectF chart = area;
    switch (config.chartType) {
    case VisualizationChartType::bar:
    case VisualizationChartType::column: {
        if (config.showLegend)
            chart.setWidth(std::max(area.width() - 12 - 150, 0.0));
        if (config.chartType == VisualizationChartType::bar) {
            const BarChartGeometry bars =
                layoutHorizontalBars(data.rows, chart, measureWith(theme.label), config.showValue, {});
            if (!chart.contains(position))
                return std::nullopt;
            const double offset = clampedScroll(view.barScroll, bars.contentHeight, chart.height());
            for (int i = 0; i < bars.rows.size(); ++i)
                if (QRectF(chart.left(), bars.rows[i].label.top() - offset, chart.width(), bars.rowHeight)
                        .contains(position))
                    return i;
            return std::nullopt;
        }
        const ColumnChartGeometry g =
            layoutColumns(data.rows, chart, measureWith(theme.label), QFontMetricsF(theme.label).height());
        const double slot = g.plot.width() / std::max<qsizetype>(data.rows.size(), 1);
        if (!g.plot.contains(position) || data.rows.isEmpty())
            return std::nullopt;
        const int index = int((position.x() - g.plot.left()) / slot);
        return index >= 0 && index < data.rows.size() && position.y() >= g.columns[index].top() - 4
                   ? std::optional(index)
                   : std::nullopt;
    }
    case VisualizationChartType::pie: {
        const PieGeometry pie = layoutPie(config, data.rows, area);
        const QPointF d = position - pie.centre;
        const double distance = std::hypot(d.x(), d.y());
        if (distance < pie.holeRadius || distance > pie.highlightRadius)
            return std::nullopt;
        double angle = qRadiansToDegrees(std::atan2(d.x(), -d.y()));
        if (angle < 0)
            angle += 360;
        for (int i = 0; i < pie.sections.size(); ++i)
            if (angle >= pie.sections[i].startDegrees &&
                angle < pie.sections[i].startDegrees + pie.sections[i].spanDegrees)
                return i;
        return std::nullopt;
    }
    case VisualizationChartType::scatter: {
        if (config.showLegend && !scatterGroups(data.points).isEmpty())
            chart.setWidth(std::max(area.width() - 12 - 160, 0.0));
        const ScatterGeometry g =
            layoutScatter(config, data.points, chart, measureWith(theme.label), QFontMetricsF(theme.label).height());
        std::optional<int> nearest;
        double best = 12 * 12;
        for (int i = 0; i < data.points.size(); ++i) {
            const QPointF d = g.map(data.points[i].x, data.points[i].y) - position;
            const double squared = d.x() * d.x() + d.y() * d.y();
            if (squared <= best) {
                best = squared;
                nearest = i;
            }
        }
        return nearest;
    }
    default: return std::nullopt;
    }
}

ChartHighlight ChartRenderer::hover(const QRectF &bounds, const VisualizationConfig &config, const ChartData &data,
                                    const ChartTheme &theme, const QPointF &position, const ChartHighlight &view) {
    ChartHighlight highlight;
    highlight.barScroll = view.barScroll;
    highlight.legendScroll = view.legendScroll;
    const bool lineOrArea =
        config.chartType == VisualizationChartType::line || config.chartType == VisualizationChartType::area;
    if (!lineOrArea) {
        highlight.index = hitTest(bounds, config, data, theme, position, view);
        return highlight;
    }
    if (isEmptyChart(config, data))
        return highlight;
    const QRectF chart = categoryChartRect(hoverArea(bounds, config, data, theme), config);
    const LineChartData lines = buildLineChart(config, data.rows, config.chartType == VisualizationChartType::area);
    const LineChartGeometry g =
        layoutLineChart(lines, chart, measureWith(theme.label), QFontMetricsF(theme.label).height());
    if (position.y() < g.plot.top() - 10 || position.y() > g.plot.bottom() + 10)
        return highlight;
    const LineHover hover = lineChartHover(lines, lineChartHoverPoints(lines, g, position.x()));
    if (!hover.index)
        return highlight;
    highlight.index = hover.index;
    highlight.series = hover.series;
    highlight.secondary = hover.secondary;
    highlight.summary = hover.summary;
    highlight.pointer = position;
    return highlight;
}

ChartScrollRegions ChartRenderer::scrollRegions(const QRectF &bounds, const VisualizationConfig &config,
                                                const ChartData &data, const ChartTheme &theme,
                                                const ChartHighlight &highlight) {
    ChartScrollRegions regions;
    if (isEmptyChart(config, data))
        return regions;
    const QRectF area = layoutHeader(nullptr, bounds, headerFor(config, data, theme, highlight), theme);
    const auto tallerThan = [](const QRectF &viewport, double content) -> std::optional<ChartScrollRegion> {
        if (content <= viewport.height())
            return std::nullopt;
        return ChartScrollRegion{viewport, content};
    };
    if (config.chartType == VisualizationChartType::pie) {
        const PieGeometry pie = layoutPie(config, data.rows, area);
        if (pie.sideLegend && !pie.legend.isEmpty())
            regions.legend = tallerThan(pie.legend, legendContentHeight(pie.sections.size(), theme));
        return regions;
    }
    if (config.chartType == VisualizationChartType::scatter) {
        const qsizetype groups = scatterGroups(data.points).size();
        if (config.showLegend && groups > 0) {
            const double left = area.left() + std::max(area.width() - 12 - 160, 0.0) + 12;
            regions.legend =
                tallerThan(QRectF(left, area.top(), 160, area.height()), legendContentHeight(groups, theme));
        }
        return regions;
    }
    const QRectF chart = categoryChartRect(area, config);
    if (config.showLegend)
        regions.legend = tallerThan(QRectF(chart.right() + 12, area.top(), 150, area.height()),
                                    legendContentHeight(categoryLegendEntries(config, data.rows).size(), theme));
    if (config.chartType == VisualizationChartType::bar)
        regions.bars = tallerThan(
            chart,
            layoutHorizontalBars(data.rows, chart, measureWith(theme.label), config.showValue, {}).contentHeight);
    return regions;
}

} // namespace kto
