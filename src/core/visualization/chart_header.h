#pragma once

#include "visualization/chart_data.h"
#include "visualization/chart_theme.h"

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QString>

class QPainter;

namespace kto {

// The lines above every chart: its title, the subtitle, the summary of what the pointer marks (or the
// scatter chart's trend statistics) and the note of a scatter preview cut short.
struct ChartHeader {
    QString title, subtitle, summary, note;
    bool reserveSummary = false;
    QColor summaryColor;
    QFont summaryFont;

    static ChartHeader of(const VisualizationConfig &config, const ChartData &data, const ChartTheme &theme,
                          const ChartHighlight &highlight);
    // The chart area while something is highlighted: every kind but scatter then shows a summary line, so
    // hit tests measure with it and a hovered chart does not move under the pointer.
    static QRectF hoveredArea(const QRectF &bounds, const VisualizationConfig &config, const ChartData &data,
                              const ChartTheme &theme);

    // Draws the lines (when a painter is given) and returns the chart area below them.
    QRectF layout(QPainter *p, const QRectF &bounds, const ChartTheme &theme) const;
};

} // namespace kto
