// A visualization dropped from the sidebar becomes a Visualization task that carries the stored chart.

#include "canvas/visualization_drop.h"
#include "visualization/visualization_record.h"

#include "../project/project_fixture.h"
#include "text/json.h"

#include <gtest/gtest.h>

namespace kto {
namespace {

class VisualizationDropTest : public testing::ProjectFixture {};

TEST_F(VisualizationDropTest, TheTaskCarriesTheStoredChartOrTheDefaultUnderTheEntrysIdAndName) {
    const VisualizationConfig bar = VisualizationConfig::fromJson(
        Json::parse(R"({"chartType":"bar","categoryField":"Region","valueField":"Amount"})"), "sales");
    VisualizationRepository::insert(manager,
                                    VisualizationRecord::fromConfig(bar.withTitle("Sales by region"), "v1", "sales",
                                                                    "sales", {}, std::nullopt, std::nullopt));
    // The id is trimmed before the lookup, so " v1 " finds the record, and the stored title wins
    // over the name passed in by the sidebar entry.
    const VisualizationDropTask stored = visualizationDropTask(manager, path, " v1 ", "stale name");
    EXPECT_EQ(stored.name, "Sales by region");
    const auto parsed = VisualizationFlowTaskConfig::tryParse(stored.inputData);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->visualizationId, "v1");
    EXPECT_EQ(parsed->config.chartType, VisualizationChartType::bar);
    EXPECT_EQ(parsed->config.categoryField, "Region");

    struct Case {
        QString path, id, name, expectedName;
        bool emptyText;
    };
    // The name is trimmed and used when no record is read, and a blank name with a blank id
    // becomes "Visualization". The second case uses the id of a record that does exist, so only
    // the empty project path keeps it from being read.
    for (const Case &c : {Case{path, "gone", "  Old chart ", "Old chart", false}, // not stored: the default chart
                          Case{{}, "v1", "Entry", "Entry", false},                // no project: not read at all
                          Case{path, "  ", "", "Visualization", true}}) {         // no id: no configuration
        SCOPED_TRACE(c.id.toStdString());
        const VisualizationDropTask task = visualizationDropTask(manager, c.path, c.id, c.name);
        EXPECT_EQ(task.name, c.expectedName);
        EXPECT_EQ(task.inputData.isEmpty(), c.emptyText);
        // With no id the input data is empty, and there is nothing to parse.
        if (c.emptyText)
            continue;
        const auto config = VisualizationFlowTaskConfig::tryParse(task.inputData);
        ASSERT_TRUE(config);
        // The default chart still carries the requested id, even though no record was read for it.
        EXPECT_EQ(config->visualizationId, c.id.trimmed());
        EXPECT_EQ(config->visualizationName, c.expectedName);
        EXPECT_EQ(config->config.chartType, VisualizationConfig().chartType);
        // The stored chart has "Region" here, so an empty category shows that its settings did not
        // leak into the default.
        EXPECT_TRUE(config->config.categoryField.isEmpty());
    }
}

} // namespace
} // namespace kto
