/*
 * Feeds hand-written workflow documents to the import validator and checks its warnings, its
 * errors and the rewritten workflow it returns. Most texts go through sanitize, while some tests
 * build a Json value and pass it on directly; both ways hand over parseTestJoin as the join
 * reader, so a Join Table text needs at least seven parts split by bars to count as a
 * configuration. Where a whole warning list is compared, its order counts as well as its wording.
 * The last test passes the rewritten workflow on to WorkflowJsonLoader and a FlowPage, tying the
 * two steps of an import together.
 */
#include "model/flow/workflow_import_validator.h"
#include "core/model/flow_page_fixture.h"
#include "core/model/qt_print.h"

#include <gtest/gtest.h>

using namespace kto;

namespace {

WorkflowImportValidationResult sanitize(const char *text) {
    return WorkflowImportValidator::validateAndSanitize(Json::parse(text), test::parseTestJoin);
}

// Tasks are reported first, then connections, then joins against the connections that were kept.
// Within one task the order is id, type, name, position. An entry without an id, or with one
// already used, is dropped with that single warning: index 2 also lacks a name and a position but
// gets one line.
TEST(WorkflowImportValidator, WarningsComeInTheOrderFound) {
    const Json source = Json::parse(R"({
        "workflowName": null, "liveDataView": {}, "groups": [], "isMacro": true, "createdDate": "x",
        "tasks": [
            {"id":"a","type":"Open Table","name":"Orders","position":{"x":5,"y":6},"isDisabled":true},
            3,
            {"type":"Sort Data"},
            {"id":"b","name":"","position":{"x":"1","y":2}},
            {"id":"c","type":"Do Flow","name":"C"},
            {"id":"a","type":"Sort Data","name":"again","position":{"x":1,"y":1}},
            {"id":"j","type":"Join Table","name":"J","inputData":"k|k|INNER|a|zz||","position":{"x":1,"y":1}},
            {"id":"k","type":"Join Table","name":"K","inputData":"garbled","position":{"x":1,"y":1}}
        ],
        "connections": [
            {"sourceTaskId":"a","targetTaskId":"j"}, "x", {"from":"c","to":""}, {"sourceTaskId":"zz","targetTaskId":"j"},
            {"sourceTaskId":"a","targetTaskId":"zz"}, {"fromTaskId":"c","toTaskId":"c"}, {"from":"b","to":"j"}
        ]})");
    const WorkflowImportValidationResult result =
        WorkflowImportValidator::validateAndSanitize(source, test::parseTestJoin);
    EXPECT_TRUE(result.isValid());
    // Indexes in the messages count places in the source array, not in the cleaned one. Task j
    // splits into k, k, INNER, a, zz and two empty parts, so it is readable but has no fields. It
    // ends up with inputs a and b, which is enough in number, so only its secondary zz is
    // reported. Task k has no connection at all, yet only its unreadable configuration is
    // mentioned.
    EXPECT_EQ(result.warnings,
              QStringList({
                  "Skipped task at index 1 (not an object).",
                  "Skipped task at index 2 (missing id).",
                  "Task \"b\": missing type — defaulting to Open Table.",
                  "Task \"b\": missing name — using id as name.",
                  "Task \"b\": invalid position — using default layout.",
                  "Task \"c\": unknown type \"Do Flow\" — loader may treat as Open Table.",
                  "Task \"c\": missing position — using default layout.",
                  "Duplicate task id \"a\" — kept first occurrence only.",
                  // NOLINTNEXTLINE(bugprone-suspicious-missing-comma): two messages are each one text over two lines
                  "Task \"j\" (Join Table): no output fields selected in config — open the task to choose fields "
                  "before running the flow.",
                  "Task \"k\" (Join Table): join configuration could not be parsed — open the task and re-save after "
                  "selecting keys and fields.",
                  "Skipped connection at index 1 (not an object).",
                  "Skipped connection at index 2 (missing source or target).",
                  "Skipped connection zz → j (unknown source task).",
                  "Skipped connection a → zz (unknown target task).",
                  "Skipped self-connection on task \"c\".",
                  "Join \"j\": secondary task id zz is not connected.",
              }));
    const Json &out = result.sanitizedWorkflow;
    QStringList keys;
    for (auto it = out.begin(); it != out.end(); ++it)
        keys.append(fromStd(it.key()));
    // The source's empty liveDataView and groups, its isMacro and its createdDate are not carried
    // over, while taskCounter is added. The null workflowName becomes the default title without a
    // warning.
    EXPECT_EQ(keys, QStringList({"workflowName", "tasks", "connections", "taskCounter"}));
    EXPECT_EQ(out["workflowName"], "Untitled Workflow");
    // Eight entries less the number, the one without an id and the second "a" leave a, b, c, j and
    // k at indexes 0 to 4, which the checks below rely on.
    EXPECT_EQ(out["tasks"].size(), 5u);
    EXPECT_FALSE(out["tasks"][0].contains("isDisabled"));
    EXPECT_EQ(out["tasks"][1]["type"], "Open Table");
    EXPECT_EQ(out["tasks"][1]["name"], "b");
    // An unknown type draws a warning but its text is kept, unlike a missing type, which is filled
    // in.
    EXPECT_EQ(out["tasks"][2]["type"], "Do Flow");
    EXPECT_EQ(out["tasks"][3]["inputData"], "k|k|INNER|a|zz||"); // written back through the Join codec
    // A configuration the join reader cannot parse is passed through as it was, so nothing the
    // user had is lost.
    EXPECT_EQ(out["tasks"][4]["inputData"], "garbled");
    // The second connection came in with "from" and "to"; both are written back under the one pair
    // of key names.
    EXPECT_EQ(out["connections"], Json::parse(R"([{"sourceTaskId":"a","targetTaskId":"j"},
                                                  {"sourceTaskId":"b","targetTaskId":"j"}])"));
}

// Seven tasks are needed so that the default layout wraps into a second row: index 2 lands at
// 460,100 and index 6 at 280,220. Both fit rows of five that start at 100,100 with steps of 180
// across and 120 down, for example 100 + 2 * 180 = 460.
TEST(WorkflowImportValidator, CleanedTaskEntryHasItsKeysInOrderAndDefaultPositions) {
    Json tasks = Json::array();
    for (int i = 0; i < 7; ++i)
        tasks.push_back(Json{{"id", std::to_string(i)}, {"type", "Sort Data"}, {"name", "n"}});
    tasks[0]["id"] = 7; // a number is taken as text
    // The optional keys cover a text that is copied, a null that is left out and a number that is
    // turned into text.
    tasks[1]["alteryxTextInputJson"] = "{}";
    tasks[1]["jsonImportJson"] = nullptr;
    tasks[1]["outputTableName"] = 12;
    const WorkflowImportValidationResult result =
        WorkflowImportValidator::validateAndSanitize(Json{{"tasks", tasks}}, test::parseTestJoin);
    const Json &out = result.sanitizedWorkflow["tasks"];
    EXPECT_EQ(out[0]["id"], "7");
    QStringList keys;
    for (auto it = out[1].begin(); it != out[1].end(); ++it)
        keys.append(fromStd(it.key()));
    // The keys from id to position are written for a task even when the source lacks them, as
    // inputData, filter and exportFilename do here. Optional keys follow only if they hold a
    // value, in a fixed order: outputTableName comes before alteryxTextInputJson although it was
    // set later.
    EXPECT_EQ(keys, QStringList({"id", "type", "name", "inputData", "filter", "exportFilename", "position",
                                 "outputTableName", "alteryxTextInputJson"}));
    EXPECT_EQ(out[1]["outputTableName"], "12");
    EXPECT_EQ(out[2]["position"], Json::parse(R"({"x":460.0,"y":100.0})"));
    EXPECT_EQ(out[6]["position"], Json::parse(R"({"x":280.0,"y":220.0})"));

    // Duplicates are found after ids are turned into text, so the number 7 and the text "7"
    // collide and the second task is dropped.
    Json twice = Json{{"tasks", Json::array({Json{{"id", 7}, {"name", "a"}}, Json{{"id", "7"}, {"name", "b"}}})}};
    const auto duplicate = WorkflowImportValidator::validateAndSanitize(twice, test::parseTestJoin);
    EXPECT_EQ(duplicate.sanitizedWorkflow["tasks"].size(), 1u);
    EXPECT_TRUE(duplicate.warnings.contains("Duplicate task id \"7\" — kept first occurrence only."));
}

// The suggestion is one more than the highest number in names of the form Task plus digits,
// whatever the case and leading zeros: Task005 and task12 give 12 + 1 = 13. Without such a name it
// is 1. A null counter counts as missing, but one that is present is kept as it stands, so "5"
// stays a text although Task9 is in use.
TEST(WorkflowImportValidator, TaskCounterIsSuggestedOnlyWhenMissing) {
    const struct {
        const char *doc;
        Json expected;
    } cases[] = {
        {R"({"tasks":[{"id":"a","name":"Task005"},{"id":"b","name":"task12"}]})", 13},
        {R"({"tasks":[{"id":"a","name":"Orders"}]})", 1},
        {R"({"taskCounter":null,"tasks":[{"id":"a","name":"Task2"}]})", 3},
        {R"({"taskCounter":"5","tasks":[{"id":"a","name":"Task9"}]})", "5"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(sanitize(c.doc).sanitizedWorkflow["taskCounter"], c.expected) << c.doc;
}

// Names are trimmed and fractions cut off, so 3.7 becomes 3 and 2.9 becomes 2. A missing type and
// length become Character and 255. A missing start position is the field's place among those kept:
// C is fifth in the source, but the blank name and the 5 are skipped, so it gets 3. Its decimals
// are dropped because they are a text.
TEST(WorkflowImportValidator, OutputFieldsAreRepairedOrLeftOut) {
    const WorkflowImportValidationResult result = sanitize(R"({"tasks":[
        {"id":"a","name":"a","outputFieldList":[{"name":" A ","type":"Numeric","startPosition":3.7,"length":8,"decimals":2.9},
                                                {"name":"B"}, {"name":"  "}, 5, {"name":"C","decimals":"2"}]},
        {"id":"b","name":"b","outputFieldList":[{"type":"Date"},{"name":""}]},
        {"id":"c","name":"c","outputFieldList":"none"}]})");
    const Json &tasks = result.sanitizedWorkflow["tasks"];
    EXPECT_EQ(tasks[0]["outputFieldList"], Json::parse(R"([
        {"name":"A","type":"Numeric","startPosition":3,"length":8,"decimals":2},
        {"name":"B","type":"Character","startPosition":2,"length":255},
        {"name":"C","type":"Character","startPosition":3,"length":255}])"));
    // With no usable field left, or a value that is not a list, the key is left out rather than
    // written as an empty array.
    EXPECT_FALSE(tasks[1].contains("outputFieldList"));
    EXPECT_FALSE(tasks[2].contains("outputFieldList"));
}

// A missing and a null task list give the same error, while a value of another type gets its own.
// In the last row a blank id counts as missing, so both tasks are skipped; the warnings come to
// three with a connections value that is no array.
TEST(WorkflowImportValidator, ErrorsForUnusableDocuments) {
    const struct {
        const char *doc;
        QStringList errors;
        int warnings;
    } cases[] = {
        {R"({"workflowName":"W"})", {"Workflow has no \"tasks\" array."}, 0},
        {R"({"tasks":null})", {"Workflow has no \"tasks\" array."}, 0},
        {R"({"tasks":{"id":"a"}})", {"\"tasks\" must be a JSON array."}, 0},
        {R"({"tasks":[{"name":"a"},{"id":"  "}],"connections":{}})", {"No valid tasks after validation."}, 3},
    };
    for (const auto &c : cases) {
        const WorkflowImportValidationResult result = sanitize(c.doc);
        EXPECT_EQ(result.errors, c.errors) << c.doc;
        EXPECT_EQ(result.warnings.size(), c.warnings) << c.doc;
        // Both lists exist even after an error, so a caller can walk them without checking first.
        EXPECT_TRUE(result.sanitizedWorkflow["tasks"].is_array() && result.sanitizedWorkflow["connections"].is_array());
    }
}

// Two connections from the same task count as one input, hence "has 1". The configured secondary s
// is not connected either, but the count warning stands alone. The field part f is filled so that
// no warning about fields joins in.
TEST(WorkflowImportValidator, JoinNeedsTwoConnectedInputs) {
    const WorkflowImportValidationResult result = sanitize(R"({"tasks":[
        {"id":"p","type":"Open Table","name":"p","position":{"x":1,"y":1}},
        {"id":"j","type":"Join Table","name":"j","inputData":"k|k|INNER|p|s|f|","position":{"x":1,"y":1}}],
        "connections":[{"sourceTaskId":"p","targetTaskId":"j"},{"sourceTaskId":"p","targetTaskId":"j"}]})");
    EXPECT_EQ(result.warnings, QStringList({"Join \"j\": needs two input connections (has 1)."}));
}

// Number ids, missing positions and number connection ends are things the loader rejects in a raw
// document, so this passes only if the validator has repaired them.
TEST(WorkflowImportValidator, SanitizedDocumentLoadsInTheJsonLoader) {
    const WorkflowImportValidationResult result = sanitize(R"({"aclProjectPath":"C:\\p.acl","tasks":[
        {"id":1,"type":"Sort Data","name":"S","outputFieldList":[{"name":"A"}]}, {"id":"2","name":"T"}],
        "connections":[{"from":1,"to":"2"}]})");
    test::FlowPage page;
    WorkflowJsonLoader::loadWorkflowFromJson(page.jsonCallbacks(), result.sanitizedWorkflow);
    ASSERT_EQ(page.tasks.size(), 2);
    EXPECT_EQ(page.tasks[0].outputFieldList.size(), 1);
    EXPECT_EQ(page.connections.size(), 1);
    // The page starts at -1, so 1 shows that the suggested counter arrived; neither S nor T is a
    // numbered task name.
    EXPECT_EQ(page.taskCounter, 1);
}

} // namespace
