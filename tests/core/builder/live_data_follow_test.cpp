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

} // namespace
