#pragma once

#include "visualization/visualization_queries.h"

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <optional>

// The charts' geometry as plain data: what every renderer draws, computed without a painter so the
// sizes, ranges, ticks and thinned labels are tested on their own. Text widths come from a measure the
// caller gives (the painter's font metrics, or a fixed width per character in tests).
namespace kto {

using TextMeasure = std::function<double(const QString &text)>;

// Ten colours shared by all charts, item i taking entry i mod 10 (ARGB).
std::uint32_t chartPaletteColor(int index);
constexpr std::uint32_t kChartSecondaryColor = 0xFFE53935;

enum class ChartNumberPattern {
    grouped, // "#,##0.##": thousands grouped, at most two decimals, no trailing zeros
    integer, // "#,##0"
    share,   // "0.#"
    compact, // 1.2K, 3.4M
};
// A double past 15 significant digits shows those digits and zeros after them: the digits a double adds beyond
// them are none the query gave.
QString formatChartNumber(double value, ChartNumberPattern pattern);
// A row's value as a label shows it: the query's own digits where it gave them (grouped, rounded half away from
// zero to two decimals, no trailing zeros), else the double as formatChartNumber groups it.
QString formatChartValue(const ChartResultRow &row);
// A share of the whole in percent as a label shows it: "<1%" for a share above 0 that would read 0.
QString formatChartShare(double share);
ChartNumberPattern chartNumberPattern(VisualizationAxisNumberFormat format);

// The candidates whose labels decide an axis's label size: min, max, the middle, the quarters, and 0 when
// the range holds it; equal values once.
QList<double> axisLabelCandidates(double min, double max);
// Width reserved left of a value axis: the widest candidate label plus 16, clamped to 48 ... 260.
double leftValueAxisReservedSize(ChartNumberPattern pattern, const TextMeasure &measure, double max, double min);
// A category label's box: its measured width within these bounds, the text cut with an ellipsis beyond.
inline constexpr double kCategoryLabelMinWidth = 40;
inline constexpr double kCategoryLabelMaxWidth = 120;
// Which of the category labels are drawn in `width`: all of them while each category's share of the width
// holds the narrowest label box, else evenly spread, first and last always among them.
// Measures at most about 48 labels however many there are.
QList<int> categoryAxisLabelIndices(const QStringList &labels, const TextMeasure &measure, double width);
// How wide a drawn category label may be: its share of the width when every label is shown, so that none
// runs into the next, else the box's full width.
double categoryAxisLabelWidthLimit(qsizetype labelCount, qsizetype shownCount, double width);

// 1, 2, 5 or 10 times a power of ten: the smallest such step not below `rawStep`.
double niceAxisInterval(double rawStep);
// The tick step of a numeric axis `axisLength` pixels long whose labels are `labelExtent` along it.
double computeAxisTitleInterval(double axisLength, double min, double max, double labelExtent);
// The whole multiples of `interval` inside min ... max (counted from 0).
QList<double> axisTickValues(double min, double max, double interval);

// The largest absolute row value, or 1 when that is 0.
double maxAbsValue(const QList<ChartResultRow> &rows);

// --- Horizontal bars -----------------------------------------------------------------------------------

struct BarRowGeometry {
    QRectF label;    // right-aligned category text
    QRectF track;    // full-length background of the bar
    QRectF bar;      // from the track's left, |value| / scale of its width
    QRectF valueBox; // empty unless the value is shown
    QString category;
    QString valueText;
    int colorIndex = 0;
};

struct BarChartGeometry {
    double labelColumnWidth = 0;
    double rowHeight = 0;
    double contentHeight = 0; // more than the area's height: the rows scroll
    QList<BarRowGeometry> rows;
};

BarChartGeometry layoutHorizontalBars(const QList<ChartResultRow> &rows, const QRectF &area, const TextMeasure &measure,
                                      bool showValue, std::optional<int> highlighted);

// --- Vertical columns ----------------------------------------------------------------------------------

// A figure written on a chart: where its whole text goes, or that it is left out, where it would overlap
// another figure or leave the chart.
struct ChartValueLabel {
    QString text;
    QRectF box; // empty when left out
    bool shown() const { return !box.isEmpty(); }
};

struct ColumnChartGeometry {
    QRectF plot;
    double axisMax = 1;
    double reservedWidth = 0;
    double columnWidth = 0;
    QList<double> ticks;
    QList<QRectF> columns;
    QList<int> labelIndices;
    double labelWidthLimit = kCategoryLabelMaxWidth;
    QList<ChartValueLabel> values; // one per column when values are shown, over its top
    int valuesLeftOut = 0;
};

ColumnChartGeometry layoutColumns(const QList<ChartResultRow> &rows, const QRectF &area, const TextMeasure &measure,
                                  double labelHeight, bool showValues = false);
// "2 values are left out where they would overlap: the legend lists them" (or "… hover a column for it"); empty
// when none is.
QString chartValuesLeftOutNote(int leftOut, bool legendListsThem, const QString &hoverTarget);

// --- Lines and areas -----------------------------------------------------------------------------------

struct ChartLine {
    QString seriesName;
    bool secondary = false;
    std::uint32_t color = 0;
    QString displayLabel;
    QList<QPointF> points; // x is the category index, y the value
    bool dashed = false;
    bool fill = false;
};

struct LineChartData {
    QStringList categories;
    QStringList series; // ordered series; empty without a series column
    bool hasSeries = false;
    bool hasSecondary = false;
    double minY = 0;
    double maxY = 1;
    QList<ChartLine> lines;
};

QStringList orderedSeries(const QList<ChartResultRow> &rows);
bool rowsHaveSeries(const QList<ChartResultRow> &rows);
bool rowsHaveSecondary(const VisualizationConfig &config, const QList<ChartResultRow> &rows);
LineChartData buildLineChart(const VisualizationConfig &config, const QList<ChartResultRow> &rows, bool fill);

struct LineChartGeometry {
    QRectF plot;
    double reservedWidth = 0;
    QList<double> ticks;
    QList<int> labelIndices;
    double labelWidthLimit = kCategoryLabelMaxWidth;
    // Pixel position of a data point.
    QPointF map(const QPointF &point, double minY, double maxY, int categoryCount) const;
};

LineChartGeometry layoutLineChart(const LineChartData &data, const QRectF &area, const TextMeasure &measure,
                                  double labelHeight);

// One line's point nearest the pointer along x, as the hover reports it.
struct LineHoverPoint {
    int lineIndex = 0;
    QPointF point; // data coordinates: category index and value
};

// For each line, its point nearest the pointer's x within `maxDistance` pixels; nearest first, and for
// equal distances the earlier line first.
QList<LineHoverPoint> lineChartHoverPoints(const LineChartData &data, const LineChartGeometry &geometry,
                                           double pointerX, double maxDistance = 10);

// What the pointer marks on a line chart: the category index, the series (only with series), whether it
// is the secondary line, and the summary line under the title.
struct LineHover {
    std::optional<int> index;
    std::optional<QString> series;
    bool secondary = false;
    std::optional<QString> summary;
};
LineHover lineChartHover(const LineChartData &data, const QList<LineHoverPoint> &reported);

struct LineTooltipEntry {
    QString text;
    std::optional<std::uint32_t> color; // none: the inverse surface's text colour
};
// One entry per reported point inside the categories, in the reported order.
QList<LineTooltipEntry> lineChartTooltipEntries(const LineChartData &data, const QList<LineHoverPoint> &reported);

// --- Legend --------------------------------------------------------------------------------------------

struct LegendEntry {
    std::uint32_t color = 0;
    enum Shape { square, line, dashedLine, circle } shape = square;
    QString label;
    // A value shown whole: "label (detail)" on one line where that fits the legend, else the label with the detail
    // on a line of its own under it.
    QString detail;
    QString text() const { return detail.isEmpty() ? label : label + QStringLiteral(" (") + detail + QLatin1Char(')'); }
};

QList<LegendEntry> categoryLegendEntries(const VisualizationConfig &config, const QList<ChartResultRow> &rows);

// --- Pie -----------------------------------------------------------------------------------------------

struct PieSection {
    double startDegrees = 0; // clockwise from twelve o'clock
    double spanDegrees = 0;
    int colorIndex = 0;
    double share = 0; // percent
    QString title;    // share and/or value lines, empty when neither is shown
    QString legendLabel;
    QRectF titleBox; // where the whole title goes; empty when it is left out (or not placed)
    bool titleLeftOut = false;
};

struct PieGeometry {
    bool sideLegend = false;
    double legendWidth = 0;
    double size = 0;
    QPointF centre;
    double outerRadius = 0;
    double highlightRadius = 0;
    double holeRadius = 0;
    double titleFontSize = 10;
    QRectF legend; // empty without a legend
    double total = 0;
    QList<PieSection> sections;
    int titlesLeftOut = 0;
};

// The size of a section title, all its lines, in the title font.
using TitleMeasure = std::function<QSizeF(const QString &title)>;
// With `titleSize`, each title is placed whole in its section: the larger sections first, and a title that would
// overlap one placed before it or leave the area is left out (counted in titlesLeftOut).
PieGeometry layoutPie(const VisualizationConfig &config, const QList<ChartResultRow> &rows, const QRectF &area,
                      const TitleMeasure &titleSize = {});
// "Region: -10 (25%)" for the highlighted row.
QString pieSummary(const QList<ChartResultRow> &rows, int index);

// --- Scatter -------------------------------------------------------------------------------------------

struct AxisRange {
    double min = 0;
    double max = 1;
    bool operator==(const AxisRange &other) const = default;
};

struct ScatterAxisRanges {
    AxisRange x, y;
};

ScatterAxisRanges scatterAxisRanges(const VisualizationConfig &config, const QList<ScatterPoint> &points);
// The visible part of the trend line: its two ends inside the ranges, or none.
std::optional<std::pair<QPointF, QPointF>> clippedTrendSpots(const ScatterAxisRanges &ranges,
                                                             const ScatterTrendStats &trend);
// The distinct trimmed non-empty groups in order of their first point.
QStringList scatterGroups(const QList<ScatterPoint> &points);
double scatterPointRadius(const VisualizationConfig &config, const ScatterPoint &point, double minSize, double maxSize,
                          bool highlighted);
QString scatterTooltipText(const VisualizationConfig &config, const ScatterPoint &point);
QString scatterTrendStatsLine(const ScatterTrendStats &trend);

struct ScatterGeometry {
    QRectF plot;
    ScatterAxisRanges ranges;
    double xInterval = 1, yInterval = 1;
    double reservedY = 0;
    QList<double> xTicks, yTicks;
    QPointF map(double x, double y) const;
};

ScatterGeometry layoutScatter(const VisualizationConfig &config, const QList<ScatterPoint> &points, const QRectF &area,
                              const TextMeasure &measure, double labelHeight);

// --- Benford -------------------------------------------------------------------------------------------

enum class BenfordChart { ActualExpected, Deviation };

// The axis title has a band of its own under the leading-value labels: centred in their row it covered
// the middle label.
constexpr double kBenfordTitleBand = 12;

struct BenfordChartGeometry {
    double x0 = 44, x1 = 0, top = 8;
    double baseline = 0; // where the actual bars stand and the deviation chart's vertical axis ends
    double slot = 0;
    QList<QRectF> labels; // one per labelled row, in row order
    QRectF title;         // empty without rows
    double centre(int row) const { return x0 + row * slot + slot / 2; }
};

// The canvas height: the plot's (520 for the actual chart, 200 for the deviation chart) and the title band.
double benfordChartHeight(BenfordChart chart);
// `labelled` lists the rows that get a leading-value label, `rowCount` the rows in all.
BenfordChartGeometry layoutBenfordChart(const QSizeF &canvas, int rowCount, const QList<int> &labelled);

} // namespace kto
