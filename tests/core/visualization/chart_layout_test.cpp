#include "visualization/chart_drawing.h"
#include "visualization/chart_layout.h"
#include "visualization/chart_renderer.h"
#include "visualization/chart_theme.h"
#include "text/json.h"

#include <QFontMetricsF>
#include <QPaintEngine>
#include <QPainter>
#include <gtest/gtest.h>

#include <utility>

namespace kto {
namespace {

// Seven pixels a character: widths in the tables below follow from the label lengths.
double sevenPerChar(const QString &text) { return 7.0 * text.size(); }

VisualizationConfig chart(const char *json) { return VisualizationConfig::fromJson(Json::parse(json), "t"); }

ChartResultRow row(const QString &category, double value, std::optional<QString> series = std::nullopt,
                   std::optional<double> secondary = std::nullopt) {
    return {category, value, std::move(series), secondary};
}

TEST(ChartLayout, NumberPatterns) {
    struct Case {
        double value;
        ChartNumberPattern pattern;
        const char *text;
    };
    for (const Case &c :
         {Case{1234567.891, ChartNumberPattern::grouped, "1,234,567.89"},
          Case{12.5, ChartNumberPattern::grouped, "12.5"}, Case{-30, ChartNumberPattern::grouped, "-30"},
          Case{-0.001, ChartNumberPattern::grouped, "0"}, Case{1234.6, ChartNumberPattern::integer, "1,235"},
          Case{100.0 / 3, ChartNumberPattern::share, "33.3"}, Case{50, ChartNumberPattern::share, "50"},
          Case{1500, ChartNumberPattern::compact, "1.5K"}, Case{2500000, ChartNumberPattern::compact, "2.5M"},
          Case{950, ChartNumberPattern::compact, "950"},
          // Past 15 significant digits a double shows those and zeros, not the binary fraction's digits.
          Case{98765432110041504576.85, ChartNumberPattern::grouped, "98,765,432,110,041,500,000"},
          Case{-1234567890123456789.0, ChartNumberPattern::grouped, "-1,234,567,890,123,460,000"},
          Case{999999999999999.0, ChartNumberPattern::grouped, "999,999,999,999,999"}})
        EXPECT_EQ(formatChartNumber(c.value, c.pattern), c.text) << c.value;
}

// A label shows the value the query gave, every digit of it, where the double behind the drawing cannot hold them.
TEST(ChartLayout, LabelsShowTheQuerysDigitsAndSharesBelowOnePercentSaySo) {
    struct Case {
        const char *text;
        const char *label;
    };
    for (const Case &c :
         {Case{"98765432110041504576.85", "98,765,432,110,041,504,576.85"},
          Case{"-98765432110041909261.52", "-98,765,432,110,041,909,261.52"}, Case{"1234.565", "1,234.57"},
          Case{"999.995", "1,000"}, Case{"-0.005", "-0.01"}, Case{"12.30", "12.3"},
          Case{"170141183460469231731687303715884105727", "170,141,183,460,469,231,731,687,303,715,884,105,727"}}) {
        ChartResultRow exact = row("a", QString(c.text).toDouble());
        exact.valueText = c.text;
        EXPECT_EQ(formatChartValue(exact), c.label) << c.text;
    }
    EXPECT_EQ(formatChartValue(row("a", 12.5)), "12.5"); // a double the query gave stays as it was shown

    EXPECT_EQ(formatChartShare(0.04), "<1%");
    EXPECT_EQ(formatChartShare(0), "0%");
    EXPECT_EQ(formatChartShare(0.5), "0.5%");
    EXPECT_EQ(formatChartShare(100.0 / 3), "33.3%");

    const VisualizationConfig pie =
        chart(R"({"chartType": "pie", "categoryField": "c", "valueField": "v", "showPercentage": true,
                  "showValue": true})");
    ChartResultRow big = row("big", 98765432110041504576.85);
    big.valueText = "98765432110041504576.85";
    const PieGeometry sections = layoutPie(pie, {big, row("tiny", 1)}, QRectF(0, 0, 1000, 600));
    ASSERT_EQ(sections.sections.size(), 2);
    EXPECT_EQ(sections.sections[0].title, "100%\n98,765,432,110,041,504,576.85");
    EXPECT_EQ(sections.sections[1].legendLabel, "tiny (<1%)");
    EXPECT_EQ(pieSummary({big, row("tiny", 1)}, 1), "tiny: 1 (<1%)");

    // The first column's value, wider than its slot, stays right of the value axis's labels.
    const ColumnChartGeometry columns =
        layoutColumns({big, row("b", 1)}, QRectF(0, 0, 600, 300), sevenPerChar, 12, true);
    ASSERT_TRUE(columns.values[0].shown());
    EXPECT_EQ(columns.values[0].text, "98,765,432,110,041,504,576.85");
    EXPECT_GE(columns.values[0].box.left(), columns.plot.left());
    EXPECT_GE(columns.values[0].box.right(), columns.columns[0].center().x());
    // A bar's value column holds the widest value whole.
    const BarChartGeometry bars =
        layoutHorizontalBars({big, row("b", 1)}, QRectF(0, 0, 1000, 300), sevenPerChar, true, std::nullopt);
    EXPECT_GE(bars.rows[0].valueBox.width(), 7.0 * bars.rows[0].valueText.size());
}

TEST(ChartLayout, ValueAxisReservedWidthAndLabelThinning) {
    // "1,100" is the widest candidate of 0 ... 1100: 5 characters, 35 px, plus 16; clamped up to 48.
    EXPECT_EQ(leftValueAxisReservedSize(ChartNumberPattern::grouped, sevenPerChar, 1100, 0), 51);
    EXPECT_EQ(leftValueAxisReservedSize(ChartNumberPattern::grouped, sevenPerChar, 10, 0), 48);
    EXPECT_EQ(leftValueAxisReservedSize(ChartNumberPattern::grouped, sevenPerChar, 1e30, 0), 260);
    EXPECT_EQ(axisLabelCandidates(-10, 10), (QList<double>{-10, 10, 0, -5, 5}));

    QStringList many;
    for (int i = 0; i < 200; ++i)
        many << QStringLiteral("C%1").arg(i, 3, 10, QLatin1Char('0')); // 4 characters, 28 px: the floor of 32 holds
    struct Case {
        QStringList labels;
        double width;
        QList<int> indices;
    };
    const Case cases[] = {
        {{}, 500, {}},
        {{"one"}, 500, {0}},
        {{"a", "b", "c"}, 0, {0, 2}},
        {{"a", "b", "c"}, 500, {0, 1, 2}},
        // floor(100 / 42) = 2: only the ends.
        {many, 100, {0, 199}},
        // floor(210 / 42) = 5 labels spread from the first to the last.
        {many, 210, {0, 50, 100, 149, 199}},
        // A long name counts as the 120 px box it is cut to, and each 100 px share holds a label: all three,
        // the long one cut to its share; in 140 px the shares are too narrow for any label box.
        {{QString(30, QLatin1Char('w')), "bb", "cc"}, 300, {0, 1, 2}},
        {{QString(30, QLatin1Char('w')), "bb", "cc"}, 140, {0, 2}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(categoryAxisLabelIndices(c.labels, sevenPerChar, c.width), c.indices) << c.width;

    EXPECT_EQ(categoryAxisLabelWidthLimit(3, 3, 300), 90) << "a share of 100 px less the gap";
    EXPECT_EQ(categoryAxisLabelWidthLimit(3, 3, 900), 120);
    EXPECT_EQ(categoryAxisLabelWidthLimit(200, 5, 210), 120) << "thinned labels keep the full box";

    // Only a sample is measured: every 8th of 200 labels and the last, so a wide label elsewhere is unseen.
    QStringList sampled = many;
    sampled[3] = QString(40, QLatin1Char('w'));
    EXPECT_EQ(categoryAxisLabelIndices(sampled, sevenPerChar, 210).size(), 5);
    sampled[8] = QString(40, QLatin1Char('w'));
    EXPECT_EQ(categoryAxisLabelIndices(sampled, sevenPerChar, 210), (QList<int>{0, 199}));
}

TEST(ChartLayout, AxisTickIntervals) {
    struct Nice {
        double raw, step;
    };
    for (const Nice &c : {Nice{0.37, 0.5}, Nice{7, 10}, Nice{12, 20}, Nice{100, 100}, Nice{0, 1}, Nice{-3, 1}})
        EXPECT_DOUBLE_EQ(niceAxisInterval(c.raw), c.step) << c.raw;
    struct Axis {
        double length, min, max, extent, step;
    };
    for (const Axis &c : {Axis{300, 0, 10, 40, 2}, Axis{30, 0, 10, 40, 5}, Axis{2000, 0, 1000, 12, 200},
                          Axis{300, 5, 5, 40, 1}, Axis{0, 0, 10, 40, 5}})
        EXPECT_DOUBLE_EQ(computeAxisTitleInterval(c.length, c.min, c.max, c.extent), c.step)
            << c.length << " " << c.max;
    EXPECT_EQ(axisTickValues(-5, 105, 20), (QList<double>{0, 20, 40, 60, 80, 100}));
    EXPECT_EQ(axisTickValues(0.9, 3.1, 0.5), (QList<double>{1, 1.5, 2, 2.5, 3}));
}

TEST(ChartLayout, HorizontalBarsDrawMagnitudes) {
    const QList<ChartResultRow> rows{row("North", 10), row("South", -30), row("Zero", 0)};
    const BarChartGeometry bars = layoutHorizontalBars(rows, QRectF(0, 0, 600, 300), sevenPerChar, true, 1);
    EXPECT_EQ(bars.labelColumnWidth, 48); // "North" 35 + 8 is below the floor
    EXPECT_EQ(bars.rowHeight, 100);
    ASSERT_EQ(bars.rows.size(), 3);
    // Track from 56 to 600 - 72: 472 px; the longest bar fills it, the others in proportion.
    EXPECT_EQ(bars.rows[0].track, QRectF(56, 15, 472, 70));
    EXPECT_DOUBLE_EQ(bars.rows[1].bar.width(), 472);
    EXPECT_DOUBLE_EQ(bars.rows[0].bar.width(), 472.0 / 3);
    EXPECT_DOUBLE_EQ(bars.rows[2].bar.width(), 0);
    EXPECT_EQ(bars.rows[1].valueText, "-30");
    EXPECT_EQ(bars.rows[1].valueBox, QRectF(536, 100, 64, 100));
    EXPECT_EQ(bars.rows[1].track.height(), 74); // highlighted: 4 px thicker
    // Forty rows in 500 px: each 28 high and the list scrolls.
    QList<ChartResultRow> forty;
    for (int i = 0; i < 40; ++i)
        forty << row(QString::number(i), i);
    const BarChartGeometry tall = layoutHorizontalBars(forty, QRectF(0, 0, 600, 500), sevenPerChar, false, {});
    EXPECT_EQ(tall.rowHeight, 28);
    EXPECT_EQ(tall.contentHeight, 1120);
    EXPECT_DOUBLE_EQ(tall.rows[0].track.height(), 19.6);
}

TEST(ChartLayout, ColumnsStandInTheirSlots) {
    const ColumnChartGeometry zero = layoutColumns({row("a", 0)}, QRectF(0, 0, 400, 300), sevenPerChar, 12);
    EXPECT_DOUBLE_EQ(zero.axisMax, 1.1); // all values 0: scale 1
    EXPECT_EQ(zero.labelIndices, QList<int>{0});
    const ColumnChartGeometry g =
        layoutColumns({row("a", 10), row("b", -30)}, QRectF(0, 0, 451, 300), sevenPerChar, 12);
    EXPECT_DOUBLE_EQ(g.axisMax, 33);
    EXPECT_EQ(g.reservedWidth, 51); // "24.75", the widest candidate label of 0 ... 33
    EXPECT_DOUBLE_EQ(g.columnWidth, 0.7 * 200);
    EXPECT_DOUBLE_EQ(g.columns[1].height(), 3 * g.columns[0].height());
    EXPECT_DOUBLE_EQ(g.columns[0].center().x(), 51 + 100);
    EXPECT_DOUBLE_EQ(g.columns[1].bottom(), g.plot.bottom());
}

TEST(ChartLayout, LinesFromRowsWithSeriesAndSecondaryValues) {
    const VisualizationConfig line = chart(R"({"chartType":"line","categoryField":"M","valueField":"Amount",
        "groupField":"Y","secondaryValueField":" Cost "})");
    // The second series has no row for the middle category: its line joins the first to the third.
    const LineChartData data = buildLineChart(line,
                                              {row("Jan", 1, "A", 5), row("Jan", 2, "B", 6), row("Feb", 3, "A", 7),
                                               row("Mar", 4, "A", 8), row("Mar", 200, "B", 9)},
                                              false);
    EXPECT_EQ(data.categories, (QStringList{"Jan", "Feb", "Mar"}));
    ASSERT_EQ(data.lines.size(), 4);
    EXPECT_EQ(data.lines[2].points, (QList<QPointF>{{0, 2}, {2, 200}}));
    EXPECT_EQ(data.lines[3].displayLabel, "B · Cost");
    EXPECT_EQ(data.lines[3].color, kChartSecondaryColor);
    EXPECT_TRUE(data.lines[3].dashed);
    EXPECT_DOUBLE_EQ(data.maxY, 220);
    EXPECT_DOUBLE_EQ(data.minY, 0);

    const VisualizationConfig plain = chart(R"({"chartType":"area","categoryField":"M","valueField":"Amount"})");
    const LineChartData negative = buildLineChart(plain, {row("a", -50), row("b", -10)}, true);
    ASSERT_EQ(negative.lines.size(), 1);
    EXPECT_EQ(negative.lines[0].displayLabel, "Amount");
    EXPECT_EQ(negative.lines[0].color, chartPaletteColor(0));
    EXPECT_TRUE(negative.lines[0].fill);
    EXPECT_DOUBLE_EQ(negative.minY, -52.5);
    EXPECT_DOUBLE_EQ(negative.maxY, 1.1);
    // Without series or a secondary value the legend lists the categories.
    const QList<LegendEntry> legend = categoryLegendEntries(plain, {row("a", -50), row("", 1)});
    ASSERT_EQ(legend.size(), 2);
    EXPECT_EQ(legend[1].label, "");
    const QList<LegendEntry> series = categoryLegendEntries(line, {row("Jan", 1, "", 2)});
    ASSERT_EQ(series.size(), 2);
    EXPECT_EQ(series[0].label, "Amount");
    EXPECT_EQ(series[1].label, "Cost");
    EXPECT_EQ(series[1].shape, LegendEntry::dashedLine);
}

TEST(ChartLayout, LineHoverHighlightAndTooltips) {
    const VisualizationConfig line = chart(R"({"chartType":"line","categoryField":"M","valueField":"Amount",
        "groupField":"Y","secondaryValueField":"Cost"})");
    const LineChartData data = buildLineChart(line,
                                              {row("Jan", 1, "A", 5), row("Jan", 2, "B", 6), row("Feb", 3, "A"),
                                               row("Mar", 1234.5, "A", 8), row("Mar", 4, "B", 9)},
                                              false);
    LineChartGeometry g;
    g.plot = QRectF(100, 0, 200, 100); // Jan at x 100, Feb at 200, Mar at 300
    // Lines: A, A·Cost, B, B·Cost. Feb only has A's main point.
    struct Case {
        double pointerX;
        QList<int> lines;
    };
    for (const Case &c :
         {Case{100, {0, 1, 2, 3}}, Case{195, {0}}, Case{215, {}}, Case{150, {}}, Case{308, {0, 1, 2, 3}}}) {
        QList<int> got;
        for (const LineHoverPoint &hover : lineChartHoverPoints(data, g, c.pointerX))
            got.append(hover.lineIndex);
        EXPECT_EQ(got, c.lines) << c.pointerX;
    }
    // Equal distances: the earlier line leads, so the summary names series A while the tooltip lists all.
    const QList<LineHoverPoint> atMar = lineChartHoverPoints(data, g, 300);
    const LineHover hover = lineChartHover(data, atMar);
    EXPECT_EQ(hover.index, 2);
    EXPECT_EQ(hover.series, QString("A"));
    EXPECT_FALSE(hover.secondary);
    EXPECT_EQ(hover.summary, QString("A · Mar: 1,234.5"));
    const QList<LineTooltipEntry> tips = lineChartTooltipEntries(data, atMar);
    ASSERT_EQ(tips.size(), 4);
    EXPECT_EQ(tips[0].text, "A\nMar\n1,234.5");
    EXPECT_EQ(tips[1].text, "A · Cost\nMar\n8");
    EXPECT_EQ(tips[1].color, kChartSecondaryColor);
    EXPECT_EQ(tips[2].color, chartPaletteColor(1));

    const LineHover secondary = lineChartHover(data, {LineHoverPoint{3, QPointF(0, 6)}});
    EXPECT_TRUE(secondary.secondary);
    EXPECT_EQ(secondary.summary, QString("B · Cost · Jan: 6"));
    // Nothing reported, or a point beyond the categories: no highlight, no summary, no tooltip entry.
    EXPECT_FALSE(lineChartHover(data, {}).index);
    EXPECT_FALSE(lineChartHover(data, {LineHoverPoint{0, QPointF(7, 1)}}).summary);
    EXPECT_TRUE(lineChartTooltipEntries(data, {LineHoverPoint{0, QPointF(7, 1)}}).isEmpty());

    // Without series the main line's tooltip is the category and value alone, and no series is marked.
    const VisualizationConfig plain = chart(R"({"chartType":"area","categoryField":"M","valueField":"Amount"})");
    const LineChartData single = buildLineChart(plain, {row("a", 10), row("b", 20)}, true);
    const QList<LineHoverPoint> one = lineChartHoverPoints(single, g, 290);
    ASSERT_EQ(one.size(), 1);
    EXPECT_FALSE(lineChartHover(single, one).series);
    EXPECT_EQ(lineChartHover(single, one).summary, QString("Amount · b: 20"));
    EXPECT_EQ(lineChartTooltipEntries(single, one)[0].text, "b\n20");
}

TEST(ChartLayout, BarValuesGlideByCategory) {
    const QList<ChartResultRow> before{row("a", 10), row("b", -20)};
    const QList<ChartResultRow> after{row("b", 20), row("c", 8)};
    struct Case {
        double progress;
        double b;
        double c;
    };
    // Rows keep the new order; a new category grows from 0, and progress is clamped.
    for (const Case &k : {Case{0, -20, 0}, Case{0.5, 0, 4}, Case{1, 20, 8}, Case{1.5, 20, 8}, Case{-1, -20, 0}}) {
        const QList<ChartResultRow> rows = interpolatedBarRows(before, after, k.progress);
        ASSERT_EQ(rows.size(), 2);
        EXPECT_EQ(rows[0].category, "b");
        EXPECT_DOUBLE_EQ(rows[0].value, k.b) << k.progress;
        EXPECT_DOUBLE_EQ(rows[1].value, k.c) << k.progress;
    }
}

// A large slice's value is placed whole, however long, and four slivers' values that would print over each other
// are left out, not cut: each placed title clears every other, and each left out is counted.
TEST(ChartLayout, PieTitlesAreWholeOrLeftOut) {
    const VisualizationConfig pie = chart(R"({"categoryField":"R","valueField":"A","showValue":true})");
    const QList<ChartResultRow> rows = {row("big", 456789187248.0), row("s1", 1), row("s2", 1), row("s3", 1),
                                        row("s4", 1)};
    // Seven pixels a character on the widest line, 14 a line.
    const TitleMeasure measure = [](const QString &title) {
        qsizetype widest = 0;
        for (const QString &line : title.split('\n'))
            widest = std::max(widest, line.size());
        return QSizeF(7.0 * double(widest), 14.0 * double(title.count('\n') + 1));
    };
    const PieGeometry placed = layoutPie(pie, rows, QRectF(0, 0, 960, 600), measure);
    ASSERT_EQ(placed.sections.size(), 5);
    EXPECT_EQ(placed.sections[0].title, "100%\n456,789,187,248");
    EXPECT_EQ(placed.sections[0].titleBox.width(), 7.0 * 15 + 4) << "the whole value, not 120 px of it";
    int shown = 0;
    for (int i = 0; i < placed.sections.size(); ++i) {
        const PieSection &section = placed.sections[i];
        EXPECT_NE(section.titleBox.isEmpty(), !section.titleLeftOut) << i;
        if (section.titleBox.isEmpty())
            continue;
        ++shown;
        EXPECT_TRUE(QRectF(0, 0, 960, 600).contains(section.titleBox)) << i;
        for (int j = 0; j < i; ++j)
            EXPECT_FALSE(section.titleBox.intersects(placed.sections[j].titleBox)) << i << " over " << j;
    }
    EXPECT_EQ(shown + placed.titlesLeftOut, 5);
    EXPECT_EQ(placed.titlesLeftOut, 4) << "no sliver holds a title without crossing its edges";
    EXPECT_FALSE(placed.sections[0].titleLeftOut);
    // Without a measure (hit tests) nothing is placed or left out.
    EXPECT_EQ(layoutPie(pie, rows, QRectF(0, 0, 960, 600)).titlesLeftOut, 0);
}

// A slice's title stands inside its own slice: every corner of its box lies within the ring and between the
// slice's two edges; a title that fits nowhere along the slice's middle is left out.
TEST(ChartLayout, PieTitlesStayInsideTheirSlices) {
    const VisualizationConfig pie = chart(R"({"categoryField":"R","valueField":"A","showValue":true})");
    const TitleMeasure measure = [](const QString &title) {
        qsizetype widest = 0;
        for (const QString &line : title.split('\n'))
            widest = std::max(widest, line.size());
        return QSizeF(7.0 * double(widest), 14.0 * double(title.count('\n') + 1));
    };
    const QList<QList<ChartResultRow>> cases = {
        {row("a", 50), row("b", 30), row("c", 12), row("d", 8)},
        {row("a", 123456789012.0), row("b", 98765432101.0), row("c", 45678901234.0), row("d", 1234567890.0)},
        {row("a", 70), row("b", 10), row("c", 10), row("d", 10)},
    };
    for (const QList<ChartResultRow> &rows : cases) {
        const PieGeometry placed = layoutPie(pie, rows, QRectF(0, 0, 640, 360), measure);
        int shown = 0;
        for (const PieSection &section : placed.sections) {
            if (section.titleBox.isEmpty())
                continue;
            ++shown;
            const QRectF box = section.titleBox;
            for (const QPointF &corner : {box.topLeft(), box.topRight(), box.bottomLeft(), box.bottomRight()}) {
                const double dx = corner.x() - placed.centre.x(), dy = corner.y() - placed.centre.y();
                EXPECT_LE(std::hypot(dx, dy), placed.outerRadius) << section.title.toStdString();
                double degrees = std::atan2(dx, -dy) * 180 / 3.14159265358979;
                if (degrees < 0)
                    degrees += 360;
                EXPECT_GE(degrees, section.startDegrees - 1e-9) << section.title.toStdString();
                EXPECT_LE(degrees, section.startDegrees + section.spanDegrees + 1e-9) << section.title.toStdString();
            }
        }
        EXPECT_GE(shown, 1) << "the largest slice holds its title";
        EXPECT_EQ(shown + placed.titlesLeftOut, 4);
    }
}

// "Show values" writes each column's value over it, whole; a value that would reach into its neighbour's is left
// out and the chart says how many.
TEST(ChartLayout, ColumnValuesAreWholeOrLeftOut) {
    const ColumnChartGeometry wide = layoutColumns({row("a", 10), row("b", 30), row("c", 123456789187248.0)},
                                                   QRectF(0, 0, 600, 300), sevenPerChar, 12, true);
    ASSERT_EQ(wide.values.size(), 3);
    EXPECT_EQ(wide.values[2].text, "123,456,789,187,248");
    EXPECT_EQ(wide.values[2].box.width(), 7.0 * 19 + 2);
    EXPECT_EQ(wide.valuesLeftOut, 0);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(wide.values[i].box.bottom(), std::max(wide.columns[i].top() - 2, 12.0)) << i;
        EXPECT_NEAR(wide.values[i].box.center().x(), wide.columns[i].center().x(), 0.01) << i;
    }
    QList<ChartResultRow> many;
    for (int i = 0; i < 12; ++i)
        many.append(row(QString::number(i), 1000000 + i));
    const ColumnChartGeometry crowded = layoutColumns(many, QRectF(0, 0, 400, 300), sevenPerChar, 12, true);
    int shown = 0;
    for (int i = 0; i < crowded.values.size(); ++i)
        if (crowded.values[i].shown()) {
            for (int j = 0; j < i; ++j)
                EXPECT_FALSE(crowded.values[i].box.intersects(crowded.values[j].box)) << i << " over " << j;
            ++shown;
        }
    EXPECT_GT(crowded.valuesLeftOut, 0);
    EXPECT_EQ(shown + crowded.valuesLeftOut, 12);
    EXPECT_EQ(chartValuesLeftOutNote(crowded.valuesLeftOut, true, "a column"),
              QString::number(crowded.valuesLeftOut) + " values are left out where they would overlap: the legend "
                                                       "lists them");
    EXPECT_EQ(chartValuesLeftOutNote(1, false, "a slice"),
              "1 value is left out where it would overlap: hover a slice for its figure");
    EXPECT_TRUE(layoutColumns(many, QRectF(0, 0, 400, 300), sevenPerChar, 12).values.isEmpty());
}

TEST(ChartLayout, PieSharesAndArrangement) {
    const VisualizationConfig pie = chart(R"({"categoryField":"R","valueField":"A","showValue":true})");
    const PieGeometry split = layoutPie(pie, {row("a", 30), row("b", -10)}, QRectF(0, 0, 1000, 500));
    EXPECT_TRUE(split.sideLegend);
    EXPECT_EQ(split.legendWidth, 220);
    EXPECT_EQ(split.centre, QPointF(382, 250)); // centred in the 764 px left of the legend
    EXPECT_EQ(split.size, 500);
    EXPECT_DOUBLE_EQ(split.sections[0].spanDegrees, 270);
    EXPECT_EQ(split.sections[1].title, "25%\n-10");
    EXPECT_EQ(split.sections[1].legendLabel, "b (25%)");
    EXPECT_EQ(pieSummary({row("a", 30), row("b", -10)}, 1), "b: -10 (25%)");
    EXPECT_EQ(pieSummary({row("a", 30)}, -1), "");

    const PieGeometry below = layoutPie(pie, {row("a", 1), row("b", 2)}, QRectF(0, 0, 419, 500));
    EXPECT_FALSE(below.sideLegend);
    EXPECT_DOUBLE_EQ(below.size, 340); // 0.68 x 500
    EXPECT_EQ(below.sections[0].title, "33.3%\n1");
    const PieGeometry tiny = layoutPie(pie, {row("a", 0), row("b", 0)}, QRectF(0, 0, 50, 50));
    EXPECT_EQ(tiny.size, 120);
    EXPECT_DOUBLE_EQ(tiny.sections[0].spanDegrees, 180); // equal slivers
    EXPECT_EQ(tiny.sections[0].share, 0);
    VisualizationConfig donut = pie;
    donut.donutHole = true;
    donut.showPercentage = false;
    donut.showValue = false;
    const PieGeometry hole = layoutPie(donut, {row("a", 1)}, QRectF(0, 0, 300, 300));
    EXPECT_DOUBLE_EQ(hole.holeRadius, 0.52 * 0.42 * hole.size);
    EXPECT_EQ(hole.sections[0].title, "");
}

TEST(ChartLayout, ScatterRangesTrendAndTooltips) {
    auto points = [](std::initializer_list<std::pair<double, double>> xy) {
        QList<ScatterPoint> list;
        for (auto [x, y] : xy)
            list.append({x, y});
        return list;
    };
    VisualizationConfig scatter = chart(R"({"chartType":"scatter","xAxisField":"X","yAxisField":"Y"})");
    struct Case {
        const char *json;
        QList<ScatterPoint> points;
        AxisRange x;
    };
    const Case cases[] = {
        {R"({})", points({{5, 1}, {5, 3}}), {3.9, 6.1}},
        {R"({"showZeroBaseline":true})", points({{10, 1}, {100, 3}}), {-5, 105}},
        {R"({"xAxisMin":50,"xAxisMax":0})", points({{10, 1}, {20, 3}}), {0, 50}},
    };
    for (const Case &c : cases) {
        VisualizationConfig config = VisualizationConfig::fromJson(Json::parse(c.json), "t");
        const ScatterAxisRanges ranges = scatterAxisRanges(config, c.points);
        EXPECT_NEAR(ranges.x.min, c.x.min, 1e-9) << c.json;
        EXPECT_NEAR(ranges.x.max, c.x.max, 1e-9) << c.json;
    }
    const ScatterAxisRanges flat = scatterAxisRanges(scatter, points({{5, 1}, {5, 3}}));
    EXPECT_NEAR(flat.y.min, 0.9, 1e-9);
    EXPECT_NEAR(flat.y.max, 3.1, 1e-9);

    const ScatterAxisRanges box{{0, 10}, {0, 10}};
    struct Trend {
        double slope, intercept;
        std::optional<std::pair<QPointF, QPointF>> spots;
    };
    for (const Trend &t : {Trend{1, 5, std::pair(QPointF(0, 5), QPointF(5, 10))}, // left edge to top edge
                           Trend{0, 4, std::pair(QPointF(0, 4), QPointF(10, 4))}, // flat: the full width
                           Trend{1, 50, std::nullopt}}) {                         // above the plot
        const auto spots = clippedTrendSpots(box, {t.slope, t.intercept, 1, 1, 3});
        ASSERT_EQ(spots.has_value(), t.spots.has_value()) << t.intercept;
        if (spots) {
            EXPECT_NEAR(spots->first.x(), t.spots->first.x(), 1e-9);
            EXPECT_NEAR(spots->first.y(), t.spots->first.y(), 1e-9);
            EXPECT_NEAR(spots->second.x(), t.spots->second.x(), 1e-9);
            EXPECT_NEAR(spots->second.y(), t.spots->second.y(), 1e-9);
        }
    }

    ScatterPoint blankGroup{1, 2, QStringLiteral("  "), std::nullopt, std::nullopt, {}};
    ScatterPoint blanks{1, 2, QStringLiteral("(blank)"), QStringLiteral("p1"), 12.0, {{"S", "12.0"}, {"Owner", "Ann"}}};
    EXPECT_EQ(scatterGroups({blankGroup, blanks}), QStringList{"(blank)"});
    VisualizationConfig bubbles = scatter;
    bubbles.pointStyle = ScatterPointStyle::sizeByField;
    bubbles.bubbleSizeField = "S";
    bubbles.xAxisTitle = "Price";
    EXPECT_EQ(scatterTooltipText(bubbles, blanks), "Price: 1\nY: 2\nLabel: p1\nGroup: (blank)\nS: 12\nOwner: Ann");
    EXPECT_EQ(scatterTooltipText(scatter, blankGroup), "X: 1\nY: 2\nGroup:   ");
    VisualizationConfig big = scatter;
    big.pointSize = 40;
    EXPECT_EQ(scatterPointRadius(big, blankGroup, 0, 0, false), 24);
    EXPECT_EQ(scatterPointRadius(big, blankGroup, 0, 0, true), 26);
    EXPECT_EQ(scatterTrendStatsLine({2, 0, 0.98765, 0.9754, 12}), "r = 0.988 · R² = 0.975 · n = 12");
}

} // namespace
} // namespace kto

namespace kto {
namespace {

// The axis title of both Benford charts keeps clear of every leading-value label, under them and inside the
// canvas, while the plot keeps its place: x from 44 to 12 short of the right edge, bottom 28 above the
// labels' row.
TEST(ChartLayout, BenfordAxisTitleCoversNoLeadingValueLabel) {
    struct Case {
        BenfordChart chart;
        double width;
        int rows;
        int firstDigit;
        int labelStep;
    };
    for (const Case &c :
         {Case{BenfordChart::ActualExpected, 880, 9, 1, 1}, Case{BenfordChart::Deviation, 880, 9, 1, 1},
          Case{BenfordChart::ActualExpected, 1328, 90, 10, 5}, Case{BenfordChart::Deviation, 1328, 90, 10, 5}}) {
        SCOPED_TRACE(::testing::Message() << int(c.chart) << " with " << c.rows << " rows");
        QList<int> labelled;
        for (int i = 0; i < c.rows; ++i)
            if (i == 0 || i == c.rows - 1 || (c.firstDigit + i) % c.labelStep == 0)
                labelled << i;
        const double height = benfordChartHeight(c.chart);
        const BenfordChartGeometry g = layoutBenfordChart(QSizeF(c.width, height), c.rows, labelled);
        EXPECT_EQ(height - kBenfordTitleBand, c.chart == BenfordChart::ActualExpected ? 520 : 200);
        EXPECT_EQ(g.x0, 44);
        EXPECT_EQ(g.x1, c.width - 12);
        EXPECT_EQ(g.baseline, height - kBenfordTitleBand - 28);
        ASSERT_EQ(g.labels.size(), labelled.size());
        ASSERT_FALSE(g.title.isEmpty());
        for (const QRectF &label : g.labels) {
            EXPECT_EQ(label.top(), g.baseline + 6);
            EXPECT_FALSE(label.intersects(g.title)) << label.center().x();
            EXPECT_GE(g.title.top(), label.bottom());
        }
        EXPECT_LE(g.title.bottom(), height);
        EXPECT_NEAR(g.title.center().x(), (g.x0 + g.x1) / 2, 1e-9);
    }
    EXPECT_TRUE(layoutBenfordChart(QSizeF(880, 532), 0, {}).title.isEmpty()) << "no rows, no axis title";
}

} // namespace
} // namespace kto

namespace kto {
namespace {

// The texts a painter draws, with the pixel size of each one's font.
class TextRecorder : public QPaintDevice {
public:
    struct Drawn {
        QString text;
        int pixelSize;
        QRectF box;
    };
    QList<Drawn> drawn;

    QPaintEngine *paintEngine() const override { return &engine_; }

protected:
    int metric(PaintDeviceMetric metric) const override {
        switch (metric) {
        case PdmWidth: return 400;
        case PdmHeight: return 600;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY: return 96;
        case PdmDepth: return 32;
        default: return QPaintDevice::metric(metric);
        }
    }

private:
    class Engine : public QPaintEngine {
    public:
        explicit Engine(TextRecorder &owner) : QPaintEngine(AllFeatures), owner_(owner) {}
        bool begin(QPaintDevice *) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState &) override {}
        void drawPixmap(const QRectF &, const QPixmap &, const QRectF &) override {}
        void drawTextItem(const QPointF &at, const QTextItem &item) override {
            const QFontMetricsF metrics(item.font());
            owner_.drawn.append(
                {item.text(), item.font().pixelSize(),
                 QRectF(at.x(), at.y() - metrics.ascent(), metrics.horizontalAdvance(item.text()), metrics.height())});
        }
        Type type() const override { return User; }

    private:
        TextRecorder &owner_;
    };
    mutable Engine engine_{*this};
};

} // namespace

// A sum of twenty digits in a narrow legend stays readable: it goes on over more lines at its digit groups
// rather than being written in a font too small to read, and none of it is cut.
TEST(ChartLayout, ALegendsLongValueStaysReadableAndWhole) {
    const ChartTheme theme = ChartTheme::light();
    const struct {
        QString detail;
        int lines;
    } cases[] = {
        {"1,234", 1},
        {"12,345,678,901,234,567,890.12", 2},
        {"123,456,789,012,345,678,901,234,567,890.12", 3},
    };
    const QRectF box(0, 0, 130, 400);
    for (const auto &c : cases) {
        const QList<LegendEntry> entries = {{0x336699u, LegendEntry::square, "Region with a long name", c.detail}};
        TextRecorder device;
        {
            QPainter p(&device);
            drawLegendColumn(p, entries, box, theme);
        }
        ASSERT_GE(device.drawn.size(), 2);
        QString detail;
        for (qsizetype i = 1; i < device.drawn.size(); ++i) {
            EXPECT_GE(device.drawn[i].pixelSize, 10) << device.drawn[i].text.toStdString();
            EXPECT_LE(device.drawn[i].box.right(), box.right() + 0.5) << device.drawn[i].text.toStdString();
            detail += device.drawn[i].text;
        }
        EXPECT_EQ(detail, "(" + c.detail + ")");
        EXPECT_EQ(device.drawn.size() - 1, c.lines) << c.detail.toStdString();
        // The column's height counts every line, so the next entry and the scroll range leave room for them.
        EXPECT_DOUBLE_EQ(legendContentHeight(entries, box.width(), theme),
                         legendContentHeight(1, theme) + c.lines * std::max(QFontMetricsF(theme.small).height(), 14.0));
    }
}

} // namespace kto
