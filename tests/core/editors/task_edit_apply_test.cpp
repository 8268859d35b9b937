// What an editor's Save does to the task and the flow, per task type: the stored values, the input
// order of multi-input tasks together with their field lists and connections, and the status that
// every save recomputes.

#include "builder/builder_flow.h"
#include "canvas/connection_rules.h"
#include "editors/task_edit_apply.h"
#include "model/codecs/find_replace_config.h"
#include "model/task/task_type_info.h"
#include "propagation/field_propagation_manager.h"

#include <gtest/gtest.h>

#include <utility>

using namespace kto;

namespace {

// Positions count 1, 2, 3 by place in the list and are not real offsets. That lets a test tell
// from a field's position which list entry it came from.
FieldList fields(std::initializer_list<const char *> names) {
    FieldList list;
    int position = 1;
    for (const char *name : names)
        list.append(AclField(name, "Character", position++, 20));
    return list;
}

QStringList names(const FieldList &list) {
    QStringList out;
    for (const AclField &field : list)
        out.append(field.name());
    return out;
}

// Holds a whole flow, because a save can change connections and neighbouring tasks besides the
// edited one. The helpers take ids and look the task up anew.
class TaskEditApplyTest : public ::testing::Test {
protected:
    BuilderFlow flow;

    // Appending may move the list's elements, so a reference from task() must not be kept across
    // this call.
    QString add(const QString &id, const QString &type, const QString &name, const FieldList &output = {}) {
        RaruzazizTask task({.id = id, .type = type, .name = name});
        task.setOutputFields(output);
        flow.tasks.append(task);
        return id;
    }
    // Connects and then passes the fields on, so inputFieldLists is filled before a save is tried.
    // A failed assertion here ends this helper but not the calling test.
    void connect(const QString &from, const QString &to) {
        ASSERT_EQ(flow.connect(from, to), BuilderFlow::ConnectRefusal::none);
        FieldPropagationManager::handleConnectionReconnection(*flow.task(from), *flow.task(to), flow.tasks,
                                                              flow.connections);
    }
    RaruzazizTask &task(const QString &id) { return *flow.task(id); }
    // Finds the registry entry by the task's type, with the generic entry for a type that has
    // none. An unknown id also gets the generic entry, so that applyTaskEditResult itself has to
    // report the failure.
    bool apply(const QString &id, const TaskEditResult &result, std::function<void(RaruzazizTask &)> loader = {}) {
        // The context works on the flow's own lists, which the tests read afterwards.
        TaskApplyContext context{flow.tasks, flow.connections, false, std::move(loader)};
        const RaruzazizTask *target = flow.task(id);
        const TaskEditorEntry *entry = target ? TaskEditorRegistry::find(target->type) : nullptr;
        return applyTaskEditResult(entry ? *entry : TaskEditorRegistry::generic(), id, result, context);
    }
    // Reads the order from the connection list. The task keeps its own inputConnections, and the
    // two must agree after a reorder.
    QStringList incomingOrder(const QString &id) const {
        QStringList order;
        for (const TaskConnection &c : flow.connections)
            if (c.targetTaskId == id)
                order.append(c.sourceTaskId);
        return order;
    }
};

TEST_F(TaskEditApplyTest, EverySaveRecomputesTheTasksStatus) {
    add("src", "Open Table", "Sales", fields({"A", "B"}));
    // Walks the registry itself, so a task type added there is checked without a change here.
    for (const TaskEditorEntry &entry : TaskEditorRegistry::entries()) {
        // The list just grows in this loop, so its size gives an unused id, beginning with t_1
        // after the source.
        const QString id = "t_" + QString::number(flow.tasks.size());
        add(id, entry.typeName, "Edited");
        // Types that may not follow an Open Table (Export to PNG) are saved unconnected.
        if (TaskTypeInfo::getStyle(TaskTypeInfo::getTaskTypeFromString(entry.typeName)).acceptsInput &&
            connectionTypesAllowed("Open Table", entry.typeName))
            connect("src", id);
        // Neither of the two accepted values, so a save that forgets to recompute the status fails
        // the check below.
        task(id).fieldPropagationStatus = "stale";
        TaskEditResult result;
        result.title = "Edited";
        result.configuration = entry.typeName == "Open Table" ? "Sales" : "";
        result.fields = fields({"A"});
        ASSERT_TRUE(apply(id, result)) << entry.typeName.toStdString();
        const QString status = task(id).fieldPropagationStatus;
        EXPECT_TRUE(status == kFieldFlowComplete || status == kFieldFlowNeedsAttention)
            << entry.typeName.toStdString() << ": " << status.toStdString();
    }
    EXPECT_FALSE(apply("no such task", {}));
}

TEST_F(TaskEditApplyTest, WhatEachTypeStores) {
    struct Case {
        const char *type;
        TaskEditResult result;
        const char *name, *inputData, *filter, *outputTable;
    };
    // An absent filter or output name means the editor did not supply one, which differs from an
    // empty one. Extract Data with an empty filter clears the old filter, while Sort Data without
    // a filter keeps it.
    const auto result = [](const char *title, const char *config, std::optional<QString> filter = {},
                           std::optional<QString> output = {}) {
        TaskEditResult r;
        r.title = title;
        r.configuration = config;
        r.filter = std::move(filter);
        r.outputTableName = std::move(output);
        return r;
    };
    // The types differ in what they take over. Count stores the filter and ignores the
    // configuration; Cross Tab takes just the title; Benford Analysis and Export to PNG keep their
    // old name. An empty output table name falls back to the task's name after the save: "Old" for
    // Benford Analysis, whose title is not stored, but "Cleaned" for Cleanse Fields, whose title
    // is.
    const Case cases[] = {
        {"Sort Data", result("Sorted", "A|ASC"), "Sorted", "A|ASC", "old filter", "old out"},
        {"Total", result("Totals", "A", QString("A > 1")), "Totals", "A", "A > 1", "old out"},
        {"Count", result("Counted", "ignored", QString("B = 2")), "Counted", "old input", "B = 2", "old out"},
        {"Benford Analysis", result("not stored", "A|2", {}, QString()), "Old", "A|2", "", "Old"},
        {"Benford Analysis", result("not stored", "A|1", {}, QString("benford_out")), "Old", "A|1", "", "benford_out"},
        {"Cleanse Fields", result("Cleaned", "cfg", {}, QString()), "Cleaned", "cfg", "old filter", "Cleaned"},
        {"Export to PNG", result("not stored", "png cfg"), "Old", "png cfg", "old filter", "old out"},
        {"Extract Data", result("Big ones", "A,B", QString("B > 9"), QString()), "Big ones", "A,B", "B > 9",
         "Big ones"},
        {"Extract Data", result("Big ones", "", QString(""), QString("big")), "Big ones", "", "", "big"},
        {"Cross Tab", result("Renamed", "dropped", QString("dropped")), "Renamed", "old input", "old filter",
         "old out"},
    };
    int n = 0;
    for (const Case &c : cases) {
        const QString id = "t" + QString::number(n++);
        add(id, c.type, "Old");
        // The old values are set first so that a value left alone can be told from one that was
        // stored as empty.
        task(id).inputData = "old input";
        task(id).filter = "old filter";
        task(id).outputTableName = "old out";
        ASSERT_TRUE(apply(id, c.result));
        EXPECT_EQ(task(id).name, c.name) << c.type;
        EXPECT_EQ(task(id).inputData, c.inputData) << c.type;
        EXPECT_EQ(task(id).filter, c.filter) << c.type;
        EXPECT_EQ(task(id).outputTableName, c.outputTable) << c.type;
        EXPECT_EQ(task(id).type, c.type);
    }
}

// A join treats its first and second input differently, so a save has to bring the inputs into the
// order the configuration names.
TEST_F(TaskEditApplyTest, JoinPutsItsInputsFieldListsAndConnectionsInTheConfiguredOrder) {
    add("a", "Open Table", "A", fields({"a1"}));
    add("b", "Open Table", "B", fields({"b1", "b2"}));
    add("j", "Join Table", "Join");
    // Connected as b, then a, the reverse of what the configuration asks for, so there is
    // something to reorder.
    connect("b", "j");
    connect("a", "j");
    ASSERT_EQ(task("j").inputConnections, (QStringList{"b", "a"}));
    ASSERT_EQ(names(task("j").inputFieldLists.value(0)), (QStringList{"b1", "b2"}));
    // The fourth and fifth parts are the ids of the left and right input, here a and b.
    TaskEditResult result{.title = "Join", .configuration = "a1|b1|INNER|a|b|a1|b1,b2"};
    ASSERT_TRUE(apply("j", result));
    EXPECT_EQ(task("j").inputConnections, (QStringList{"a", "b"}));
    // Entry n of inputFieldLists belongs to entry n of inputConnections. If just one of them
    // moved, the join would offer a1 as a field of b.
    EXPECT_EQ(names(task("j").inputFieldLists.value(0)), QStringList{"a1"});
    EXPECT_EQ(names(task("j").inputFieldLists.value(1)), (QStringList{"b1", "b2"}));
    EXPECT_EQ(incomingOrder("j"), (QStringList{"a", "b"}));

    // Already in order, or naming a task that is not an input: nothing moves.
    const QList<TaskConnection> before = flow.connections;
    ASSERT_TRUE(apply("j", result));
    add("c", "Open Table", "C", fields({"c1"}));
    // Task c exists but is not connected to the join. The save still succeeds and stores its text;
    // it is the reorder that is skipped. The same goes for the text with too few parts below.
    ASSERT_TRUE(apply("j", {.title = "Join", .configuration = "c1|a1|INNER|c|a|c1|a1"}));
    ASSERT_TRUE(apply("j", {.title = "Join", .configuration = "too|few|parts"}));
    EXPECT_EQ(task("j").inputConnections, (QStringList{"a", "b"}));
    EXPECT_EQ(flow.connections, before);
}

// Here the order comes from the encoded find and replace ids. The inputs are connected as r, then
// f, and the save puts the find input first.
TEST_F(TaskEditApplyTest, FindAndReplaceOrdersItsInputsByItsPorts) {
    add("f", "Open Table", "Find", fields({"f1"}));
    add("r", "Open Table", "Repl", fields({"r1"}));
    add("x", "Find and Replace", "FR");
    connect("r", "x");
    connect("f", "x");
    const QString config = FindReplaceConfig("f", "r", "f1", "r1", FindReplaceFindMode::entire, false, false,
                                             FindReplaceReplaceMode::replaceText, "r1", false, {})
                               .encode();
    ASSERT_TRUE(apply("x", {.title = "FR", .configuration = config}));
    EXPECT_EQ(task("x").inputConnections, (QStringList{"f", "r"}));
    EXPECT_EQ(incomingOrder("x"), (QStringList{"f", "r"}));
    EXPECT_EQ(names(task("x").inputFieldLists.value(0)), QStringList{"f1"});
}

TEST_F(TaskEditApplyTest, AppendOrdersItsInputsWithTheirFieldListsAndUnitesTheirFields) {
    add("a", "Open Table", "A", fields({"id", "a_only"}));
    add("b", "Open Table", "B", fields({"id", "b_only", "SOURCETABLE"}));
    add("p", "Append", "Both");
    connect("a", "p");
    connect("b", "p");
    // A copy taken before the save, since the save swaps the task's own lists.
    const QList<FieldList> lists = task("p").inputFieldLists;
    ASSERT_EQ(lists.size(), 2);
    // The input ids stand before the pipe in the wanted order, and the flag that asks for a source
    // table column stands after it.
    ASSERT_TRUE(apply("p", {.title = "Both", .configuration = "b,a|SOURCETABLE"}));
    EXPECT_EQ(task("p").inputConnections, (QStringList{"b", "a"}));
    EXPECT_EQ(task("p").inputFieldLists, (QList<FieldList>{lists.at(1), lists.at(0)}));
    EXPECT_EQ(incomingOrder("p"), (QStringList{"b", "a"}));
    // The first input's field of a name wins; its own SOURCETABLE stands for the flag's.
    EXPECT_EQ(names(task("p").outputFieldList), (QStringList{"id", "b_only", "SOURCETABLE", "a_only"}));

    ASSERT_TRUE(apply("p", {.title = "Both", .configuration = "a,b,ghost|SOURCETABLE"}));
    EXPECT_EQ(task("p").inputConnections, (QStringList{"a", "b"})); // an unknown id adds no input
    // With a in front its fields lead: id and a_only, then what b adds. The second id is skipped
    // because the name is already there.
    EXPECT_EQ(names(task("p").outputFieldList), (QStringList{"id", "a_only", "b_only", "SOURCETABLE"}));
    const AclField sourceTable = task("p").outputFieldList.last();
    EXPECT_EQ(sourceTable.startPosition(), 1 + 2); // B's own field, not the flag's (position 0)

    // Without a field of that name in either input, the flag adds its own: Character, position 0,
    // length 50, at the end of the list.
    task("b").setOutputFields(fields({"id", "b_only"}));
    ASSERT_TRUE(apply("p", {.title = "Both", .configuration = "a,b|SOURCETABLE"}));
    EXPECT_EQ(task("p").outputFieldList.last(), AclField("SOURCETABLE", "Character", 0, 50));
}

// Four saves in a row on one task, each starting from what the one before left, so their order
// matters.
TEST_F(TaskEditApplyTest, OpenTableKeepsOrReloadsItsFields) {
    add("o", "Open Table", "Sales", fields({"A"}));
    task("o").inputData = "Sales";
    int loads = 0;
    // Stands in for reading the table. It supplies fields for Other and leaves the task untouched
    // for other names, so a list that changes without it was changed by the save itself.
    const auto loader = [&loads](RaruzazizTask &t) {
        ++loads;
        if (t.inputData == "Other")
            t.setOutputFields(fields({"X", "Y"}));
    };
    // The same table without fields: the fields stay and the load runs again.
    ASSERT_TRUE(apply("o", {.title = "Sales", .configuration = "Sales"}, loader));
    EXPECT_EQ(names(task("o").outputFieldList), QStringList{"A"});
    EXPECT_EQ(loads, 1);
    // Another table: the old fields go first.
    ASSERT_TRUE(apply("o", {.title = "Other one", .configuration = "Nowhere"}, loader));
    // The loader gives nothing for Nowhere, so the empty list shows that the fields of Sales were
    // cleared before it ran.
    EXPECT_TRUE(task("o").outputFieldList.isEmpty());
    EXPECT_EQ(task("o").outputTableName, "Nowhere");
    ASSERT_TRUE(apply("o", {.title = "Other one", .configuration = "Other"}, loader));
    EXPECT_EQ(names(task("o").outputFieldList), (QStringList{"X", "Y"}));
    // Fields from the editor are stored as they are, without a load.
    ASSERT_TRUE(apply("o", {.title = "T", .configuration = "Given", .fields = fields({"G"})}, loader));
    EXPECT_EQ(names(task("o").outputFieldList), QStringList{"G"});
    // Three loads for four saves: the last one brought its own fields and did not call the loader.
    EXPECT_EQ(loads, 3);
    EXPECT_EQ(task("o").name, "T");
}

// The output table name comes from the name chosen in the editor, else from the file name, else
// from the task's name.
TEST_F(TaskEditApplyTest, ImportDataOutputTableNames) {
    add("i", "Import Data", "My Import #1");
    // Sends the task's current name as title, so the name part of the save changes nothing.
    const auto save = [&](const QString &config, std::optional<QString> csvName = {}) {
        TaskEditResult result{.title = task("i").name, .configuration = config};
        result.import.csvOutputTableName = std::move(csvName);
        return apply("i", result);
    };
    ASSERT_TRUE(save("CSV|C:/data/Sales 2024.csv|,"));
    // The folder and the extension go, while the blank in the file name stays.
    EXPECT_EQ(task("i").outputTableName, "Sales 2024");
    task("i").outputTableName = "kept";
    ASSERT_TRUE(save("CSV|C:/data/Sales 2024.csv|,")); // unchanged text: the name stays
    EXPECT_EQ(task("i").outputTableName, "kept");
    // Without a path the name is made from the task's. The blank and the # in "My Import #1"
    // become an underscore each, which gives two in a row.
    for (const char *config : {"CSV|", "PARQUET|"}) {
        ASSERT_TRUE(save(config));
        EXPECT_EQ(task("i").outputTableName, "My_Import__1") << config;
    }
    // Backslashes separate folders too, and just the last extension is removed, so "orders.v2"
    // keeps its dot.
    ASSERT_TRUE(save("PARQUET|D:\\lake\\orders.v2.parquet"));
    EXPECT_EQ(task("i").outputTableName, "orders.v2");
    // A chosen name is trimmed and wins over x, the name the path would give.
    ASSERT_TRUE(save("CSV|/tmp/x.csv|;", QString("  chosen  ")));
    EXPECT_EQ(task("i").outputTableName, "chosen");
}

// A task holds the configuration of one import kind at a time. Starting with a print report
// present, the test goes through Excel and REST and back to a file, and checks that the one before
// is removed.
TEST_F(TaskEditApplyTest, ImportDataWizardKindsReplaceTheOtherConfigurations) {
    add("i", "Import Data", "Imp", fields({"old"}));
    task("i").inputData = "CSV|/tmp/a.csv|,";
    task("i").printReportJson = "{\"p\":1}";
    task("i").outputTableName = "before";
    // No fields are given here, and the old list is emptied: a wizard's field list is taken as
    // complete.
    TaskEditResult excel{.title = "Imp", .configuration = "EXCEL"};
    excel.import.excelImportJson = "{\"tableName\":\"\"}";
    excel.import.excelOutputTableName = "";
    ASSERT_TRUE(apply("i", excel));
    EXPECT_EQ(task("i").inputData, "EXCEL");
    EXPECT_EQ(task("i").excelImportJson, excel.import.excelImportJson);
    EXPECT_FALSE(task("i").printReportJson);
    EXPECT_EQ(task("i").outputTableName, "before");   // an empty name keeps the old one
    EXPECT_TRUE(task("i").outputFieldList.isEmpty()); // replaced even by an empty list

    TaskEditResult rest{.title = "Imp", .configuration = "REST_API", .fields = fields({"id"})};
    rest.import.restApiImportJson = "{}";
    rest.import.restApiOutputTableName = "api_rows";
    ASSERT_TRUE(apply("i", rest));
    EXPECT_EQ(task("i").inputData, "REST_API");
    // The Excel text must go when REST takes over, or the task would carry two import
    // descriptions.
    EXPECT_FALSE(task("i").excelImportJson);
    EXPECT_EQ(task("i").outputTableName, "api_rows");
    EXPECT_EQ(names(task("i").outputFieldList), QStringList{"id"});

    // Back to a file: the wizard configurations go.
    ASSERT_TRUE(apply("i", {.title = "Imp", .configuration = "CSV|/tmp/b.csv|,", .fields = fields({"c"})}));
    EXPECT_FALSE(task("i").restApiImportJson);
    // The file name decides again: api_rows gives way to b from the new path.
    EXPECT_EQ(task("i").outputTableName, "b");
    EXPECT_EQ(names(task("i").outputFieldList), QStringList{"c"});
}

// The reader's result inside an open editor: the configuration, the table name and one Character field per
// column; the title stays, a blank name keeps the table, and the field list is refilled each time.
TEST_F(TaskEditApplyTest, PrintReportFromTheOpenEditorStoresItsColumnsAsCharacterFields) {
    add("i", "Import Data", "Imp");
    add("down", "Sort Data", "Sorted");
    // A following task, to show that the new columns reach it without a further call from the
    // test.
    connect("i", "down");
    task("i").excelImportJson = "{}";
    task("i").outputTableName = "before";
    TaskApplyContext context{flow.tasks, flow.connections};
    ASSERT_TRUE(applyPrintReportFromImportEditor("i", "  ", {"Item", "Amount", "Due"}, "{\"r\":1}", context));
    EXPECT_EQ(task("i").name, "Imp");
    EXPECT_EQ(task("i").inputData, "PRINT_REPORT");
    EXPECT_EQ(task("i").printReportJson, "{\"r\":1}");
    EXPECT_FALSE(task("i").excelImportJson);
    EXPECT_EQ(task("i").outputTableName, "before");
    // The positions are the column numbers 1, 2 and 3 and not offsets; the length is 50 for all
    // three.
    EXPECT_EQ(task("i").outputFieldList,
              (FieldList{AclField("Item", "Character", 1, 50), AclField("Amount", "Character", 2, 50),
                         AclField("Due", "Character", 3, 50)}));
    EXPECT_EQ(names(task("down").inputFieldLists.value(0)), (QStringList{"Item", "Amount", "Due"})); // propagated

    // Puts in a foreign field, so that the next call can show it replaces the list and does not
    // add to it.
    task("i").setOutputFields(fields({"old"}));
    ASSERT_TRUE(applyPrintReportFromImportEditor("i", " stock ", {"Only"}, "{}", context));
    EXPECT_EQ(task("i").outputTableName, "stock");
    EXPECT_EQ(names(task("i").outputFieldList), QStringList{"Only"});
    EXPECT_FALSE(applyPrintReportFromImportEditor("gone", "x", {"A"}, "{}", context));
}

// With nothing configured the task passes its input through: the output is the source's A and B.
TEST_F(TaskEditApplyTest, RunningTotalsWithoutConfigurationTakesItsSourcesFields) {
    add("s", "Open Table", "S", fields({"A", "B"}));
    add("r", "Running Totals", "RT");
    connect("s", "r");
    // Set after connecting, since propagation could otherwise have replaced it already. It must
    // not survive the save.
    task("r").setOutputFields(fields({"stale"}));
    ASSERT_TRUE(apply("r", {.title = "RT", .configuration = ""}));
    EXPECT_EQ(names(task("r").outputFieldList), (QStringList{"A", "B"}));
}

// Works on reorderTaskInputs directly, with foreign connections mixed in, which the tests through
// apply do not have.
TEST(TaskInputOrder, ReorderKeepsUnnamedInputsAndIgnoresStrangers) {
    RaruzazizTask task({.id = "t", .type = "Append", .name = "T"});
    task.inputConnections = {"a", "b", "c"};
    task.inputFieldLists = {fields({"a"}), fields({"b"}), fields({"c"})};
    // The connections into t stand at places 1, 2 and 4, counted from 0; the other two belong to
    // different tasks.
    QList<TaskConnection> connections{{"x", "y"}, {"a", "t"}, {"b", "t"}, {"q", "r"}, {"c", "t"}};
    // The named inputs come first in the given order, ghost is skipped because it is no input, and
    // b, which is not named, follows at the end: c, a, b.
    EXPECT_TRUE(reorderTaskInputs(task, {"c", "ghost", "a"}, connections));
    EXPECT_EQ(task.inputConnections, (QStringList{"c", "a", "b"}));
    EXPECT_EQ(task.inputFieldLists, (QList<FieldList>{fields({"c"}), fields({"a"}), fields({"b"})}));
    // Other connections keep their places; the task's own take the new order in their slots.
    EXPECT_EQ(connections, (QList<TaskConnection>{{"x", "y"}, {"c", "t"}, {"a", "t"}, {"q", "r"}, {"b", "t"}}));
    // The order already holds, so false reports that nothing moved.
    EXPECT_FALSE(reorderTaskInputs(task, {"c", "a", "b"}, connections));
}

} // namespace
