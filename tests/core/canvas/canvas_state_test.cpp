// Drag payloads, the disable state and what a task tile shows.

#include "canvas/canvas_payload.h"
#include "canvas/task_disable_state.h"
#include "canvas/task_tile_content.h"
#include "text/json.h"

#include <gtest/gtest.h>

using namespace kto;

namespace {

// An omitted name becomes the id, so tests that don't look at names can leave it out.
RaruzazizTask task(const QString &id, const QString &type, const QString &name = {}) {
    return RaruzazizTask({.id = id, .type = type, .name = name.isEmpty() ? id : name, .color = 0xFF33658A});
}

QStringList texts(const TileContent &content) {
    QStringList out;
    for (const TileTextLine &line : content.lines)
        out.append(line.text);
    return out;
}

} // namespace

// The type decides where there is one, but a ribbon entry is known by its name alone and a
// visualization by its id alone. JSON that is not an object, or an object with none of these keys,
// is no payload.
TEST(CanvasPayload, ClassifiesRibbonAndSidebarEntries) {
    struct Case {
        const char *json;
        std::optional<CanvasPayloadKind> kind;
    } cases[] = {
        {R"({"name":"Extract Data","icon":"filter_alt","color":1})", CanvasPayloadKind::taskType},
        {R"({"type":"Open Table","tableName":"Sales"})", CanvasPayloadKind::table},
        {R"({"type":"Do SCRIPT","scriptName":"Clean"})", CanvasPayloadKind::script},
        {R"({"type":"Visual Flow"})", CanvasPayloadKind::flow},
        {R"({"visualizationId":"v1"})", CanvasPayloadKind::visualization},
        {R"({"type":"Macro","macroId":"m"})", CanvasPayloadKind::macro},
        {R"(["not","a","map"])", std::nullopt},
        {R"({"icon":"x"})", std::nullopt},
    };
    for (const Case &c : cases) {
        const auto payload = classifyCanvasPayload(parseJson(c.json));
        // Presence is asserted first, so that an entry wrongly accepted or refused is reported
        // with its JSON before the kind is read.
        ASSERT_EQ(payload.has_value(), c.kind.has_value()) << c.json;
        if (payload)
            EXPECT_EQ(payload->kind, *c.kind) << c.json;
    }
    // A flow entry without id or name is still accepted as a payload, with an empty id and the
    // name "Flow".
    const auto flow = classifyCanvasPayload(parseJson(R"({"type":"Visual Flow"})"));
    EXPECT_EQ(flow->flowId, "");
    EXPECT_EQ(flow->flowName, "Flow");
}

TEST(CanvasPayload, FlowEntriesNeverEmbedTheOpenFlowAndScriptsStayOutOfAclFlows) {
    // The id is trimmed while classifying; otherwise " f1 " would not equal the open flow "f1" and
    // the flow could be placed inside itself.
    const CanvasPayload self = *classifyCanvasPayload(parseJson(R"({"type":"Visual Flow","flowId":" f1 "})"));
    EXPECT_FALSE(canvasAcceptsPayload(self, true, false, "f1"));
    EXPECT_TRUE(canvasAcceptsPayload(self, true, false, "f2"));
    EXPECT_FALSE(canvasAcceptsPayload(self, true, true, "f2")); // macro editor
    EXPECT_FALSE(canvasAcceptsPayload(self, false, false, "f2"));
    // Two empty ids don't count as the same flow, so an entry without an id is accepted even when
    // the open flow has none.
    const CanvasPayload noId = *classifyCanvasPayload(parseJson(R"({"type":"Visual Flow","flowId":""})"));
    EXPECT_TRUE(canvasAcceptsPayload(noId, true, false, ""));
    const CanvasPayload script = *classifyCanvasPayload(parseJson(R"({"type":"Do SCRIPT","scriptName":"s"})"));
    EXPECT_FALSE(canvasAcceptsPayload(script, false, false, {}));
    EXPECT_TRUE(canvasAcceptsPayload(script, true, false, {}));
}

TEST(TaskDisableState, DisabledTasksBlockEverythingDownstreamOnceWithTheFirstReason) {
    QList<RaruzazizTask> tasks{task("a", "Open Table", "Load"), task("b", "Open Table", "Other"),
                               task("c", "Join Table"), task("d", "Sort Data"), task("e", "Sort Data")};
    tasks[0].isDisabled = true;
    tasks[1].isDisabled = true;
    tasks[3].isDisabled = true; // downstream of a disabled task, disabled itself
    // a and b both feed c, then c -> d -> e. The connection from a comes first, so c names "Load"
    // and not "Other". d is disabled by the user and therefore not reported as blocked, and e
    // still names "Load", the start of the chain, rather than its nearer neighbour d.
    const QList<TaskConnection> connections{{"a", "c", 0}, {"b", "c", 0}, {"c", "d", 0}, {"d", "e", 0}};
    const TaskDisableState state = TaskDisableState::compute(tasks, connections);
    EXPECT_EQ(state.tooltipFor("a"), "This task is disabled and will not run");
    EXPECT_TRUE(state.isBlocked("c"));
    EXPECT_EQ(state.tooltipFor("c"), "Blocked because \"Load\" is disabled");
    EXPECT_TRUE(state.isUserDisabled("d"));
    EXPECT_FALSE(state.isBlocked("d"));
    EXPECT_EQ(state.tooltipFor("e"), "Blocked because \"Load\" is disabled");
    // An active task has no tooltip at all, not an empty one.
    const TaskDisableState none = TaskDisableState::compute({task("x", "Sort Data")}, {});
    EXPECT_FALSE(none.isInactive("x"));
    EXPECT_FALSE(none.tooltipFor("x").has_value());
}

TEST(TaskTileContent, StatesOfATile) {
    RaruzazizTask done = task("t", "Extract Data");
    // Completed and disabled at once: being disabled wins, so the status border goes, the badge
    // appears and the colour is mixed with grey.
    done.status = TaskStatus::completed;
    done.fieldPropagationStatus = kFieldFlowComplete;
    done.isDisabled = true;
    const TileState disabled = taskTileState(done, TaskDisableState::compute({done}, {}));
    EXPECT_FALSE(disabled.showStatusBorder);
    EXPECT_TRUE(disabled.showDisabledBadge);
    EXPECT_EQ(disabled.displayColor, mixColor(0xFF33658A, 0xFF757575, 0.62));
    EXPECT_EQ(disabled.tooltip, "This task is disabled and will not run");
    EXPECT_FALSE(disabled.showFieldPropagationBadge);

    // The state is computed again after the change, because the disable state is worked out from
    // the tasks passed to compute().
    done.isDisabled = false;
    const TileState active = taskTileState(done, TaskDisableState::compute({done}, {}));
    EXPECT_TRUE(active.showStatusBorder);
    EXPECT_EQ(active.displayColor, 0xFF33658Au);
    EXPECT_FALSE(active.tooltip.has_value());
    EXPECT_FALSE(taskTileState(done, TaskDisableState::compute({done}, {}), true).showStatusBorder); // running loop

    done.fieldPropagationStatus = kFieldFlowNeedsAttention;
    // The badge is for field flow that needs attention; the completed state above shows none.
    EXPECT_TRUE(taskTileState(done, TaskDisableState::compute({done}, {})).showFieldPropagationBadge);
    // Nothing can follow a PNG export, so its tile has an input point but no output point.
    const TileState png = taskTileState(task("p", "Export to PNG"), TaskDisableState{});
    EXPECT_FALSE(png.showOutputPoint);
    EXPECT_TRUE(png.showInputPoint);
    // Each channel is mixed by itself: halfway from 0 to 255 is 127.5, which rounds up to 0x80,
    // while the alpha stays at 0xFF.
    EXPECT_EQ(mixColor(0xFF000000, 0xFFFFFFFF, 0.5), 0xFF808080u);
}

TEST(TaskTileContent, LinesByTypeAndSettings) {
    RaruzazizTask extract = task("e", "Extract Data", "Task001");
    extract.filter = "AMOUNT > 5";
    extract.outputTableName = "Big";
    // With both options on, the task name and the output line are shown. With both off these two
    // go, while the type and the filter remain.
    EXPECT_EQ(texts(taskTileContent(extract, {true, true})),
              QStringList({"Extract Data", "Task001", "Filter: AMOUNT > 5", "Output -> Big"}));
    EXPECT_EQ(texts(taskTileContent(extract, {false, false})), QStringList({"Extract Data", "Filter: AMOUNT > 5"}));

    RaruzazizTask png = task("p", "Export to PNG", "Task002");
    // Only the last part of the path is shown, and the surrounding spaces are trimmed.
    png.inputData = R"( C:\Reports\charts\sales.png )";
    EXPECT_EQ(texts(taskTileContent(png, {true, true})), QStringList({"Export to PNG", "Task002", "sales.png"}));

    RaruzazizTask chart = task("v", "Visualization", "Task003");
    EXPECT_EQ(texts(taskTileContent(chart, {true, true})), QStringList({"Visualization", "Task003"}));
}

TEST(TaskTileContent, ConfiguredImportsUseTheSmallerLayoutWithBothLabels) {
    RaruzazizTask import = task("i", "Import Data", "Task004");
    import.inputData = "CSV|/data/sales.2024.csv|,";
    import.outputTableName = "Task004";
    // The source kind and the file name take the place of an output line, although an output name
    // is set. Only the last extension is cut, so "sales.2024.csv" reads "sales.2024".
    const TileContent configured = taskTileContent(import, {true, true});
    EXPECT_TRUE(configured.configuredImport);
    EXPECT_EQ(configured.iconSize, 20);
    EXPECT_EQ(texts(configured), QStringList({"Import Data", "Task004", "CSV", "sales.2024"}));
    EXPECT_EQ(configured.lines[0].pixelSize, 11);
    EXPECT_EQ(configured.lines[1].pixelSize, 9);
    EXPECT_TRUE(configured.lines[3].yellow);

    import.inputData = "REST_API"; // no configuration and no output name: one label only
    import.outputTableName = "";
    const TileContent partial = taskTileContent(import, {true, false});
    EXPECT_FALSE(partial.configuredImport);
    EXPECT_EQ(partial.iconSize, 24);
    EXPECT_EQ(texts(partial), QStringList({"Import Data", "Task004"}));
}

TEST(TaskTileContent, BenfordGlyphGeometry) {
    // Line widths grow with the icon: 0.06 of its size for the axis and 0.12 for the curve, so 24
    // gives 1.44 and 2.88.
    EXPECT_DOUBLE_EQ(benfordAxisWidth(24), 1.44);
    EXPECT_DOUBLE_EQ(benfordCurveWidth(24), 2.88);
    EXPECT_DOUBLE_EQ(benfordAxisWidth(18), 1.08);
    EXPECT_DOUBLE_EQ(benfordCurveWidth(18), 2.16);
    const QList<QPointF> points = benfordCurvePoints(100, 100);
    // One point for each leading digit from 1 to 9, running from x 10 to x 95; y grows downward,
    // so the tallest digit has the smallest y.
    ASSERT_EQ(points.size(), 9);
    EXPECT_DOUBLE_EQ(points.first().y(), 0.35 * 10); // digit 1 reaches the top
    EXPECT_DOUBLE_EQ(points.first().x(), 10);
    EXPECT_DOUBLE_EQ(points.last().x(), 95);
    // Benford's law gives digit 1 a share of about 0.301 and digit 9 about 0.046, a ratio near
    // 0.15. The height is measured up from the baseline at 91.5, and the tolerance leaves room for
    // a curve that does not fill the whole box.
    EXPECT_NEAR((91.5 - points.last().y()) / 100, 0.15, 0.02); // digit 9 about 15 % of the height
}
