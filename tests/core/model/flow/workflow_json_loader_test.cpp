/*
 * Loads JSON documents into a FlowPage through WorkflowJsonLoaderHandler and checks what arrives
 * there: header values, task types, connections, join input order and the steps that finish a
 * load. The helpers task and document put the JSON together as text, and load runs it against the
 * page of the fixture. The loader acts on the page through callbacks, so the page's fields and
 * event list show both the result and the order of the work. Completion does not run during load;
 * it waits in the page until runPending is called.
 */
#include "model/flow/workflow_json_loader_handler.h"
#include "model/task/task_type_info.h"
#include "text/json.h"
#include "core/model/flow_page_fixture.h"
#include "core/model/qt_print.h"
#include "core/model/task_fixtures.h"

#include <gtest/gtest.h>

using namespace kto;

namespace {

// The id doubles as the name. The values go in unescaped, so a quote or backslash in them would
// break the JSON, which is why the paths in these tests use forward slashes. All three are filled
// in by one arg call, so a percent sign in inputData is not taken for another placeholder.
QString task(const char *id, const char *type, const char *inputData = "") {
    return QStringLiteral(R"({"id":"%1","type":"%2","name":"%1","inputData":"%3","position":{"x":1,"y":2}})")
        .arg(id, type, inputData);
}

// The connections and rest arguments are raw JSON text, rest being bare key and value pairs for
// the top level. The comma is added only when rest is filled, since a trailing comma would make
// the parse fail.
Json document(const QStringList &tasks, const QString &connections = "[]", const QString &rest = {}) {
    return Json::parse(toStd(QStringLiteral(R"({"tasks":[%1],"connections":%2%3})")
                                 .arg(tasks.join(','), connections, rest.isEmpty() ? QString() : ',' + rest)));
}

class WorkflowJsonLoaderTest : public ::testing::Test {
protected:
    void load(const Json &doc) {
        WorkflowJsonLoaderHandler::loadWorkflowFromJson(page.jsonCallbacks(), test::parseTestJoin, doc);
    }
    test::FlowPage page;
};

// Unknown keys are passed over, and each missing header value is still set to its default on the
// page.
TEST_F(WorkflowJsonLoaderTest, DocumentWithoutListsIsAnEmptyUntitledFlow) {
    load(Json::parse(R"({"version":"1.4.0","somethingNew":true})"));
    EXPECT_TRUE(page.tasks.isEmpty());
    EXPECT_EQ(page.flowName, "Untitled Workflow");
    EXPECT_EQ(page.taskCounter, 1);
    EXPECT_EQ(page.viewMode, UiViewMode::viewFlow);
    EXPECT_EQ(page.liveDataView, LiveDataViewSettings());
    // The page's clearFlow leaves an empty array in groups, so a null here shows that setGroups
    // ran after the clearing.
    EXPECT_EQ(page.groups, Json());
    // Without a migrated task the report callback is not called at all, not even with a count of
    // 0.
    EXPECT_TRUE(page.migratedReports.isEmpty());
}

TEST_F(WorkflowJsonLoaderTest, HeaderKeysNameCounterAndMacroMode) {
    load(Json::parse(R"({"workflowName":"  Sales  ","taskCounter":17,"groups":{"not":"array"},
                         "liveDataView":{"enabled":true,"splitRatio":0.3}})"));
    EXPECT_EQ(page.flowName, "Sales");
    EXPECT_EQ(page.taskCounter, 17);
    EXPECT_EQ(page.groups, Json::parse(R"({"not":"array"})")); // the page's group reader decides
    EXPECT_TRUE(page.liveDataView->enabled());

    // A second page keeps this load apart from the values checked above. A blank name falls back
    // to "Current Flow" for a macro, not to the untitled name used for an ordinary flow.
    test::FlowPage macroPage;
    WorkflowJsonLoaderHandler::loadWorkflowFromJson(macroPage.jsonCallbacks(), test::parseTestJoin,
                                                    Json::parse(R"({"isMacro":true,"workflowName":"  "})"));
    EXPECT_EQ(macroPage.flowName, "Current Flow");
    EXPECT_EQ(macroPage.viewMode, UiViewMode::macroEdit);
}

// The two older export types become Export Data, and the format each one implied moves to the
// front of inputData: "out.csv" turns into "csv|out.csv". Task c already has the current type, so
// only its format is put in lower case and it is not counted as migrated. Cross Tab and Do Script
// merely change to another spelling of the type.
TEST_F(WorkflowJsonLoaderTest, TypesAreMigratedNormalisedAndStyledAtLoad) {
    load(document({task("a", "Export to Excel", "C:/out.xlsx|*"), task("b", "Export to Delimited", "out.csv"),
                   task("c", "Export Data", "CSV|x.csv"), task("d", "Foo"), task("e", "Cross Tab"),
                   task("f", "Do Script")}));
    const struct {
        QString type, inputData;
    } expected[] = {{"Export Data", "excel|C:/out.xlsx|*"},
                    {"Export Data", "csv|out.csv"},
                    {"Export Data", "csv|x.csv"},
                    {"Foo", ""},
                    {"Crosstab", ""},
                    {"Do SCRIPT", ""}};
    ASSERT_EQ(page.tasks.size(), 6);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(page.tasks[i].type, expected[i].type);
        EXPECT_EQ(page.tasks[i].inputData, expected[i].inputData);
    }
    // An unknown type such as Foo keeps its text but takes the Open Table colour and icon, whereas
    // Crosstab must show a colour of its own.
    const TaskTypeStyle &openTable = TaskTypeInfo::getStyle(TaskType::openTable);
    EXPECT_EQ(page.tasks[3].color, openTable.color);
    EXPECT_EQ(page.tasks[3].icon.name, openTable.icon.name);
    EXPECT_NE(page.tasks[4].color, openTable.color);
    EXPECT_EQ(page.migratedReports, QList<int>({2})); // reported once, legacy types only
}

// Of six entries three survive: the two older spellings of a to b, which are both kept, and b to
// b. The two naming zz and the one without a target are skipped without failing the load.
TEST_F(WorkflowJsonLoaderTest, ConnectionsAcceptOlderKeysAndSkipUnknownEnds) {
    load(document({task("a", "Open Table"), task("b", "Sort Data")},
                  R"([{"fromTaskId":"a","toTaskId":"b"},{"from":"a","to":"b"},{"sourceTaskId":"a","targetTaskId":"zz"},
                      {"sourceTaskId":"zz","targetTaskId":"b"},{"sourceTaskId":"a"},
                      {"sourceTaskId":null,"fromTaskId":"b","targetTaskId":"b"}])"));
    ASSERT_EQ(page.connections.size(), 3);
    // A connection takes its colour from the source task.
    EXPECT_EQ(page.connections[1], (TaskConnection{"a", "b", page.tasks[0].color}));
    EXPECT_EQ(page.connections[2].sourceTaskId, "b"); // a null key falls through; self-connections stay
    EXPECT_EQ(page.tasks[1].inputConnections, QStringList({"a", "a", "b"}));
}

// The connections arrive as x, s, p, but the configuration names p as primary and s as secondary,
// so those two move to the front in that order and the remaining input follows.
TEST_F(WorkflowJsonLoaderTest, JoinInputsStartWithTheConfiguredPrimaryAndSecondary) {
    load(document({task("p", "Open Table"), task("s", "Open Table"), task("x", "Open Table"),
                   task("j", "Join Table", "k1|k2|INNER|p|s|f1|")},
                  R"([{"sourceTaskId":"x","targetTaskId":"j"},{"sourceTaskId":"s","targetTaskId":"j"},
                      {"sourceTaskId":"p","targetTaskId":"j"}])"));
    EXPECT_EQ(page.tasks[3].inputConnections, QStringList({"p", "s", "x"}));
}

// The first task in the list is valid in each case, so the loader has something it could already
// have applied when it meets the bad part. The page must stay as it was, which means the whole
// document has to be read before the page is first touched.
TEST_F(WorkflowJsonLoaderTest, UnreadableDocumentChangesNothingOnThePage) {
    const QString good = task("a", "Open Table");
    const struct {
        const char *what;
        Json doc;
    } cases[] = {
        {"task without id", document({good, R"({"type":"Sort Data","name":"n","position":{"x":1,"y":2}})"})},
        {"id not a text", document({good, R"({"id":5,"type":"Sort Data","name":"n","position":{"x":1,"y":2}})"})},
        {"missing position", document({good, R"({"id":"b","type":"Sort Data","name":"n"})"})},
        {"text x", document({good, R"({"id":"b","type":"Sort Data","name":"n","position":{"x":"1","y":2}})"})},
        {"filter not a text",
         document({good, R"({"id":"b","type":"Sort Data","name":"n","filter":3,"position":{"x":1,"y":2}})"})},
        {"fields not an array",
         document({good, R"({"id":"b","type":"Sort Data","name":"n","outputFieldList":{},"position":{"x":1,"y":2}})"})},
        {"taskCounter text", document({good}, "[]", R"("taskCounter":"5")")},
        {"liveDataView wrong type", document({good}, "[]", R"("liveDataView":{"enabled":"yes"})")},
        {"connection not an object", document({good}, "[3]")},
        {"connection end a number", document({good}, R"([{"sourceTaskId":1,"targetTaskId":"a"}])")},
    };
    for (const auto &c : cases) {
        test::FlowPage untouched;
        // The old task would vanish if the page were cleared and gain company if the good task
        // were added, so a size of 1 rules out either.
        untouched.tasks.append(test::makeTask("old", "Open Table"));
        EXPECT_ANY_THROW(
            WorkflowJsonLoaderHandler::loadWorkflowFromJson(untouched.jsonCallbacks(), test::parseTestJoin, c.doc))
            << c.what;
        // No event means that not even the state update was begun.
        EXPECT_TRUE(untouched.events.isEmpty()) << c.what;
        EXPECT_EQ(untouched.tasks.size(), 1) << c.what;
        EXPECT_EQ(untouched.flowName, "Current Flow") << c.what;
    }
}

TEST_F(WorkflowJsonLoaderTest, CompletionLoadsFieldsThenReconcilesAndResetsHistoryEvenAfterAFailure) {
    Json doc = document({task("a", "Open Table", "Orders"), task("b", "Import Data"), task("c", "Import Data"),
                         task("d", "Sort Data")});
    // Task c arrives with a field of its own and b without one, which is what separates the two
    // imports during completion.
    doc["tasks"][2]["outputFieldList"] =
        Json::parse(R"([{"name":"X","type":"Character","startPosition":1,"length":3}])");
    load(doc);
    // The clearing is logged after "update" because it runs inside the state update. The absence
    // of "finish" shows that the page's finishConnections callback was not used.
    EXPECT_EQ(page.events, QStringList({"update", "clear"})); // the handler's own finishing step ran inside
    page.events.clear();
    page.runPending();
    // Table fields are loaded for the Open Table a and import fields restored for b alone, as c
    // has its list already. Reconciling comes after both because it works on the fields they
    // supply, and the reset is last.
    EXPECT_EQ(page.events, QStringList({"tableFields a", "restoreImport b", "reconcile", "variables", "resetHistory"}));

    page.events.clear();
    page.failReconcile = true;
    // The parked step is used up, so completion is called directly. The exception from reconcile
    // must not leave completeLoad; it skips the refresh of variables, but the reset still runs.
    WorkflowJsonLoader::completeLoad(page.jsonCallbacks());
    EXPECT_EQ(page.events.last(), "resetHistory");
    EXPECT_FALSE(page.events.contains("variables"));
}

} // namespace
