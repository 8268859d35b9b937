/*
 * Checks how a flow is saved as a JSON document and read back. A fixture with two tasks and one
 * connection is built into a document in the quindle or acl mode, and the tests compare key order,
 * the fields each mode keeps and the optional groups. One test sends the document through the
 * workflow loader into a test page, which shows what survives a save and what is worked out again
 * on loading. The rest cover the empty flow, the parsing of output fields and the suggested task
 * counter.
 */
#include "model/flow/flow_document.h"
#include "model/flow/flow_field_list.h"
#include "model/flow/workflow_json_loader_handler.h"
#include "core/model/flow_page_fixture.h"
#include "core/model/qt_print.h"
#include "core/model/task_fixtures.h"

#include <gtest/gtest.h>

using namespace kto;
using kto::test::field;
using kto::test::makeTask;

namespace {

// Collects keys in iteration order, so comparing the result with a list checks the order of the
// keys as well as their presence.
QStringList keysOf(const Json &object) {
    QStringList keys;
    for (auto it = object.begin(); it != object.end(); ++it)
        keys.append(fromStd(it.key()));
    return keys;
}

class FlowDocumentTest : public ::testing::Test {
protected:
    FlowDocumentTest() {
        RaruzazizTask table = makeTask("t1", "Open Table", {100.5, 40}, "Orders");
        // The Ignore field is there to tell the two save modes apart.
        table.setOutputFields({AclField("Amount", "Numeric", 1, 12, 2), field("Note", "Ignore")});
        table.exportFilename = "out.csv";
        RaruzazizTask import = makeTask("t2", "Import Data", {300, 40});
        import.excelImportJson = R"({"sheet":"A"})";
        import.isDisabled = true;
        content.tasks = {table, import};
        // The colour differs from the source task's own on purpose: it is not saved, and the
        // reload test relies on that.
        content.connections = {{"t1", "t2", 0xFF123456}};
        content.taskCounter = 3;
    }

    FlowDocumentContent content;
    // A fixed time with milliseconds lets createdDate be compared as an exact string.
    const QDateTime when{QDate(2024, 3, 5), QTime(14, 7, 9, 120)};
};

TEST_F(FlowDocumentTest, SaveWritesKeysInOrderAndGroupsOnlyInQuindleModeWhenPresent) {
    const Json plain = FlowDocument::build(content, FlowSaveMode::quindle, when);
    EXPECT_EQ(keysOf(plain),
              QStringList({"version", "createdDate", "tasks", "connections", "taskCounter", "liveDataView"}));
    EXPECT_EQ(plain["version"], "1.4.0");
    EXPECT_EQ(plain["createdDate"], "2024-03-05T14:07:09.120");
    EXPECT_EQ(keysOf(plain["tasks"][0]),
              QStringList({"id", "type", "name", "inputData", "filter", "exportFilename", "outputTableName",
                           "printReportJson", "excelImportJson", "restApiImportJson", "jsonImportJson",
                           "googleSheetsImportJson", "outputFieldList", "position", "isDisabled"}));
    // Only the two task ids are written for a connection; its colour is left out.
    EXPECT_EQ(plain["connections"], Json::parse(R"([{"sourceTaskId":"t1","targetTaskId":"t2"}])"));

    // Groups are written only in quindle mode and only when there are some, so the key was absent
    // from the plain document above.
    content.groups = Json::parse(R"([{"id":"g1","name":"G"}])");
    EXPECT_EQ(FlowDocument::build(content, FlowSaveMode::quindle, when)["groups"], content.groups);
    EXPECT_FALSE(FlowDocument::build(content, FlowSaveMode::acl, when).contains("groups"));
}

TEST_F(FlowDocumentTest, QuindleSaveLeavesIgnoreFieldsOutAndAclSaveKeepsThem) {
    const Json quindle = FlowDocument::build(content, FlowSaveMode::quindle, when)["tasks"][0]["outputFieldList"];
    const Json acl = FlowDocument::build(content, FlowSaveMode::acl, when)["tasks"][0]["outputFieldList"];
    EXPECT_EQ(quindle,
              Json::parse(R"([{"name":"Amount","type":"Numeric","startPosition":1,"length":12,"decimals":2}])"));
    ASSERT_EQ(acl.size(), 2u);
    // Decimals that are not set are omitted from the entry rather than written as null.
    EXPECT_EQ(acl[1], Json::parse(R"({"name":"Note","type":"Ignore","startPosition":1,"length":10})"));
}

TEST_F(FlowDocumentTest, SavedDocumentLoadsBackIntoTheSameTasksAndConnections) {
    test::FlowPage page;
    // The acl mode is used because quindle would drop the Ignore field and the field lists could
    // not match after loading.
    const Json document = FlowDocument::build(content, FlowSaveMode::acl, when);
    // Dumping and parsing again sends the document through real text, as a saved file would be.
    WorkflowJsonLoaderHandler::loadWorkflowFromJson(page.jsonCallbacks(), test::parseTestJoin,
                                                    Json::parse(document.dump()));
    ASSERT_EQ(page.tasks.size(), 2);
    for (int i = 0; i < 2; ++i) {
        const RaruzazizTask &loaded = page.tasks[i];
        const RaruzazizTask &saved = content.tasks[i];
        EXPECT_EQ(loaded.id, saved.id);
        EXPECT_EQ(loaded.type, saved.type);
        EXPECT_EQ(loaded.name, saved.name);
        EXPECT_EQ(loaded.inputData, saved.inputData);
        EXPECT_EQ(loaded.exportFilename, saved.exportFilename);
        EXPECT_EQ(loaded.position, saved.position);
        EXPECT_EQ(loaded.excelImportJson, saved.excelImportJson);
        EXPECT_EQ(loaded.jsonImportJson, std::nullopt);
        EXPECT_EQ(loaded.isDisabled, saved.isDisabled);
        EXPECT_EQ(loaded.outputFieldList, saved.outputFieldList);
        // The settings status is not among the saved keys, so a loaded task starts as incorrect
        // whatever it was before.
        EXPECT_EQ(loaded.settingsStatus, kSettingsIncorrect);
    }
    // The saved tasks carry no connection lists; these are rebuilt from the document's
    // connections.
    EXPECT_EQ(page.tasks[0].outputConnections, QStringList({"t2"}));
    EXPECT_EQ(page.tasks[1].inputConnections, QStringList({"t1"}));
    ASSERT_EQ(page.connections.size(), 1);
    // The colour comes from the source task, not from the 0xFF123456 the connection had before
    // saving.
    EXPECT_EQ(page.connections[0].color, page.tasks[0].color);
    EXPECT_EQ(page.taskCounter, 3);
    EXPECT_EQ(page.liveDataView, content.liveDataView);
}

TEST(FlowDocument, EmptyFlowHoldsOnlyTheBasicKeys) {
    const Json document = FlowDocument::emptyFlow();
    EXPECT_EQ(keysOf(document), QStringList({"version", "createdDate", "tasks", "connections", "taskCounter"}));
    EXPECT_EQ(document["taskCounter"], 1);
    EXPECT_TRUE(document["tasks"].empty() && document["connections"].empty());
}

TEST(FlowFieldList, ReadsTheShortFormAndRefusesMalformedEntries) {
    // The type name is normalised, null decimals mean not set, an explicit 0 is kept as 0, and an
    // unknown key is ignored.
    const FieldList fields = outputFieldsFromWorkflowJson(Json::parse(
        R"([{"name":"A","type":"NUMERIC","startPosition":1,"length":8,"decimals":null},
            {"name":"B","type":"Date","startPosition":9,"length":10,"decimals":0,"extra":1}])"));
    EXPECT_EQ(fields, FieldList({AclField("A", "Numeric", 1, 8), AclField("B", "Date", 9, 10, 0)}));
    EXPECT_TRUE(outputFieldsFromWorkflowJson(Json()).isEmpty());
    EXPECT_TRUE(outputFieldsFromWorkflowJson(Json::array()).isEmpty());

    // In turn: an object instead of a list, no name, no type, a fractional start, no length,
    // decimals given as text, and an entry that is not an object.
    for (const char *bad : {R"({"name":"A"})", R"([{"type":"Date","startPosition":1,"length":1}])",
                            R"([{"name":"A","startPosition":1,"length":1}])",
                            R"([{"name":"A","type":"Date","startPosition":1.5,"length":1}])",
                            R"([{"name":"A","type":"Date","startPosition":1}])",
                            R"([{"name":"A","type":"Date","startPosition":1,"length":1,"decimals":"2"}])", R"([3])"})
        EXPECT_THROW(outputFieldsFromWorkflowJson(Json::parse(bad)), std::invalid_argument) << bad;
}

TEST(FlowDocument, SuggestedTaskCounterFollowsTheHighestTaskNumber) {
    const struct {
        QStringList names;
        qint64 expected;
    } cases[] = {
        {{"Task005", "task12", "Other"}, 13},
        {{"Sales", "Orders"}, 1},
        {{}, 1},
        {{"My TASK3 copy Task9"}, 4}, // the first match in a name counts
    };
    for (const auto &c : cases)
        EXPECT_EQ(FlowDocument::suggestedTaskCounter(c.names), c.expected) << c.names.join(',').toStdString();
}

} // namespace
