#pragma once

#include "visualization/chart_data.h"
#include "visualization/chart_layout.h"
#include "visualization/chart_theme.h"

#include <QColor>
#include <QFont>
#include <QRectF>
#include <cstdint>
#include <functional>
#include <optional>

class QPainter;

// What every chart kind draws with: colours, single-line texts, the legend column, the value axis with
// its grid, thinned category labels and the plot's border.
namespace kto {

QColor chartAlpha(QColor color, double opacity);
QColor chartColor(std::uint32_t argb);
TextMeasure chartTextMeasure(const QFont &f);

// One line of text in `box`, cut with an ellipsis unless `elide` is false.
void drawChartText(QPainter &p, const QRectF &box, int flags, const QString &text, const QFont &f, const QColor &color,
                   bool elide = true);
// `f` made smaller, down to `smallestPixelSize`, until `text` fits `width` on one line: a figure is written whole
// rather than cut.
QFont chartFontFitting(const QFont &f, const QString &text, double width, int smallestPixelSize = 7);

// A scroll offset kept to what there is to scroll.
double clampedChartScroll(double offset, double content, double viewport);
// The list shown in `viewport` when its content is taller than that, none otherwise.
std::optional<ChartScrollRegion> chartScrollRegion(const QRectF &viewport, double contentHeight);

void drawLegendSwatch(QPainter &p, const LegendEntry &entry, const QRectF &box);
double legendContentHeight(qsizetype entries, const ChartTheme &theme);
// The height of these entries in a column `width` wide, an entry whose detail goes on its own line counting two.
double legendContentHeight(const QList<LegendEntry> &entries, double width, const ChartTheme &theme);
// A column of entries from the top left, scrolled by `scroll` when it is taller than the box.
void drawLegendColumn(QPainter &p, const QList<LegendEntry> &entries, const QRectF &box, const ChartTheme &theme,
                      bool centreVertically = false, double scroll = 0);

void drawValueAxis(QPainter &p, const QRectF &plot, const QList<double> &ticks, double minY, double maxY,
                   const ChartTheme &theme, bool verticalGrid, int categories);
void drawCategoryLabels(QPainter &p, const QStringList &labels, const QList<int> &indices,
                        const std::function<double(int)> &xOf, double axisY, const ChartTheme &theme,
                        double widthLimit);
void drawPlotBorder(QPainter &p, const QRectF &plot, const QColor &color);

} // namespace kto
