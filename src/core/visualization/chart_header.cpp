#include "visualization/chart_header.h"

#include "visualization/chart_drawing.h"

#include <QFontMetricsF>
#include <algorithm>

namespace kto {

ChartHeader ChartHeader::of(const VisualizationConfig &config, const ChartData &data, const ChartTheme &theme,
                            const ChartHighlight &highlight) {
    ChartHeader header;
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
        header.summary = row.category + QStringLiteral(": ") + formatChartValue(row);
    }
    return header;
}

QRectF ChartHeader::hoveredArea(const QRectF &bounds, const VisualizationConfig &config, const ChartData &data,
                                const ChartTheme &theme) {
    ChartHeader header = of(config, data, theme, {});
    if (config.chartType != VisualizationChartType::scatter && header.summary.isEmpty())
        header.summary = QStringLiteral("0");
    return header.layout(nullptr, bounds, theme);
}

QRectF ChartHeader::layout(QPainter *p, const QRectF &bounds, const ChartTheme &theme) const {
    double y = bounds.top();
    auto line = [&](const QString &text, const QFont &f, const QColor &color, double gap) {
        const double h = QFontMetricsF(f).height();
        y += gap;
        if (p)
            drawChartText(*p, QRectF(bounds.left(), y, bounds.width(), h), Qt::AlignHCenter | Qt::AlignVCenter, text, f,
                          color);
        y += h;
    };
    line(title, theme.title, theme.onSurface, 0);
    if (!subtitle.isEmpty())
        line(subtitle, theme.small, theme.muted, 2);
    if (!summary.isEmpty() || reserveSummary)
        line(summary, summaryFont, summaryColor, 4);
    if (!note.isEmpty())
        line(note, theme.label, theme.muted, 4);
    y += 8;
    return QRectF(bounds.left(), y, bounds.width(), std::max(bounds.bottom() - y, 0.0));
}

} // namespace kto
