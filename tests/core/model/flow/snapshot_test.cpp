/*
 * Checks the snapshots that undo relies on: capturing tasks, connections and groups as JSON,
 * comparing two captures, and restoring one to a page. Equality goes by content, and equal
 * snapshots must also have equal hash codes. Restoring goes through callbacks that clear the old
 * state and then add tasks and connections inside one state update. Older export types are
 * migrated on the way, missing values get defaults, and a broken entry throws.
 */
#include "model/flow/snapshot.h"
#include "model/flow/snapshot_loader.h"
#include "core/model/task_fixtures.h"

#include <gtest/gtest.h>

using namespace kto;
using kto::test::field;
using kto::test::makeTask;

namespace {

class SnapshotTest : public ::testing::Test {
protected:
    SnapshotTest() {
        RaruzazizTask a = makeTask("a", "Open Table", {10, 20}, "Customers");
        a.outputConnections = {"b"};
        a.setOutputFields({AclField("Id", "Numeric", 1, 8, 2), field("Skip", "Ignore")});
        RaruzazizTask b = makeTask("b", "Import Data", {200, 20}, "JSON");
        b.inputConnections = {"a"};
        b.jsonImportJson = R"({"tableName":"j"})";
        b.googleSheetsImportJson = R"({"tableName":"g"})";
        b.addInputFieldList({field("Id")});
        // Status and record count are results of a run; the restore test expects them to be gone,
        // while the settings status must come back.
        b.status = TaskStatus::completed;
        b.recordsOut = 5;
        b.settingsStatus = "Correct";
        tasks = {a, b};
        connections = {{"a", "b", 0xFF2196F3}};
    }

    // Captures the lists as they are at the moment of the call, so tests can change them and take
    // another snapshot to compare.
    Snapshot take() const { return Snapshot::fromAppState(tasks, connections); }

    QList<RaruzazizTask> tasks;
    QList<TaskConnection> connections;
};

TEST_F(SnapshotTest, UnchangedFlowGivesEqualSnapshotsAndOnePixelDoesNot) {
    const Snapshot first = take();
    const Snapshot second = take();
    EXPECT_EQ(first, second);
    EXPECT_EQ(first.hashCode(), second.hashCode());
    // A move by one pixel must be noticed, or it could not be undone.
    tasks[1].position.rx() += 1;
    EXPECT_FALSE(first == take());
    EXPECT_EQ(Snapshot(), Snapshot::fromAppState({}, {}));
    EXPECT_EQ(Snapshot().hashCode(), Snapshot::fromAppState({}, {}).hashCode());
}

TEST_F(SnapshotTest, EqualityIsByContentIgnoringKeyOrderButNotListOrder) {
    const Json one = Json::parse(R"({"a":1,"b":[1,2],"c":{"x":null}})");
    // Same content with the keys in another order and 1 written as 1.0. Both must compare equal
    // and hash alike, so the hash may not depend on key order or number type.
    const Json reordered = Json::parse(R"({"c":{"x":null},"b":[1,2],"a":1.0})");
    const Json otherList = Json::parse(R"({"a":1,"b":[2,1],"c":{"x":null}})");
    const Json extraKey = Json::parse(R"({"a":1,"b":[1,2],"c":{"x":null},"d":true})");
    EXPECT_EQ(Snapshot({one}, {}), Snapshot({reordered}, {}));
    EXPECT_EQ(Snapshot({one}, {}).hashCode(), Snapshot({reordered}, {}).hashCode());
    EXPECT_FALSE(Snapshot({one}, {}) == Snapshot({otherList}, {}));
    EXPECT_FALSE(Snapshot({one}, {}) == Snapshot({extraKey}, {}));
    // The same entry counts differently as a task and as a connector.
    EXPECT_FALSE(Snapshot({one}, {}) == Snapshot({}, {one}));
    EXPECT_FALSE(Snapshot({one, extraKey}, {}) == Snapshot({extraKey, one}, {}));
}

TEST_F(SnapshotTest, LoopGroupsAreCapturedAndTellStatesApart) {
    const Json groups = Json::parse(R"([{"id":"grp_1","name":"Loop","memberTaskIds":["a","b"]}])");
    const Snapshot plain = Snapshot::fromAppState(tasks, connections);
    const Snapshot grouped = Snapshot::fromAppState(tasks, connections, groups);
    EXPECT_FALSE(plain == grouped); // grouping alone is an undo step
    EXPECT_EQ(grouped, Snapshot::fromAppState(tasks, connections, groups));
    EXPECT_EQ(grouped.hashCode(), Snapshot::fromAppState(tasks, connections, groups).hashCode());
    // An empty list of groups equals having none, so a flow without groups yields one state and
    // not two.
    EXPECT_EQ(plain, Snapshot::fromAppState(tasks, connections, Json::array()));
    EXPECT_EQ(grouped.groups(), groups);
    EXPECT_EQ(grouped.toJson()["groups"], groups);
    EXPECT_FALSE(plain.toJson().contains("groups"));
    // Groups that are not a list are replaced by an empty one instead of being kept or refused.
    EXPECT_EQ(Snapshot({}, {}, Json("not a list")).groups(), Json::array());
}

TEST_F(SnapshotTest, CapturesByValueWithTheFixedKeys) {
    const Snapshot snapshot = take();
    tasks[0].outputConnections.append("c"); // a later connection does not reach the snapshot
    tasks[1].inputConnections.append("c");
    const Json &a = snapshot.tasks().at(0);
    EXPECT_EQ(a["outputConnections"], Json::parse(R"(["b"])"));
    EXPECT_EQ(snapshot.tasks().at(1)["inputConnections"], Json::parse(R"(["a"])"));

    QStringList keys;
    for (auto it = a.begin(); it != a.end(); ++it)
        keys.append(QString::fromStdString(it.key()));
    EXPECT_EQ(keys.join(','), "id,type,name,inputData,filter,exportFilename,outputTableName,printReportJson,"
                              "excelImportJson,restApiImportJson,jsonImportJson,googleSheetsImportJson,position,"
                              "inputFieldLists,outputFieldList,fieldPropagationStatus,settingsStatus,"
                              "inputConnections,outputConnections,isDisabled");
    // Positions are written as floating-point numbers, hence 10.0 and not 10.
    EXPECT_EQ(dumpJson(a["position"]), R"({"x":10.0,"y":20.0})");
    // Snapshots keep Ignore fields and write unset decimals as null.
    EXPECT_EQ(dumpJson(a["outputFieldList"]),
              R"([{"name":"Id","type":"Numeric","startPosition":1,"length":8,"decimals":2},)"
              R"({"name":"Skip","type":"Ignore","startPosition":1,"length":10,"decimals":null}])");
    // The colour is stored as a decimal ARGB number: 4280391411 is 0xFF2196F3.
    EXPECT_EQ(dumpJson(snapshot.connectors().at(0)),
              R"({"sourceTaskId":"a","targetTaskId":"b","color":{"value":4280391411}})");
    EXPECT_EQ(snapshot.toString(), "Snapshot(tasks: 2, connectors: 1)");
    EXPECT_EQ(snapshot.toJson()["tasks"].size(), 2u);
}

// Plays the page during a restore: it holds the restored lists and logs each callback, so a test
// can check both the result and the order of calls.
struct Page {
    QList<RaruzazizTask> tasks;
    QList<TaskConnection> connections;
    int stateUpdates = 0;
    QStringList calls;

    void load(const Snapshot &snapshot) {
        SnapshotLoader::loadFromSnapshot(
            snapshot.connectors(),
            [this](const TaskConnection &c) {
                calls << "connection";
                connections.append(c);
            },
            [this](const RaruzazizTask &t) {
                calls << "task";
                tasks.append(t);
            },
            [this] {
                calls << "clearConnections";
                connections.clear();
            },
            [this] {
                calls << "clearTasks";
                tasks.clear();
            },
            [this](const std::function<void()> &update) {
                // The update has to be run here, since the clearing and adding happen inside it;
                // the counter shows how many state changes the page would see.
                ++stateUpdates;
                update();
            },
            snapshot.tasks());
    }
};

TEST_F(SnapshotTest, RestoreRebuildsTasksAndConnectionsInOneStateUpdate) {
    Page page;
    // A leftover task shows that the restore replaces the old state instead of adding to it.
    page.tasks = {makeTask("old", "Sort Data")};
    page.load(take());
    EXPECT_EQ(page.stateUpdates, 1);
    // Tasks are added before connections, so both ends of a connection exist by the time it
    // arrives.
    EXPECT_EQ(page.calls, QStringList({"clearTasks", "clearConnections", "task", "task", "connection"}));
    ASSERT_EQ(page.tasks.size(), 2);
    const RaruzazizTask &b = page.tasks.at(1);
    EXPECT_EQ(b.jsonImportJson, tasks[1].jsonImportJson);
    EXPECT_EQ(b.googleSheetsImportJson, tasks[1].googleSheetsImportJson);
    EXPECT_EQ(b.status, TaskStatus::notProcessed);
    EXPECT_FALSE(b.recordsOut.has_value());
    EXPECT_EQ(b.settingsStatus, "Correct");
    EXPECT_EQ(b.inputFieldLists, tasks[1].inputFieldLists);
    // The colour is not among the captured keys; it is derived again from the task type.
    EXPECT_EQ(b.color, TaskTypeInfo::getStyle(TaskType::importData).color);
    EXPECT_EQ(page.tasks.at(0).outputFieldList, tasks[0].outputFieldList);
    // Restoring what was captured captures the same again.
    EXPECT_EQ(Snapshot::fromAppState(page.tasks, page.connections), take());
}

TEST_F(SnapshotTest, RestoreMigratesExportTypesNormalisesOutputTypesAndFillsDefaults) {
    // A sparse task: the null settingsStatus and the missing fieldPropagationStatus and isDisabled
    // must each be given a default.
    const Json task = Json::parse(R"({"id":"e","type":"Export to Delimited","name":"E","inputData":"out.del|A,B",
        "position":{"x":1,"y":2},"outputFieldList":[{"name":"N","type":"DOUBLE","startPosition":0,"length":0}],
        "settingsStatus":null})");
    const RaruzazizTask restored = SnapshotLoader::taskFromMap(task);
    EXPECT_EQ(restored.type, "Export Data");
    // The old type name held the format, so migrating moves it into the input data as the "csv|"
    // prefix.
    EXPECT_EQ(restored.inputData, "csv|out.del|A,B");
    EXPECT_EQ(restored.position, QPointF(1, 2));
    EXPECT_EQ(restored.outputFieldList.first().type(), "Numeric");
    EXPECT_EQ(restored.settingsStatus, "Incorrect");
    EXPECT_EQ(restored.fieldPropagationStatus, "Needs attention");
    EXPECT_FALSE(restored.isDisabled);

    struct Migration {
        const char *type, *inputData, *newType, *newInputData;
    };
    // For Export Data the format word is trimmed and lowercased, and "excel|" is put in front when
    // none is recognised, even for empty input data. Input data already starting with a format
    // gets no second prefix. Other task types are left alone, although "csv|A" looks like an
    // export.
    const Migration migrations[] = {
        {"Export to Excel", "excel|a.xlsx", "Export Data", "excel|a.xlsx"},
        {"Export Data", "CSV |a.csv", "Export Data", "csv|a.csv"},
        {"Export Data", "", "Export Data", "excel|"},
        {"Export Data", "a.xlsx|x", "Export Data", "excel|a.xlsx|x"},
        {"Sort Data", "csv|A", "Sort Data", "csv|A"},
    };
    for (const Migration &m : migrations) {
        Json map = task;
        map["type"] = m.type;
        map["inputData"] = m.inputData;
        const RaruzazizTask migrated = SnapshotLoader::taskFromMap(map);
        EXPECT_EQ(migrated.type, m.newType) << m.type << " " << m.inputData;
        EXPECT_EQ(migrated.inputData, m.newInputData) << m.type << " " << m.inputData;
    }
}

TEST_F(SnapshotTest, ConnectorColoursAndBrokenEntries) {
    // Without a colour the default 0xFF2196F3 is used. 2147483903 is 0x800000FF, which shows that
    // a half-transparent alpha survives and that values above the signed 32-bit range are read
    // correctly.
    const std::pair<const char *, quint32> colours[] = {
        {R"({"sourceTaskId":"a","targetTaskId":"b"})", 0xFF2196F3},
        {R"({"sourceTaskId":"a","targetTaskId":"b","color":{"value":4278190335}})", 0xFF0000FF},
        {R"({"sourceTaskId":"a","targetTaskId":"b","color":{"value":2147483903}})", 0x800000FF},
    };
    for (const auto &[text, colour] : colours)
        EXPECT_EQ(SnapshotLoader::connectionFromMap(Json::parse(text)).color, colour) << text;

    // A missing colour is fine, but a colour object without a value is an error.
    EXPECT_THROW(
        SnapshotLoader::connectionFromMap(Json::parse(R"({"sourceTaskId":"a","targetTaskId":"b","color":{}})")),
        std::runtime_error);
    EXPECT_THROW(SnapshotLoader::connectionFromMap(Json::parse(R"({"sourceTaskId":1,"targetTaskId":"b"})")),
                 std::runtime_error);

    // A broken entry stops the restore; what was added before it stays.
    Page page;
    // The first entry is valid and the second lacks an id, so the restore fails halfway through.
    Snapshot broken({take().tasks().at(0), Json::parse(R"({"type":"Sort Data","name":"no id"})")}, {});
    EXPECT_THROW(page.load(broken), std::runtime_error);
    EXPECT_EQ(page.tasks.size(), 1);
}

} // namespace
