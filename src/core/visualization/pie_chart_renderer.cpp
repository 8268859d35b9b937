/*
 * Draws pie and donut charts and finds the section under a position. layoutPie supplies the
 * centre, radii, sections and legend box, and each method calls it anew, so an index from hitTest
 * fits highlight.index in paint only for the same area, config and rows. Section angles are
 * degrees clockwise from twelve o'clock, and both ringSection and hitTest convert to or from that.
 * paint draws the sections before the titles, so that no neighbouring section covers a title, and
 * the legend after them.
 */
#include "visualization/pie_chart_renderer.h"

#include "visualization/chart_drawing.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>
#include <algorithm>
#include <cmath>

namespace kto {

namespace {

// Outlines one section as a closed path. With a start of 0 and a span of 90, qtStart is 90 and the
// sweep is -90, which ends at three o'clock: the upper right quarter.
QPainterPath ringSection(QPointF centre, double inner, double outer, double startDegrees, double spanDegrees) {
    // Clockwise from twelve o'clock, in Qt's counter-clockwise-from-three-o'clock angles.
    const double qtStart = 90 - startDegrees;
    QPainterPath path;
    const QRectF outerBox(centre.x() - outer, centre.y() - outer, 2 * outer, 2 * outer);
    // Without a hole the path starts at the centre, and arcTo adds the straight edge out to the
    // arc by itself.
    if (inner <= 0) {
        path.moveTo(centre);
        path.arcTo(outerBox, qtStart, -spanDegrees);
    } else {
        const QRectF innerBox(centre.x() - inner, centre.y() - inner, 2 * inner, 2 * inner);
        // arcMoveTo starts on the outer arc without drawing a line from the origin. The inner arc
        // then runs backwards from the section's end to its start; arcTo draws the first straight
        // edge and closeSubpath the second.
        path.arcMoveTo(outerBox, qtStart);
        path.arcTo(outerBox, qtStart, -spanDegrees);
        path.arcTo(innerBox, qtStart - spanDegrees, spanDegrees);
    }
    path.closeSubpath();
    return path;
}

} // namespace

void PieChartRenderer::paint(QPainter &p, const QRectF &area, const VisualizationConfig &config, const ChartData &data,
                             const ChartTheme &theme, const ChartHighlight &highlight) {
    QFont titleFont = theme.small;
    // The layout is made twice: this first pass only yields the title size, which must be known
    // before the second can measure the titles in their real font.
    titleFont.setPixelSize(int(std::round(layoutPie(config, data.rows, area).titleFontSize)));
    titleFont.setWeight(QFont::DemiBold);
    const QFontMetricsF titleMetrics(titleFont);
    // The huge box keeps long titles from being wrapped, so only their own line breaks add height.
    const PieGeometry pie = layoutPie(config, data.rows, area, [&](const QString &title) {
        return titleMetrics.boundingRect(QRectF(0, 0, 1e4, 1e4), Qt::AlignCenter, title).size();
    });
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i < pie.sections.size(); ++i) {
        const PieSection &section = pie.sections[i];
        // Grows in step with the emphasis: with radii of 100 and 110, an emphasis of 0.5 draws the
        // marked section out to 105.
        const double outer = highlight.index == i
                                 ? pie.outerRadius + (pie.highlightRadius - pie.outerRadius) * highlight.emphasis
                                 : pie.outerRadius;
        p.setPen(QPen(theme.surface, 1.5));
        p.setBrush(chartColor(chartPaletteColor(section.colorIndex)));
        p.drawPath(ringSection(pie.centre, pie.holeRadius, outer, section.startDegrees, section.spanDegrees));
    }
    for (int i = 0; i < pie.sections.size(); ++i) {
        const PieSection &section = pie.sections[i];
        // An empty box means the section has no title to draw.
        if (section.titleBox.isEmpty())
            continue;
        // The grown section carries its title out with it.
        const double growth =
            highlight.index == i ? 0.55 * (pie.highlightRadius - pie.outerRadius) * highlight.emphasis : 0;
        // The middle of the section, clockwise from twelve o'clock, so x follows the sine and y
        // the negative cosine, as y grows downwards. A section from 0 to 180 has its middle at 90
        // and its title moves straight to the right, by 5.5 px when the section grows by 10.
        const double angle = qDegreesToRadians(section.startDegrees + section.spanDegrees / 2);
        const QRectF box = section.titleBox.translated(growth * std::sin(angle), -growth * std::cos(angle));
        p.setFont(titleFont);
        // A faint dark copy, slightly offset below the white text, keeps titles readable on light
        // colours.
        p.setPen(QColor(0, 0, 0, 66));
        p.drawText(box.translated(0.6, 0.8), Qt::AlignCenter, section.title);
        p.setPen(Qt::white);
        p.drawText(box, Qt::AlignCenter, section.title);
    }
    if (!pie.legend.isEmpty()) {
        if (pie.sideLegend) {
            // A value left out of its section is the legend's, whole (the label carries the share already).
            QList<LegendEntry> entries;
            // One entry per section, in section order; scrollRegions counts on this for its
            // content height. The value is what follows the last line break of the title, or the
            // whole title if it has none.
            for (const PieSection &section : pie.sections)
                entries.append({chartPaletteColor(section.colorIndex), LegendEntry::square, section.legendLabel,
                                section.titleLeftOut && config.showValue ? section.title.section(QLatin1Char('\n'), -1)
                                                                         : QString()});
            drawLegendColumn(p, entries, pie.legend, theme, true, highlight.legendScroll);
        } else {
            // Entries flow left to right and wrap, 12 px apart in a line and 8 px between lines.
            const QFontMetricsF metrics(theme.small);
            const double lineHeight = std::max(metrics.height(), 14.0);
            double x = pie.legend.left(), y = pie.legend.top();
            p.setClipRect(pie.legend);
            for (const PieSection &section : pie.sections) {
                // A 12 px swatch, a 6 px gap and the text, 200 px at most, which leaves a long
                // label 182 px.
                const double width = std::min(12 + 6 + metrics.horizontalAdvance(section.legendLabel), 200.0);
                // The first entry of a line is never wrapped, or one wider than the legend would
                // leave an empty line above it.
                if (x > pie.legend.left() && x + width > pie.legend.right()) {
                    x = pie.legend.left();
                    y += lineHeight + 8;
                }
                const QRectF row(x, y, width, lineHeight);
                drawLegendSwatch(p, {chartPaletteColor(section.colorIndex), LegendEntry::square, {}}, row);
                drawChartText(p, QRectF(x + 18, y, width - 18, lineHeight), Qt::AlignLeft | Qt::AlignVCenter,
                              section.legendLabel, theme.small, theme.onSurface);
                x += width + 12;
            }
        }
    }
    // Needed only without the side legend, since that one can list the values itself.
    if (pie.titlesLeftOut > 0 && !pie.sideLegend) {
        const QString note = chartValuesLeftOutNote(pie.titlesLeftOut, false, QStringLiteral("a slice"));
        drawChartText(p, QRectF(area.left(), area.bottom() - 16, area.width(), 16), Qt::AlignLeft | Qt::AlignVCenter,
                      note, theme.small, theme.muted, false);
    }
    p.restore();
}

std::optional<int> PieChartRenderer::hitTest(const QRectF &area, const VisualizationConfig &config,
                                             const ChartData &data, const QPointF &position) {
    // No title measure is passed, as only the centre, radii and angles are used here.
    const PieGeometry pie = layoutPie(config, data.rows, area);
    const QPointF d = position - pie.centre;
    const double distance = std::hypot(d.x(), d.y());
    // The grown radius is the limit for every section, marked or not, so the hit area does not
    // change while a section grows or shrinks.
    if (distance < pie.holeRadius || distance > pie.highlightRadius)
        return std::nullopt;
    // Swapping the arguments and negating y gives the angle clockwise from twelve o'clock. A
    // position to the right gives 90; one to the left gives -90, which becomes 270.
    double angle = qRadiansToDegrees(std::atan2(d.x(), -d.y()));
    if (angle < 0)
        angle += 360;
    // The start belongs to a section and the end does not, so a position on a shared edge goes to
    // the later section, and a section without span is never hit.
    for (int i = 0; i < pie.sections.size(); ++i)
        if (angle >= pie.sections[i].startDegrees && angle < pie.sections[i].startDegrees + pie.sections[i].spanDegrees)
            return i;
    return std::nullopt;
}

ChartScrollRegions PieChartRenderer::scrollRegions(const QRectF &area, const VisualizationConfig &config,
                                                   const ChartData &data, const ChartTheme &theme) {
    ChartScrollRegions regions;
    const PieGeometry pie = layoutPie(config, data.rows, area);
    // Only the legend beside the pie scrolls; the one below it wraps its entries instead.
    if (pie.sideLegend && !pie.legend.isEmpty())
        regions.legend = chartScrollRegion(pie.legend, legendContentHeight(pie.sections.size(), theme));
    return regions;
}

} // namespace kto
