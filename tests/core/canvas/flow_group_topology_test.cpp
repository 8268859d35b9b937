// Loop groups on the canvas: their stored form, the selection rules with their messages, the frame,
// the drop decision and the list operations.

#include "canvas/flow_group_topology.h"
#include "model/flow/flow_group_json.h"
#include "text/json.h"

#include <gtest/gtest.h>

using namespace kto;

namespace {

// Checks loop groups from storage to canvas, then the context menu that offers them. A group is a
// list of member task ids plus loop settings; the rules combine it with the task and connection
// lists, which are passed in on every call. Selections are checked first and yield either an error
// or ordered members, and the frame around the members then decides whether a dropped task gets an
// offer. The helpers build minimal tasks and groups, and a task's name is its id in upper case so
// that messages show which of the two they use.
RaruzazizTask task(const QString &id, const QString &type = "Sort Data", QPointF position = {}) {
    return RaruzazizTask({.id = id, .type = type, .name = id.toUpper(), .position = position});
}

FlowGroupConfig group(const QString &id, const QStringList &members, const QString &name = "Loop") {
    FlowGroupConfig g;
    g.id = id;
    g.name = name;
    g.memberTaskIds = members;
    return g;
}

QList<TaskConnection> links(std::initializer_list<std::pair<const char *, const char *>> pairs) {
    QList<TaskConnection> list;
    for (const auto &[from, to] : pairs)
        list.append({from, to, 0});
    return list;
}

} // namespace

TEST(FlowGroupJson, WritesTheStoredFormAndReadsItBack) {
    FlowGroupConfig distinct = group("grp_1", {"a", "b"}, "Per region");
    distinct.loopMode = MacroLoopMode::distinctRow;
    // The spaces around the name are there to be trimmed on writing.
    distinct.driverTable = " Regions ";
    const Json written = flowGroupToJson(distinct);
    // The whole text is compared, so key order counts too. Empty settings such as the source
    // column are left out, while targetVariable is written with a default that the test never set.
    EXPECT_EQ(written.dump(),
              R"({"id":"grp_1","name":"Per region","memberTaskIds":["a","b"],)"
              R"("loop":{"mode":"distinctRow","driverTable":"Regions","targetVariable":"vGroupField"}})");

    // A name of spaces only must survive the round trip unchanged; the fallback to another label
    // happens at display time.
    FlowGroupConfig every = group("grp_2", {"c"}, "  ");
    every.loopMode = MacroLoopMode::everyRow;
    every.sourceColumn = "k";
    every.clearAppendTables = {"Out"};
    const QList<FlowGroupConfig> back = flowGroupListFromJson(flowGroupListToJson({distinct, every}));
    ASSERT_EQ(back.size(), 2);
    EXPECT_EQ(back[0].driverTable, "Regions");
    EXPECT_EQ(back[0].loopMode, MacroLoopMode::distinctRow);
    EXPECT_EQ(back[1].name, "  ");
    EXPECT_EQ(back[1].sourceColumn, "k");
    EXPECT_EQ(back[1].clearAppendTables, QStringList{"Out"});
    EXPECT_EQ(back[1].loopMode, MacroLoopMode::everyRow);
    // The writer keeps what the reader would drop.
    EXPECT_EQ(flowGroupListToJson({group("  ", {})}).size(), 1u);

    // The reader also accepts another form: members in place of memberTaskIds, and the loop
    // settings at the top level instead of inside loop. Ids are trimmed, empty ones dropped and
    // the number 7 becomes text. The absent name becomes Loop.
    const Json older = Json::parse(R"({"members": [" x ", "", 7], "loopMode": "Every Record", "sourceColumn": "c"})");
    const FlowGroupConfig read = flowGroupFromJson(older);
    EXPECT_EQ(read.memberTaskIds, (QStringList{"x", "7"}));
    EXPECT_EQ(read.loopMode, MacroLoopMode::everyRow);
    EXPECT_EQ(read.sourceColumn, "c");
    EXPECT_EQ(read.name, "Loop");
}

TEST(FlowGroupTopology, SelectionMessages) {
    const QList<RaruzazizTask> tasks{task("x"), task("a"), task("b"), task("c"),
                                     task("y"), task("z"), task("p"), task("q")};
    const QList<FlowGroupConfig> groups{group("g1", {"p"}, "Existing")};
    struct Case {
        const char *what;
        QList<TaskConnection> connections;
        QStringList selected;
        QString message;
    };
    // Each row reaches one message, so the order of the checks matters. In the last row two
    // connections come in and two go out, yet the incoming count is reported, so that check runs
    // first. In the gap row, leaving out b makes b to c a second incoming connection beside x to
    // a.
    const QList<Case> cases{
        {"nothing", {}, {}, "Select at least one task."},
        {"one task", {}, {"a"}, "Select at least two tasks to create a loop."},
        {"missing", {}, {"a", "gone"}, "Selection includes a missing task."},
        {"already grouped", links({{"x", "a"}, {"a", "p"}}), {"a", "p"}, "Task \"P\" is already in loop \"Existing\"."},
        {"two going out",
         links({{"x", "a"}, {"a", "b"}, {"b", "y"}, {"b", "z"}}),
         {"a", "b"},
         "A loop may have at most one connection going out (found 2)."},
        {"gap in a chain: two coming in",
         links({{"x", "a"}, {"a", "b"}, {"b", "c"}}),
         {"a", "c"},
         "A loop must have exactly one connection coming in (found 2)."},
        {"not connected, one input each",
         links({{"x", "a"}, {"y", "b"}}),
         {"a", "b"},
         "A loop must have exactly one connection coming in (found 2)."},
        {"no input at all",
         links({{"a", "b"}}),
         {"a", "b"},
         "A loop must have exactly one connection coming in (found 0)."},
        {"disconnected inside",
         links({{"x", "a"}, {"a", "y"}, {"q", "b"}, {"b", "q"}}),
         {"a", "b"},
         "A loop must have exactly one connection coming in (found 2)."},
    };
    for (const Case &c : cases) {
        const FlowGroupTopologyResult result =
            FlowGroupTopology::validateSelection(c.connections, groups, c.selected, tasks);
        // The fallback text makes a selection that was wrongly accepted show up as a readable
        // mismatch.
        EXPECT_EQ(result.error.value_or("(valid)"), c.message) << c.what;
        // A rejected selection must carry no members, so that a caller cannot use a partial list.
        EXPECT_TRUE(result.memberIds.isEmpty()) << c.what;
    }
    // Reached only through a connected selection whose internal links miss a member: the chain message.
    const FlowGroupTopologyResult split =
        FlowGroupTopology::validateSelection(links({{"x", "a"}, {"a", "b"}, {"c", "y"}}), {}, {"a", "b", "c"}, tasks);
    // One connection comes in (x to a) and one goes out (c to y), so both counts pass. Only the
    // walk from a notices that c is not linked to a or b.
    EXPECT_EQ(split.error.value_or(""), "Selected tasks must form one connected chain inside the loop.");
}

TEST(FlowGroupTopology, MembersFollowTheWalkFromTheEntry) {
    const QList<RaruzazizTask> tasks{task("x"), task("a"), task("b"), task("c"), task("d")};
    const QList<TaskConnection> chain = links({{"x", "a"}, {"a", "b"}, {"b", "c"}, {"c", "d"}});
    // The ids are selected in reverse to show that the result follows the connections and not the
    // order of selection.
    const FlowGroupTopologyResult result = FlowGroupTopology::validateSelection(chain, {}, {"c", "b", "a"}, tasks);
    // The streamed text is evaluated only on failure, when error is known to hold a value.
    ASSERT_FALSE(result.error.has_value()) << result.error->toStdString();
    EXPECT_EQ(result.memberIds, (QStringList{"a", "b", "c"}));
    EXPECT_EQ(result.upstreamTaskId, "x");

    // Enlarging: the loop's members first, then the new one, checked as one selection.
    const FlowGroupConfig loop = group("g", {"a", "b"}, "Mine");
    EXPECT_EQ(FlowGroupTopology::validateExpandedGroup(chain, {loop}, {}, loop, tasks).error, "No tasks to add.");
    // The message names the loop that holds the task, whether it is the one being enlarged or
    // another.
    EXPECT_EQ(FlowGroupTopology::validateExpandedGroup(chain, {loop}, {"b"}, loop, tasks).error,
              "Task is already in loop \"Mine\".");
    const FlowGroupConfig other = group("h", {"d"}, "Other");
    EXPECT_EQ(FlowGroupTopology::validateExpandedGroup(chain, {loop, other}, {"d"}, loop, tasks).error,
              "Task is already in loop \"Other\".");
    // Adding c keeps the shape valid: x to a is still the only way in, and c to d becomes the only
    // way out.
    const FlowGroupTopologyResult grown =
        FlowGroupTopology::validateExpandedGroup(chain, {loop, other}, {"c"}, loop, tasks);
    EXPECT_FALSE(grown.error.has_value());
    EXPECT_EQ(grown.memberIds, (QStringList{"a", "b", "c"}));

    EXPECT_EQ(FlowGroupTopology::externalUpstreamTaskId(chain, loop), "x");
    // Two different outside tasks feed the loop here, so there is no single upstream task to
    // return.
    EXPECT_FALSE(FlowGroupTopology::externalUpstreamTaskId(links({{"x", "a"}, {"d", "b"}}), loop).has_value());
    EXPECT_FALSE(FlowGroupTopology::externalUpstreamTaskId({}, loop).has_value());

    // Joining: only neighbours of a member, and never a task already in a loop.
    EXPECT_EQ(FlowGroupTopology::eligibleGroupsToJoin(chain, {loop, other}, "c", tasks).size(), 2);
    EXPECT_TRUE(FlowGroupTopology::eligibleGroupsToJoin(chain, {loop, other}, "d", tasks).isEmpty());
    EXPECT_TRUE(FlowGroupTopology::eligibleGroupsToJoin({}, {loop}, "c", tasks).isEmpty());
}

TEST(FlowGroupTopology, PruningLabelsSubtitlesAndAppendTargets) {
    const QList<FlowGroupConfig> groups{group("g1", {"a", "b"}), group("g2", {"c"}), group("g3", {"d"})};
    // g2 loses its only member and disappears, while the order of the remaining groups is kept.
    const QList<FlowGroupConfig> pruned = flow_groups::pruneAgainstTasks(groups, {"a", "d"});
    ASSERT_EQ(pruned.size(), 2);
    EXPECT_EQ(pruned[0].memberTaskIds, QStringList{"a"}); // one member left keeps the loop
    EXPECT_EQ(pruned[1].id, "g3");
    EXPECT_EQ(flow_groups::ungroup(groups, "g2").size(), 2);

    FlowGroupConfig blank = group("grp_9", {"a"}, "  ");
    // A name of spaces only counts as empty, so the id is shown instead.
    EXPECT_EQ(flow_groups::loopLabel(blank), "grp_9");
    EXPECT_EQ(flow_groups::subtitle(blank), "No loop");
    blank.loopMode = MacroLoopMode::everyRow;
    EXPECT_EQ(flow_groups::subtitle(blank), "Every record");
    blank.sourceColumn = " Region ";
    // The source column is trimmed, and it appears only once the group has a loop mode.
    EXPECT_EQ(flow_groups::subtitle(blank), "Every record \u2022 Region");
    blank.loopMode = MacroLoopMode::distinctRow;
    EXPECT_EQ(flow_groups::subtitle(blank), "Distinct \u2022 Region");

    RaruzazizTask appending = task("e", "Extract Data");
    appending.filter = "x > 1 EXTRACT_APPEND";
    appending.outputTableName = " Archive ";
    // The copy keeps the name E and the same table, and only its id differs.
    RaruzazizTask again = appending;
    again.id = "f";
    RaruzazizTask marked = task("g", "Extract Data");
    marked.filter = "EXTRACT_APPENDED"; // not the whole word
    const QList<RaruzazizTask> tasks{appending, again, marked};
    // Both e and f append to Archive, but the table is listed once, under the name of the first
    // task. The table name is trimmed as well.
    EXPECT_EQ(flow_groups::appendClearTargetsForMembers({"e", "f", "g"}, tasks),
              (QList<FlowGroupAppendClearTarget>{{"E", "Archive"}}));
    FlowGroupConfig looping = group("g", {"e"});
    looping.loopMode = MacroLoopMode::everyRow;
    looping.clearAppendTables = {"Gone", "Archive"};
    // Gone is dropped because no member appends to it, and Archive stays because e and f do.
    EXPECT_EQ(flow_groups::clearTablesAfterMemberChange(looping, {"e", "f"}, tasks), QStringList{"Archive"});
    looping.loopMode = MacroLoopMode::none;
    // Without a loop mode the stored list is returned untouched, including the table no member
    // writes.
    EXPECT_EQ(flow_groups::clearTablesAfterMemberChange(looping, {"e"}, tasks), (QStringList{"Gone", "Archive"}));
}

TEST(FlowGroupLayout, FrameDropOfferAndSlideOut) {
    const QList<RaruzazizTask> tasks{task("a", "Sort Data", {100, 100}), task("b", "Sort Data", {100, 300}),
                                     task("x", "Sort Data", {600, 600})};
    const FlowGroupConfig column = group("g", {"a", "b", "gone"});
    const std::optional<QRectF> frame = FlowGroupLayout::boundsFor(column, tasks);
    ASSERT_TRUE(frame.has_value());
    // The boxes of a and b together span (100, 80) to (256, 440). The frame adds 5 px on the left,
    // right and bottom and 14 px on top. The id without a task is ignored.
    EXPECT_EQ(*frame, QRectF(QPointF(95, 66), QPointF(261, 445))); // 166 wide for one column
    EXPECT_FALSE(FlowGroupLayout::boundsFor(group("e", {"gone"}), tasks).has_value());

    const QList<TaskConnection> connections = links({{"a", "b"}, {"b", "x"}});
    RaruzazizTask dropped = tasks[2];
    dropped.position = {110, 200}; // centre (188, 260) inside the frame
    const std::optional<FlowGroupDropOffer> offer =
        FlowGroupCanvasDrop::evaluateDrop(connections, {column}, dropped, tasks);
    ASSERT_TRUE(offer.has_value());
    EXPECT_TRUE(offer->canJoin);
    // The offer is still made without a connection to a member; only canJoin turns false.
    EXPECT_FALSE(FlowGroupCanvasDrop::evaluateDrop({}, {column}, dropped, tasks)->canJoin); // not a neighbour
    dropped.position = {20, 200}; // box overlaps the left edge, centre (98, 260) inside
    EXPECT_TRUE(FlowGroupCanvasDrop::evaluateDrop(connections, {column}, dropped, tasks).has_value());
    // The box spans x from -60 to 96 and the frame starts at 95, so they do overlap, but the
    // centre is at x = 18.
    dropped.position = {-60, 200}; // overlaps by a few pixels, centre outside: no offer
    EXPECT_FALSE(FlowGroupCanvasDrop::evaluateDrop(connections, {column}, dropped, tasks).has_value());
    // This task's centre is inside the frame, so membership alone rules out the offer.
    EXPECT_FALSE(FlowGroupCanvasDrop::evaluateDrop(connections, {column}, tasks[0], tasks).has_value()); // a member

    // The smaller of two frames holding the centre wins; equal sizes keep the earlier group.
    const QList<RaruzazizTask> nested{task("a", "Sort Data", {100, 100}), task("b", "Sort Data", {100, 300}),
                                      task("c", "Sort Data", {100, 200})};
    // The centre (178, 260) lies in both frames. The one around c runs only from y = 166 to 345,
    // the other from 66 to 445.
    dropped.position = {100, 200};
    EXPECT_EQ(FlowGroupCanvasDrop::evaluateDrop({}, {group("big", {"a", "b"}), group("small", {"c"})}, dropped, nested)
                  ->group.id,
              "small");
    EXPECT_EQ(FlowGroupCanvasDrop::evaluateDrop({}, {group("first", {"c"}), group("second", {"c"})}, dropped, nested)
                  ->group.id,
              "first");

    // Slide-out: the shortest of the four moves, 24 px clear of the frame; a box outside stays. A move off
    // the canvas's top or left edge is never taken: the tile would be out of reach.
    struct Slide {
        QRectF frame;
        QPointF from;
        QPointF to;
    };
    const QRectF atTop(0, 0, 1000, 400);
    const QRectF lower(300, 300, 1000, 400);
    // A box is 156 wide and reaches from 20 above its stored y to 140 below it. From (330, 400),
    // left gives 300 - 24 - 156 = 120, a move of 210, shorter than 264 up or 344 down. From (30,
    // 100) in the frame at the top, left and up would end at -180 and -164, so down to 400 + 24 +
    // 20 = 444 is taken.
    for (const Slide &s : {Slide{lower, {330, 400}, {120, 400}}, Slide{lower, {1120, 400}, {1324, 400}},
                           Slide{lower, {400, 340}, {400, 136}}, Slide{lower, {400, 600}, {400, 744}},
                           Slide{lower, {2000, 2000}, {2000, 2000}}, Slide{atTop, {400, 40}, {400, 444}},
                           Slide{atTop, {30, 100}, {30, 444}}})
        EXPECT_EQ(FlowGroupCanvasDrop::slideOutStoredPosition(s.frame, s.from), s.to)
            << s.from.x() << "," << s.from.y();
}

#include "canvas/task_context_menu_model.h"

namespace {

// Flattens the entries to their values, marking disabled ones, so that one list comparison covers
// presence, order and state.
QStringList values(const QList<TaskMenuEntry> &entries) {
    QStringList out;
    for (const TaskMenuEntry &entry : entries)
        out.append(entry.value + (entry.enabled ? "" : "(off)"));
    return out;
}

} // namespace

TEST(TaskContextMenuModel, EntriesByModeTypeStatusAndLoop) {
    RaruzazizTask extract = task("e", "Extract Data");
    TaskMenuConditions acl; // the ACL mode or the macro editor: no run from here, no loop entries
    EXPECT_EQ(values(taskContextMenuEntries(extract, acl)),
              (QStringList{"edit", "view_data(off)", "preview_live_data", "properties", "toggle_disabled", "duplicate",
                           "delete"}));
    TaskMenuConditions canvas;
    canvas.quindleCanvas = true;
    canvas.canCreateLoop = true;
    canvas.eligibleGroups = {group("g1", {"a"}), group("g2", {"b"})};
    // Each eligible group gets its own entry with the group's id after the colon, and delete stays
    // last.
    EXPECT_EQ(
        values(taskContextMenuEntries(extract, canvas)),
        (QStringList{"run_from_here(off)", "edit", "view_data(off)", "preview_live_data", "properties",
                     "toggle_disabled", "duplicate", "create_group", "add_to_group:g1", "add_to_group:g2", "delete"}));
    // The copy still allows creating a loop and still has eligible groups, so being in a loop is
    // the only difference that can remove create_group.
    TaskMenuConditions member = canvas;
    member.inLoopGroup = true;
    const QList<TaskMenuEntry> inLoop = taskContextMenuEntries(extract, member);
    EXPECT_TRUE(values(inLoop).contains("group_settings"));
    EXPECT_TRUE(values(inLoop).contains("ungroup"));
    EXPECT_FALSE(values(inLoop).contains("create_group"));

    // View Data: an Open Table always, others once completed, an Import Data once configured.
    EXPECT_TRUE(canViewTaskData(task("o", "Open Table")));
    // The same task had view_data off above; completing it is the only change needed.
    extract.status = TaskStatus::completed;
    EXPECT_TRUE(canViewTaskData(extract));
    RaruzazizTask import = task("i", "Import Data");
    import.inputData = "PRINT_REPORT";
    import.printReportJson = "  ";
    EXPECT_FALSE(canViewTaskData(import));
    // Index 1 is view_data, since this mode has no run entry in front of edit.
    EXPECT_EQ(taskContextMenuEntries(import, acl).at(1).disabledTooltip, "Configure import settings first");
    import.printReportJson = "{}";
    EXPECT_TRUE(canViewTaskData(import));

    RaruzazizTask benford = task("b", "Benford Analysis");
    EXPECT_TRUE(values(taskContextMenuEntries(benford, acl)).contains("view_results(off)"));
    RaruzazizTask doFlow = task("d", "Do Flow");
    EXPECT_TRUE(values(taskContextMenuEntries(doFlow, acl)).contains("quick_view(off)"));
    EXPECT_FALSE(values(taskContextMenuEntries(task("m", "Macro"), acl)).contains("quick_view(off)"));
    doFlow.isDisabled = true;
    // The toggle is at index 5 here, one later than for Extract Data, because quick_view comes in
    // addition.
    EXPECT_EQ(taskContextMenuEntries(doFlow, acl).at(5).label, "Enable task");
    TaskMenuConditions single = canvas;
    single.canCreateLoop = false;
    const QList<TaskMenuEntry> entries = taskContextMenuEntries(extract, single);
    const auto create =
        std::find_if(entries.begin(), entries.end(), [](const TaskMenuEntry &e) { return e.value == "create_group"; });
    // Stops the test before the iterator is dereferenced below. The entry must stay in the menu,
    // disabled and with a hint, when the selection cannot form a loop.
    ASSERT_NE(create, entries.end());
    EXPECT_FALSE(create->enabled);
    EXPECT_FALSE(create->strikeWhenDisabled);
    EXPECT_EQ(create->disabledTooltip, "Select 2+ connected tasks (one in; out optional)");
}
