/*
 * Builds small flows in memory and asks which task or table a live data preview should show. The
 * first test follows connections upstream from a deleted preview, the second works out a task's
 * output table from its own settings, and the third picks the table behind a visualization. An
 * empty optional means there is nothing to show.
 */
#include "builder/live_data_follow.h"

#include "builder/builder_flow.h"
#include "core/model/task_fixtures.h"

#include <gtest/gtest.h>

using namespace kto;
using kto::test::makeTask;

namespace {

TEST(LiveDataFollow, ADeletedPreviewFallsBackToTheNearestSurvivingUpstreamTask) {
    // a -> b -> c (previewed); x (export) -> c; deleting b and c falls back past b to a, passing over x.
    BuilderFlow flow;
    for (const auto &[id, type] :
         {std::pair{"a", "Open Table"}, {"x", "Export Data"}, {"b", "Sort Data"}, {"c", "Sort Data"}})
        flow.tasks.append(makeTask(id, type));
    flow.connect("a", "b");
    flow.connect("x", "c");
    flow.connect("b", "c");
    // The last argument lists the deleted ids. With c and b gone the walk passes both and ends at
    // a; with only c gone it stops at b. Once a is gone too the answer is empty, although x
    // survives as an input of c.
    EXPECT_EQ(liveDataUpstreamFallbackForDeletedPreview(flow, "c", {"c", "b"}), "a");
    EXPECT_EQ(liveDataUpstreamFallbackForDeletedPreview(flow, "c", {"c"}), "b");
    EXPECT_EQ(liveDataUpstreamFallbackForDeletedPreview(flow, "c", {"c", "b", "a"}), std::nullopt);
    EXPECT_EQ(liveDataUpstreamFallbackForDeletedPreview(flow, "nope", {}), std::nullopt);
    EXPECT_EQ(lastLiveDataFollowCandidate(flow), "c");
    flow.tasks.append(makeTask("e", "Export to Excel"));
    EXPECT_EQ(lastLiveDataFollowCandidate(flow), "c") << "a file export is never followed";
    EXPECT_TRUE(taskIsLiveDataFollowLeaf(flow, "c"));
    EXPECT_FALSE(taskIsLiveDataFollowLeaf(flow, "a"));
}

TEST(LiveDataFollow, TheOutputTableOfATaskComesFromItsOwnNameOrItsType) {
    struct Case {
        const char *type, *name, *output, *input, *exportFile;
        std::optional<QString> table;
    };
    // A set output name wins, trimmed. A blank one falls back by type: Sort Data to the task name,
    // Open Table to its input, exports to the file name without its last extension ("out/v1.2.csv"
    // keeps "out/v1.2").
    const Case cases[] = {
        {"Sort Data", "Task002", "  sorted ", "", "", "sorted"},
        {"Sort Data", "Task002", "", "", "", "Task002"},
        {"Open Table", "T", "", " orders ", "", "orders"},
        {"Define Field", "T", "", "  ", "", std::nullopt},
        {"Export to Delimited", "X", "", "", " out/v1.2.csv ", "out/v1.2"},
        {"Export Data", "X", "", "", "plain", "plain"},
        {"Export Data", "X", "", "", "", "X"},
        {"Visualization", "V", "", "", "", std::nullopt},
    };
    for (const Case &c : cases) {
        RaruzazizTask task = makeTask("1", c.type, {}, c.input);
        task.name = c.name;
        task.outputTableName = c.output;
        task.exportFilename = c.exportFile;
        EXPECT_EQ(detectOutputTableName(task), c.table) << c.type << " " << c.name;
    }
}

TEST(LiveDataFollow, AVisualizationPreviewsItsInputOrElseItsStoredSource) {
    BuilderFlow flow;
    flow.tasks.append(makeTask("a", "Open Table", {}, "orders"));
    flow.tasks.append(makeTask("v", "Visualization", {}, R"({"config":{"sourceTable":" stored "}})"));
    flow.tasks.append(makeTask("w", "Visualization"));
    EXPECT_EQ(resolveVisualizationLiveSourceTable(flow, AppMode::Quindle, *flow.task("v")), "stored");
    EXPECT_EQ(resolveVisualizationLiveSourceTable(flow, AppMode::Quindle, *flow.task("w")), std::nullopt);
    // Once an input is connected, its table goes before the stored source.
    flow.connect("a", "v");
    EXPECT_EQ(resolveVisualizationLiveSourceTable(flow, AppMode::Quindle, *flow.task("v")), "orders");
}

} // namespace
