/*
 * Pins down how chart definitions are read from JSON, which SQL they produce and how result rows
 * become chart values, without opening a database. Definitions are read tolerantly: unusable
 * settings fall back to defaults, and the query builders refuse a chart whose required fields are
 * missing. The later tests follow a definition onward into the trend line, the flow task's
 * configuration and the stored record. Expected SQL is compared as whole text, so even a changed
 * line break in a builder shows up here.
 */
#include "visualization/visualization_queries.h"
#include "visualization/visualization_record.h"

#include "core/model/qt_print.h"
#include "text/json.h"

#include <QThread>
#include <cmath>
#include <limits>
#include <QTimeZone>
#include <gtest/gtest.h>

namespace kto {
namespace {

// The table applies only if the JSON names none.
VisualizationConfig chart(const char *json, const QString &table = "sales") {
    return VisualizationConfig::fromJson(Json::parse(json), table);
}

// Catches invalid_argument alone, so another kind of exception still fails the test. The prefix
// marks a query that was built, which keeps it apart from an error message.
QString failure(const std::function<QString()> &build) {
    try {
        return "built: " + build();
    } catch (const std::invalid_argument &error) {
        return QString::fromUtf8(error.what());
    }
}

TEST(ChartQueries, CategoryChartsGroupAndOrderByType) {
    // Shows the defaults: without a chart type, aggregation or sort order, the query sums, sorts
    // by the largest value first and leaves out blank categories. The category as second sort key
    // keeps equal values in a fixed order.
    EXPECT_EQ(PieAggregationQueryBuilder::build(chart(R"({"categoryField":"Region","valueField":"Amount"})")),
              "SELECT\n    \"Region\" AS category,\n    SUM(\"Amount\") AS value\nFROM \"sales\"\n"
              "WHERE \"Region\" IS NOT NULL AND TRIM(CAST(\"Region\" AS VARCHAR)) <> ''\n"
              "GROUP BY \"Region\"\nORDER BY value DESC, \"Region\" ASC;");
    // Series and secondary values belong to line and area charts; they always order by category.
    EXPECT_EQ(
        PieAggregationQueryBuilder::build(chart(R"({"chartType":"line","categoryField":"Month","valueField":"Amount",
        "groupField":" Year ","secondaryValueField":"Cost","aggregation":"AVG","sortDescending":false})")),
        "SELECT\n    \"Month\" AS category,\n    CAST(\"Year\" AS VARCHAR) AS series,\n    AVG(\"Amount\") AS value,\n"
        "    AVG(\"Cost\") AS secondary_value\nFROM \"sales\"\n"
        "WHERE \"Month\" IS NOT NULL AND TRIM(CAST(\"Month\" AS VARCHAR)) <> '' AND \"Year\" IS NOT NULL AND "
        "TRIM(CAST(\"Year\" AS VARCHAR)) <> ''\nGROUP BY \"Month\", \"Year\"\nORDER BY \"Month\" ASC, \"Year\" ASC;");
    // A quote inside a field name is doubled, R"x becoming "R""x", so it cannot end the
    // identifier. The group field is ignored for a bar chart, and without the blank filter an
    // empty line remains where the condition would be.
    EXPECT_EQ(PieAggregationQueryBuilder::build(chart(R"({"chartType":"Bar","categoryField":"R\"x","valueField":"A",
        "groupField":"Year","aggregation":"Min","excludeBlankCategories":false,"sortDescending":false})",
                                                      "my table")),
              "SELECT\n    \"R\"\"x\" AS category,\n    MIN(\"A\") AS value\nFROM \"my table\"\n\n"
              "GROUP BY \"R\"\"x\"\nORDER BY value ASC, \"R\"\"x\" ASC;");
    EXPECT_EQ(failure([] { return PieAggregationQueryBuilder::build(chart(R"({"categoryField":"Region"})")); }),
              "Category and value fields are required.");
}

TEST(ChartQueries, ScatterSelectsPointsWithTheirExtras) {
    // Of the four tooltip entries the empty text and the null are dropped and the number 7 is read
    // as a field name. The remaining two are numbered without gaps as tip_0 and tip_1.
    const VisualizationConfig bubbles = chart(R"({"chartType":" Scatter ","xAxisField":"X","yAxisField":"Y",
        "groupField":"G","pointLabelField":"L","pointStyle":"sizeByField","bubbleSizeField":"S",
        "tooltipFields":[" Region ","",null,7]})");
    EXPECT_EQ(ScatterQueryBuilder::build(bubbles, 5000),
              "SELECT\n    TRY_CAST(\"X\" AS DOUBLE) AS x,\n    TRY_CAST(\"Y\" AS DOUBLE) AS y,\n"
              "    CAST(\"G\" AS VARCHAR) AS group_value,\n    CAST(\"L\" AS VARCHAR) AS point_label,\n"
              "    TRY_CAST(\"S\" AS DOUBLE) AS size_value,\n    CAST(\"Region\" AS VARCHAR) AS tip_0,\n"
              "    CAST(\"7\" AS VARCHAR) AS tip_1\nFROM \"sales\"\nWHERE TRY_CAST(\"X\" AS DOUBLE) IS NOT NULL\n"
              "  AND TRY_CAST(\"Y\" AS DOUBLE) IS NOT NULL\nLIMIT 5000");
    // A limit of 0 means no limit, not an empty result.
    EXPECT_FALSE(ScatterQueryBuilder::build(bubbles, 0).contains("LIMIT"));
    // The spelling with underscores selects the same point style as sizeByField, and that style
    // makes the bubble size field required.
    EXPECT_EQ(failure([] {
                  return ScatterQueryBuilder::build(chart(R"({"chartType":"scatter","xAxisField":"X","yAxisField":"Y",
                  "pointStyle":"size_by_field"})"));
              }),
              "X-axis, Y-axis, and Bubble Size fields are required.");
    // With a fixed size the X and Y fields suffice. Cutting to six characters is enough to show
    // that a query was built.
    EXPECT_EQ(failure([] {
                  return ScatterQueryBuilder::build(chart(R"({"chartType":"scatter","xAxisField":"X","yAxisField":"Y",
                  "pointStyle":"fixedSize"})"))
                      .left(6);
              }),
              "built: SELECT");
    // Both axis fields are present, so the refusal here comes from the chart type.
    EXPECT_EQ(failure([] {
                  return ScatterQueryBuilder::build(chart(R"({"chartType":"pie","xAxisField":"X","yAxisField":"Y"})"));
              }),
              "X-axis and Y-axis fields are required for scatter.");
}

TEST(ChartDefinition, ReadsTolerantlyAndWritesEverySetting) {
    EXPECT_EQ(chart(R"({"chartType":"donut"})").chartType, VisualizationChartType::pie);
    EXPECT_EQ(chart(R"({})").sourceTable, "sales");
    EXPECT_EQ(chart(R"({"sourceTable":"t2"})").sourceTable, "t2");
    // A number is accepted as a field name, and a blank title counts as none, so the title is
    // built from value and category.
    EXPECT_EQ(chart(R"({"categoryField":3,"valueField":"A","title":"  "})").resolvedTitle(), "A by 3");
    // With the value field missing no title can be built, and the general word takes its place.
    EXPECT_EQ(chart(R"({"categoryField":"R"})").resolvedTitle(), "Visualization");
    EXPECT_EQ(chart(R"({"chartType":"scatter","xAxisField":"X","yAxisField":"Y"})").resolvedTitle(), "Y vs X");

    // Settings only drawing reads are carried as they were; missing ones take their defaults.
    const Json written = chart(R"({"donutHole":true,"pointSize":9.5,"unknown":1,"categoryField":"R"})").toJson();
    // The definition is written in full whatever was given. The record test below cuts off this
    // many keys, so a new setting changes both places.
    EXPECT_EQ(written.size(), 41u);
    EXPECT_FALSE(written.contains("unknown"));
    EXPECT_EQ(written["donutHole"], true);
    EXPECT_EQ(written["pointSize"], 9.5);
    EXPECT_EQ(written["bubbleMaxSize"], 20.0);
    EXPECT_TRUE(written["title"].is_null());
    EXPECT_EQ(written.begin().key(), "chartType");
    EXPECT_EQ(std::prev(written.end()).key(), "rSquared");
    // Writing what was read back must change nothing, even though the fallback table is empty
    // here: the written JSON carries its own.
    EXPECT_EQ(VisualizationConfig::fromJson(written, "").toJson(), written);
}

TEST(ChartDefinition, EnumerationAndNumberReadersAreTolerant) {
    EXPECT_EQ(chart(R"({"aggregation":"AVG"})").aggregation, VisualizationAggregation::average);
    EXPECT_EQ(chart(R"({"aggregation":"Min"})").aggregation, VisualizationAggregation::minimum);
    // An unknown aggregation becomes a sum instead of an error.
    EXPECT_EQ(chart(R"({"aggregation":"median"})").aggregation, VisualizationAggregation::sum);
    EXPECT_EQ(chart(R"({"lineStyle":"curved"})").lineStyle, VisualizationLineStyle::smooth);
    EXPECT_EQ(chart(R"({"lineStyle":"step"})").lineStyle, VisualizationLineStyle::stepped);
    EXPECT_EQ(chart(R"({"pointStyle":"sizeByField"})").pointStyle, ScatterPointStyle::sizeByField);
    EXPECT_EQ(chart(R"({"xAxisNumberFormat":" Compact "})").xAxisNumberFormat, VisualizationAxisNumberFormat::compact);
    EXPECT_EQ(chart(R"({"trendLine":"LINEAR"})").trendLine, ScatterTrendLine::linear);

    struct Case {
        const char *json;
        double opacity;
    };
    // Opacity is held between 0.05 and 1, so points cannot vanish altogether. A number given as
    // text is accepted, and text that is no number gives the default of 0.75.
    for (const Case &c : {Case{R"({"pointOpacity":5})", 1.0}, Case{R"({"pointOpacity":0})", 0.05},
                          Case{R"({"pointOpacity":"0.5"})", 0.5}, Case{R"({"pointOpacity":"x"})", 0.75}})
        EXPECT_DOUBLE_EQ(chart(c.json).pointOpacity, c.opacity) << c.json;
    // An empty or unreadable axis limit stays unset rather than becoming 0, which would be a real
    // limit.
    EXPECT_FALSE(chart(R"({"xAxisMin":""})").xAxisMin);
    EXPECT_FALSE(chart(R"({"xAxisMin":"abc"})").xAxisMin);
    EXPECT_EQ(chart(R"({"yAxisMax":"-3"})").yAxisMax, -3.0);
    // Switches take real JSON booleans only. The text "false" is ignored and the legend keeps its
    // default, which is on; the next line shows the same for a setting that is off by default.
    EXPECT_TRUE(chart(R"({"showLegend":"false"})").showLegend);
    EXPECT_FALSE(chart(R"({"showValue":"true"})").showValue);
    // A single text in place of a list is not taken as a list of one.
    EXPECT_EQ(chart(R"({"tooltipFields":" Region "})").tooltipFields, QStringList());

    // A field name of spaces counts as missing, so this bubble chart is incomplete until its style
    // is changed to a fixed size.
    const VisualizationConfig bubble = chart(R"({"chartType":"scatter","xAxisField":"X","yAxisField":"Y",
        "pointStyle":"sizeByField","bubbleSizeField":"  "})");
    EXPECT_FALSE(bubble.hasRequiredFields());
    VisualizationConfig fixed = bubble;
    fixed.pointStyle = ScatterPointStyle::fixedSize;
    EXPECT_TRUE(fixed.hasRequiredFields());
    fixed.xAxisTitle = "  ";
    fixed.yAxisTitle = " Amount ";
    // A blank axis title falls back to the field name, and a given one is trimmed.
    EXPECT_EQ(fixed.resolvedXAxisTitle(), "X");
    EXPECT_EQ(fixed.resolvedYAxisTitle(), "Amount");

    // Every setting survives a round trip, the optional numbers included.
    VisualizationConfig full = chart(R"({"chartType":"scatter","subtitle":"s","xAxisMin":1.5,"rSquared":0.25,
        "correlationCoefficient":-0.5,"tooltipFields":["a","b"],"showZeroBaseline":true})");
    // The table passed here is not used, because the written JSON already names sales.
    EXPECT_EQ(VisualizationConfig::fromJson(full.toJson(), "other"), full);
    // A whole number is still written with a decimal part, so the setting keeps its type when it
    // is read again.
    EXPECT_EQ(full.toJson()["pointSize"].dump(), "6.0");
}

TEST(ChartQueries, CategoryRowsReadByNameWithFallbacks) {
    auto row = [](std::initializer_list<std::pair<const char *, QVariant>> cells) {
        ResultRow r;
        for (const auto &[name, value] : cells)
            r.insert(name, value);
        return r;
    };
    // Column names match whatever their case and a number may arrive as text. A series or second
    // value that is present but null becomes an empty text or 0.
    const ChartResultRow full = ChartResultRow::fromQueryRow(
        row({{"CATEGORY", "N"}, {"series", QVariant()}, {"value", "12.5"}, {"secondary_value", QVariant()}}));
    EXPECT_EQ(full.category, "N");
    EXPECT_EQ(full.series, "");
    EXPECT_EQ(full.value, 12.5);
    EXPECT_EQ(full.secondaryValue, 0.0);
    // With no known column names the first cell is the category and the second the value. Columns
    // that are absent leave the optional values unset, unlike the null ones above.
    const ChartResultRow positional = ChartResultRow::fromQueryRow(row({{"a", QVariant()}, {"b", 7}}));
    EXPECT_EQ(positional.category, "");
    EXPECT_EQ(positional.value, 7);
    EXPECT_FALSE(positional.secondaryValue);
    EXPECT_FALSE(positional.series);
    EXPECT_EQ(ChartResultRow::fromQueryRow(row({{"category", "x"}, {"value", QVariant()}})).value, 0);
}

TEST(ChartQueries, PointsSkipWhatIsNoNumberAndCarryTheirTips) {
    const VisualizationConfig bubbles = chart(R"({"chartType":"scatter","xAxisField":"X","yAxisField":"Y",
        "pointStyle":"sizeByField","bubbleSizeField":"S","tooltipFields":["Region","Owner"]})");
    auto point = [](const QVariant &x, const QVariant &y, const QVariant &group, const QVariant &size,
                    const QVariant &tip0, const QVariant &tip1) {
        ResultRow r;
        r.insert("x", x);
        r.insert("y", y);
        r.insert("group_value", group);
        r.insert("size_value", size);
        r.insert("TIP_0", tip0);
        r.insert("tip_1", tip1);
        return r;
    };
    // Two of the four rows are skipped, one for an infinite y and one for a missing x. An
    // unreadable size does not cost a row its place; the point just has no size.
    const QList<ScatterPoint> points = ScatterQueryBuilder::parseRows(
        {point("12.5", 1, "  ", 12, "N", QVariant()),
         point(1, std::numeric_limits<double>::infinity(), "g", 1, "a", "b"), point(QVariant(), 1, "g", 1, "a", "b"),
         point(2, 3, QVariant(), "big", QVariant(), "Ann")},
        bubbles);
    ASSERT_EQ(points.size(), 2);
    EXPECT_EQ(points[0].x, 12.5);
    // Blank text is a group of its own with a visible name, while a null, as in the second point,
    // means no group.
    EXPECT_EQ(points[0].group, "(blank)");
    EXPECT_EQ(points[0].size, 12.0);
    // The bubble size is added after the chosen tooltip fields. Owner is null in this row and is
    // left out instead of being shown empty.
    EXPECT_EQ(points[0].tooltipValues, (QList<QPair<QString, QString>>{{"Region", "N"}, {"S", "12.0"}}));
    EXPECT_FALSE(points[1].group);
    EXPECT_FALSE(points[1].size);
    EXPECT_EQ(points[1].tooltipValues, (QList<QPair<QString, QString>>{{"Owner", "Ann"}}));
}

TEST(ChartQueries, BubbleAreaGrowsWithTheValue) {
    // The area is interpolated, not the radius: halfway between 4² = 16 and 20² = 400 lies 208, so
    // the radius is about 14.4. Halfway between the radii would be 12.
    EXPECT_NEAR(bubbleRadiusForValue(5, 0, 10, 4, 20), std::sqrt(208.0), 1e-9);
    // When all values are equal there is no range to divide by, and the middle of the two radii is
    // used.
    EXPECT_EQ(bubbleRadiusForValue(5, 3, 3, 4, 20), 12);
    // A missing value, like one that is no number in the next line, gets the smallest radius.
    EXPECT_EQ(bubbleRadiusForValue(std::nullopt, 0, 10, 4, 20), 4);
    EXPECT_EQ(bubbleRadiusForValue(std::numeric_limits<double>::quiet_NaN(), 0, 10, 4, 20), 4);
    // The requested radii are limited too: 60 comes down to 48, and the smallest of 0 is raised to
    // 1 in the next line.
    EXPECT_EQ(bubbleRadiusForValue(10, 0, 10, 0, 60), 48);
    EXPECT_EQ(bubbleRadiusForValue(0, 0, 10, 0, 60), 1);
    EXPECT_EQ(bubbleRadiusForValue(99, 0, 10, 30, 10), 30); // a largest below the smallest is raised
}

TEST(ScatterTrend, LeastSquaresLineAndCorrelation) {
    auto pts = [](std::initializer_list<std::pair<double, double>> xy) {
        QList<ScatterPoint> list;
        for (auto [x, y] : xy)
            list.append({x, y});
        return list;
    };
    EXPECT_FALSE(ScatterTrendStats::fromPoints({}));
    EXPECT_FALSE(ScatterTrendStats::fromPoints(pts({{1, 2}})));
    // Equal x values give a spread of 0, by which the slope would have to be divided.
    EXPECT_FALSE(ScatterTrendStats::fromPoints(pts({{1, 2}, {1, 5}})));
    // A flat line has a slope, but the correlation would divide by the spread of y, which is 0, so
    // there is no trend here either.
    EXPECT_FALSE(ScatterTrendStats::fromPoints(pts({{1, 2}, {3, 2}, {4, 2}})));
    const auto up = ScatterTrendStats::fromPoints(pts({{1, 2}, {2, 4}, {3, 6}}));
    ASSERT_TRUE(up);
    // Around the means 2 and 4 the products add up to 4 and the squares of x to 2, so the slope is
    // 4 / 2 = 2 and the intercept 4 - 2 × 2 = 0.
    EXPECT_NEAR(up->slope, 2, 1e-12);
    EXPECT_NEAR(up->intercept, 0, 1e-12);
    EXPECT_NEAR(up->r, 1, 1e-12);
    EXPECT_EQ(up->n, 3);
    const auto down = ScatterTrendStats::fromPoints(pts({{1, 3}, {2, 2}, {3, 1}}));
    EXPECT_NEAR(down->slope, -1, 1e-12);
    EXPECT_NEAR(down->intercept, 4, 1e-12);
    EXPECT_NEAR(down->r, -1, 1e-12);
    // Squaring drops the sign, so a perfect falling line also reaches 1.
    EXPECT_NEAR(down->rSquared, 1, 1e-12);
}

TEST(VisualizationTaskConfig, ReadsTheTaskConfiguration) {
    // Blank text, a null, JSON that is no object and broken JSON all give no configuration instead
    // of an exception.
    for (const char *text : {"   ", "null", "[1]", "{broken"})
        EXPECT_FALSE(VisualizationFlowTaskConfig::tryParse(text)) << text;
    // The chart settings may also stand at the top level, without a config object around them. A
    // fractional version is cut, 2.7 becoming 2.
    const auto topLevel = VisualizationFlowTaskConfig::tryParse(
        R"({"name":"Q3","version":2.7,"chartType":"column","categoryField":"R","valueField":"A"})");
    ASSERT_TRUE(topLevel);
    EXPECT_EQ(topLevel->visualizationName, "Q3");
    EXPECT_EQ(topLevel->version, 2);
    EXPECT_EQ(topLevel->config.chartType, VisualizationChartType::column);
    EXPECT_TRUE(topLevel->hasName() && topLevel->hasRequiredChartFields());
    const QString before = topLevel->visualizationId;
    // Without an id in the JSON a new one is made at each parse; the short pause sets the two
    // parses apart in time so that their ids differ.
    QThread::msleep(2);
    EXPECT_NE(VisualizationFlowTaskConfig::tryParse(R"({"name":"Q3"})")->visualizationId, before);

    const auto stored = VisualizationFlowTaskConfig::tryParse(
        R"({"version":"2","visualizationId":"42","visualizationName":" Sales ","config":{"categoryField":"R","valueField":"A"}})");
    // A version given as text is not read and falls back to 1, unlike the tolerant numbers of the
    // chart settings.
    EXPECT_EQ(stored->version, 1);
    const auto again = VisualizationFlowTaskConfig::tryParse(stored->toInputData());
    EXPECT_EQ(again->visualizationId, "42");
    EXPECT_EQ(again->config.toJson(), stored->config.toJson());
}

TEST(VisualizationTaskConfig, RecordTakesTheTaskNameAndTitle) {
    const auto config = VisualizationFlowTaskConfig::tryParse(
        R"({"visualizationId":"42","visualizationName":" Sales ","config":{"categoryField":"R","valueField":"A"}})");
    VisualizationCreationSource source;
    source.type = VisualizationCreationSourceType::flow;
    source.taskId = "t9";
    const QDateTime created(QDate(2024, 1, 2), QTime(3, 4, 5, 6), QTimeZone::utc());
    const VisualizationRecord record = config->toRecord("T1", "T1", source, created, created);
    EXPECT_EQ(record.name, "Sales");
    // The chart has no title of its own, so the record takes the trimmed task name for both.
    EXPECT_EQ(record.title, "Sales");
    const Json json = record.toJson();
    EXPECT_EQ(json["sourceTable"], "T1");
    EXPECT_EQ(json["title"], "Sales");
    QStringList tail;
    for (const auto &[key, value] : json.items())
        tail << fromStd(key);
    // The chart's 41 settings come first, and the record's own keys follow them in this order.
    tail = tail.mid(41);
    EXPECT_EQ(tail, (QStringList{"visualizationId", "itemType", "name", "sourceTableId", "sourceTableName",
                                 "creationSource", "createdDate", "modifiedDate"}));
    EXPECT_EQ(json["createdDate"], "2024-01-02T03:04:05.006Z");
    // Parts of the origin that were not set are written as null, so the keys are present whatever
    // the source was.
    EXPECT_EQ(json["creationSource"], Json::parse(R"({"type":"flow","flowId":null,"flowName":null,"taskId":"t9",
        "taskName":null,"scriptId":null,"scriptName":null})"));

    const VisualizationRecord back = VisualizationRecord::fromJson(json);
    EXPECT_EQ(back.visualizationId, "42");
    EXPECT_EQ(back.name, "Sales");
    EXPECT_EQ(back.createdDate, created);
    EXPECT_EQ(back.creationSource.type, VisualizationCreationSourceType::flow);
    // Without a visualization name the chart's own title names the record.
    const auto unnamed = VisualizationFlowTaskConfig::tryParse(R"({"config":{"categoryField":"R","valueField":"A"}})");
    EXPECT_EQ(unnamed->toRecord("T", "T", {}, std::nullopt, std::nullopt).name, "A by R");
    // A task nobody named carries the canvas's placeholder: the chart is named and titled by its own title.
    struct Case {
        QString taskName, title, name;
    };
    // Task005 is recognised as a placeholder, while Task 5 sales has the same beginning but counts
    // as a real name and is kept.
    for (const Case &c : {Case{"Task005", "", "A by R"}, Case{"Task005", "Monthly sales", "Monthly sales"},
                          Case{"Task 5 sales", "", "Task 5 sales"}}) {
        // Works on a copy, so a title set for one case does not carry over to the next.
        VisualizationFlowTaskConfig task = *unnamed;
        task.visualizationName = c.taskName;
        if (!c.title.isEmpty())
            task.config.title = c.title;
        const VisualizationRecord named = task.toRecord("T", "T", {}, std::nullopt, std::nullopt);
        EXPECT_EQ(named.name, c.name) << c.taskName.toStdString();
        EXPECT_EQ(named.title, c.name) << c.taskName.toStdString();
    }
}

} // namespace
} // namespace kto
