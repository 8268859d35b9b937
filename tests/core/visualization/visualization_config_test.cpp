#include "visualization/visualization_record.h"

#include "core/model/qt_print.h"

#include <QThread>
#include <QTimeZone>
#include <gtest/gtest.h>

namespace kto {
namespace {

VisualizationConfig chart(const char *json, const QString &table = "sales") {
    return VisualizationConfig::fromJson(Json::parse(json), table);
}

QString failure(const std::function<QString()> &build) {
    try {
        return "built: " + build();
    } catch (const std::invalid_argument &error) {
        return QString::fromUtf8(error.what());
    }
}

TEST(ChartQueries, CategoryChartsGroupAndOrderByType) {
    EXPECT_EQ(PieAggregationQueryBuilder::build(chart(R"({"categoryField":"Region","valueField":"Amount"})")),
              "SELECT\n    \"Region\" AS category,\n    SUM(\"Amount\") AS value\nFROM \"sales\"\n"
              "WHERE \"Region\" IS NOT NULL AND TRIM(CAST(\"Region\" AS VARCHAR)) <> ''\n"
              "GROUP BY \"Region\"\nORDER BY value DESC;");
    // Series and secondary values belong to line and area charts; they always order by category.
    EXPECT_EQ(PieAggregationQueryBuilder::build(chart(R"({"chartType":"line","categoryField":"Month","valueField":"Amount",
        "groupField":" Year ","secondaryValueField":"Cost","aggregation":"AVG","sortDescending":false})")),
              "SELECT\n    \"Month\" AS category,\n    CAST(\"Year\" AS VARCHAR) AS series,\n    AVG(\"Amount\") AS value,\n"
              "    AVG(\"Cost\") AS secondary_value\nFROM \"sales\"\n"
              "WHERE \"Month\" IS NOT NULL AND TRIM(CAST(\"Month\" AS VARCHAR)) <> '' AND \"Year\" IS NOT NULL AND "
              "TRIM(CAST(\"Year\" AS VARCHAR)) <> ''\nGROUP BY \"Month\", \"Year\"\nORDER BY \"Month\" ASC, \"Year\" ASC;");
    EXPECT_EQ(PieAggregationQueryBuilder::build(chart(R"({"chartType":"Bar","categoryField":"R\"x","valueField":"A",
        "groupField":"Year","aggregation":"Min","excludeBlankCategories":false,"sortDescending":false})", "my table")),
              "SELECT\n    \"R\"\"x\" AS category,\n    MIN(\"A\") AS value\nFROM \"my table\"\n\n"
              "GROUP BY \"R\"\"x\"\nORDER BY value ASC;");
    EXPECT_EQ(failure([] { return PieAggregationQueryBuilder::build(chart(R"({"categoryField":"Region"})")); }),
              "Category and value fields are required.");
}

TEST(ChartQueries, ScatterSelectsPointsWithTheirExtras) {
    const VisualizationConfig bubbles = chart(R"({"chartType":" Scatter ","xAxisField":"X","yAxisField":"Y",
        "groupField":"G","pointLabelField":"L","pointStyle":"sizeByField","bubbleSizeField":"S",
        "tooltipFields":[" Region ","",null,7]})");
    EXPECT_EQ(ScatterQueryBuilder::build(bubbles, 5000),
              "SELECT\n    TRY_CAST(\"X\" AS DOUBLE) AS x,\n    TRY_CAST(\"Y\" AS DOUBLE) AS y,\n"
              "    CAST(\"G\" AS VARCHAR) AS group_value,\n    CAST(\"L\" AS VARCHAR) AS point_label,\n"
              "    TRY_CAST(\"S\" AS DOUBLE) AS size_value,\n    CAST(\"Region\" AS VARCHAR) AS tip_0,\n"
              "    CAST(\"7\" AS VARCHAR) AS tip_1\nFROM \"sales\"\nWHERE TRY_CAST(\"X\" AS DOUBLE) IS NOT NULL\n"
              "  AND TRY_CAST(\"Y\" AS DOUBLE) IS NOT NULL\nLIMIT 5000");
    EXPECT_FALSE(ScatterQueryBuilder::build(bubbles, 0).contains("LIMIT"));
    EXPECT_EQ(failure([] { return ScatterQueryBuilder::build(chart(R"({"chartType":"scatter","xAxisField":"X","yAxisField":"Y",
                  "pointStyle":"size_by_field"})")); }),
              "X-axis, Y-axis, and Bubble Size fields are required.");
    EXPECT_EQ(failure([] { return ScatterQueryBuilder::build(chart(R"({"chartType":"scatter","xAxisField":"X","yAxisField":"Y",
                  "pointStyle":"fixedSize"})")).left(6); }),
              "built: SELECT");
    EXPECT_EQ(failure([] { return ScatterQueryBuilder::build(chart(R"({"chartType":"pie","xAxisField":"X","yAxisField":"Y"})")); }),
              "X-axis and Y-axis fields are required for scatter.");
}

TEST(ChartDefinition, ReadsTolerantlyAndWritesEverySetting) {
    EXPECT_EQ(chart(R"({"chartType":"donut"})").chartType, VisualizationChartType::pie);
    EXPECT_EQ(chart(R"({})").sourceTable, "sales");
    EXPECT_EQ(chart(R"({"sourceTable":"t2"})").sourceTable, "t2");
    EXPECT_EQ(chart(R"({"categoryField":3,"valueField":"A","title":"  "})").resolvedTitle(), "A by 3");
    EXPECT_EQ(chart(R"({"categoryField":"R"})").resolvedTitle(), "Visualization");
    EXPECT_EQ(chart(R"({"chartType":"scatter","xAxisField":"X","yAxisField":"Y"})").resolvedTitle(), "Y vs X");

    // Settings only drawing reads are carried as they were; missing ones take their defaults.
    const Json written = chart(R"({"donutHole":true,"pointSize":9.5,"unknown":1,"categoryField":"R"})").toJson();
    EXPECT_EQ(written.size(), 41u);
    EXPECT_FALSE(written.contains("unknown"));
    EXPECT_EQ(written["donutHole"], true);
    EXPECT_EQ(written["pointSize"], 9.5);
    EXPECT_EQ(written["bubbleMaxSize"], 20.0);
    EXPECT_TRUE(written["title"].is_null());
    EXPECT_EQ(written.begin().key(), "chartType");
    EXPECT_EQ(std::prev(written.end()).key(), "rSquared");
    EXPECT_EQ(VisualizationConfig::fromJson(written, "").toJson(), written);
}

TEST(VisualizationTaskConfig, ReadsTheTaskConfiguration) {
    for (const char *text : {"   ", "null", "[1]", "{broken"})
        EXPECT_FALSE(VisualizationFlowTaskConfig::tryParse(text)) << text;
    const auto topLevel = VisualizationFlowTaskConfig::tryParse(
        R"({"name":"Q3","version":2.7,"chartType":"column","categoryField":"R","valueField":"A"})");
    ASSERT_TRUE(topLevel);
    EXPECT_EQ(topLevel->visualizationName, "Q3");
    EXPECT_EQ(topLevel->version, 2);
    EXPECT_EQ(topLevel->config.chartType, VisualizationChartType::column);
    EXPECT_TRUE(topLevel->hasName() && topLevel->hasRequiredChartFields());
    const QString before = topLevel->visualizationId;
    QThread::msleep(2);
    EXPECT_NE(VisualizationFlowTaskConfig::tryParse(R"({"name":"Q3"})")->visualizationId, before);

    const auto stored = VisualizationFlowTaskConfig::tryParse(
        R"({"version":"2","visualizationId":"42","visualizationName":" Sales ","config":{"categoryField":"R","valueField":"A"}})");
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
    EXPECT_EQ(record.title, "Sales");
    const Json json = record.toJson();
    EXPECT_EQ(json["sourceTable"], "T1");
    EXPECT_EQ(json["title"], "Sales");
    QStringList tail;
    for (const auto &[key, value] : json.items())
        tail << fromStd(key);
    tail = tail.mid(41);
    EXPECT_EQ(tail, (QStringList{"visualizationId", "itemType", "name", "sourceTableId", "sourceTableName",
                                 "creationSource", "createdDate", "modifiedDate"}));
    EXPECT_EQ(json["createdDate"], "2024-01-02T03:04:05.006Z");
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
}

} // namespace
} // namespace kto
