#pragma once

#include "visualization/chart_layout.h"

#include <QPointF>
#include <QRectF>
#include <algorithm>
#include <optional>

namespace kto {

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

} // namespace kto
