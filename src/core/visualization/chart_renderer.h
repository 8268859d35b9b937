#pragma once

#include "visualization/chart_layout.h"

#include <QColor>
#include <QFont>
#include <QPointF>
#include <algorithm>
#include <optional>

class QPainter;

// Draws every chart kind with QPainter from the layout's geometry: the editor's widget, the live
// preview and the off-screen PNG export all call this one drawing, so a chart looks the same everywhere.
namespace kto {

struct ChartTheme {
    QColor surface, onSurface, muted, primary, outline, error, surfaceContainerHighest, inverseSurface,
        onInverseSurface;
    QFont title, body, small, label;

    static ChartTheme light();
    static ChartTheme dark();
};

// What the pointer marks; drawn as a thicker bar, a larger section or dot, and the summary line.
struct ChartHighlight {
    std::optional<int> index;
    std::optional<QString> series;
    bool secondary = false;
    std::optional<QString> summary;
    // Keeps the summary line's room while nothing is marked, so an interactive chart does not move when
    // the pointer starts marking; pictures leave it out.
    bool reserveSummary = false;
    // How far a highlighted pie section has grown, 0 to 1 (the screen animates it; a picture is full).
    double emphasis = 1;
    // Where the pointer is, for the tooltips of line and area charts.
    std::optional<QPointF> pointer;
    // How far the bar list and the legend column are scrolled, in pixels from their tops; drawing
    // clamps them to what there is to scroll. A picture leaves them at 0.
    double barScroll = 0;
    double legendScroll = 0;
};

// A list that is taller than the room it has: where it is shown and how tall it is.
struct ChartScrollRegion {
    QRectF viewport;
    double contentHeight = 0;
    double maxScroll() const { return std::max(contentHeight - viewport.height(), 0.0); }
};

struct ChartScrollRegions {
    std::optional<ChartScrollRegion> bars;   // the rows of a bar chart
    std::optional<ChartScrollRegion> legend; // the legend column
};

// The rows of a category chart or the points of a scatter chart, as its query returned them.
struct ChartData {
    QList<ChartResultRow> rows;
    QList<ScatterPoint> points;
    std::optional<ScatterTrendStats> trend;
    bool pointLimitReached = false;
};

// Bar values part of the way from the rows drawn before to the new rows, matched by category (a new
// category grows from 0); `progress` 1 gives the new rows.
QList<ChartResultRow> interpolatedBarRows(const QList<ChartResultRow> &from, const QList<ChartResultRow> &to,
                                          double progress);

class ChartRenderer {
public:
    static void paint(QPainter &painter, const QRectF &bounds, const VisualizationConfig &config, const ChartData &data,
                      const ChartTheme &theme, const ChartHighlight &highlight = {});
    // The row, section or point under `position` (bars, columns, pie sections, scatter points), for hover.
    // `view` gives the scroll offsets of what is drawn.
    static std::optional<int> hitTest(const QRectF &bounds, const VisualizationConfig &config, const ChartData &data,
                                      const ChartTheme &theme, const QPointF &position,
                                      const ChartHighlight &view = {});
    // The whole highlight under `position`: for line and area charts the category, series and summary of
    // the nearest point, for the other kinds the hit-tested index. The scroll offsets of `view` are kept.
    static ChartHighlight hover(const QRectF &bounds, const VisualizationConfig &config, const ChartData &data,
                                const ChartTheme &theme, const QPointF &position, const ChartHighlight &view = {});
    // The bar list and the legend column where they need more height than they have (none otherwise).
    static ChartScrollRegions scrollRegions(const QRectF &bounds, const VisualizationConfig &config,
                                            const ChartData &data, const ChartTheme &theme,
                                            const ChartHighlight &highlight);
    // The area under the header lines where the chart itself is drawn.
    static QRectF chartArea(const QRectF &bounds, const VisualizationConfig &config, const ChartData &data,
                            const ChartTheme &theme, const ChartHighlight &highlight);
};

} // namespace kto
