/*
 * Checks loading a workflow file from disk into a page. Each test writes a small JSON document to
 * a temporary directory, loads it through the page's callbacks and looks at the tasks,
 * connections, counter and names that result. The page records its callbacks as events; part of
 * the work is put off behind a wait and happens only when the test calls runPending. A failed load
 * must leave the page untouched.
 */
#include "model/flow/workflow_file_loader.h"
#include "core/model/flow_page_fixture.h"
#include "core/model/qt_print.h"
#include "core/model/task_fixtures.h"
#include "support/test_files.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace kto;

namespace {

class WorkflowFileLoaderTest : public ::testing::Test {
protected:
    QString write(const QString &name, const char *text) { return kto::testing::writeBytes(dir.filePath(name), text); }
    void load(const QString &path) {
        WorkflowFileLoader::loadWorkflowFromFileDirect(page, path, page.fileCallbacks(), test::parseTestJoin);
    }

    QTemporaryDir dir;
    test::FlowPage page;
};

TEST_F(WorkflowFileLoaderTest, LoadsTasksConnectionsAndCounterFromTheFile) {
    // Connection ends may be named fromTaskId/toTaskId or sourceTaskId/targetTaskId, even mixed
    // within one entry, but plain from/to is not understood. Task c is left without inputData on
    // purpose.
    load(write("Sales.kto.json", R"({"version":"1.3.0","taskCounter":3,"liveDataView":{"enabled":true},"tasks":[
        {"id":"a","type":"Open Table","name":"Task007","inputData":"Orders","position":{"x":1,"y":2}},
        {"id":"b","type":"Export to Delimited","name":"Out","inputData":"o.csv","position":{"x":3,"y":4}},
        {"id":"c","type":"Import Data","name":"In","position":{"x":3,"y":4}}],
      "connections":[{"fromTaskId":"a","toTaskId":"b"},{"sourceTaskId":"a","targetTaskId":"zz"},
                     {"from":"a","to":"b"},{"toTaskId":"b","sourceTaskId":"c"}]})"));
    // Only the ".kto" part is taken out of the file name; ".json" stays.
    EXPECT_EQ(page.flowName, "Sales.json");
    EXPECT_EQ(page.taskCounter, 8); // the stored 3 lags behind Task007
    // The document has liveDataView, yet this way of loading does not set it on the page.
    EXPECT_FALSE(page.liveDataView.has_value());
    ASSERT_EQ(page.tasks.size(), 3);
    EXPECT_EQ(page.tasks[1].type, "Export Data");
    EXPECT_EQ(page.tasks[1].inputData, "csv|o.csv");
    // One report for one migrated task, the Export to Delimited one.
    EXPECT_EQ(page.migratedReports, QList<int>({1}));
    ASSERT_EQ(page.connections.size(), 2); // the unknown target and the from/to entry are dropped
    EXPECT_EQ(page.connections[0], (TaskConnection{"a", "b", 0xFF2196F3}));
    EXPECT_EQ(page.connections[1].sourceTaskId, "c");
    EXPECT_EQ(page.tasks[1].inputConnections, QStringList({"a", "c"}));
    EXPECT_EQ(page.events, QStringList({"clear", "tableFields a", "restoreImport c", "wait 200"}));
    // Cleared so that the next check sees only what the delayed step does.
    page.events.clear();
    page.runPending();
    EXPECT_EQ(page.events, QStringList({"refreshFields", "refresh", "resetHistory", "refresh"}));
    EXPECT_TRUE(page.notices.isEmpty());
}

TEST_F(WorkflowFileLoaderTest, CounterTakesTheLargerOfStoredAndNames) {
    // The counter is the larger of the stored value and the highest task number plus one: 17 beats
    // 2 + 1. A stored value that is text is ignored, so "9" loses to 4 + 1 = 5.
    const struct {
        const char *doc;
        qint64 counter;
    } cases[] = {
        {R"({"taskCounter":17,"tasks":[{"id":"a","type":"Sort Data","name":"Task2","position":{"x":1,"y":2}}]})", 17},
        {R"({"tasks":[]})", 1},
        {R"({"taskCounter":"9","tasks":[{"id":"a","type":"Sort Data","name":"task4","position":{"x":1,"y":2}}]})", 5},
    };
    for (const auto &c : cases) {
        test::FlowPage fresh;
        WorkflowFileLoader::loadWorkflowFromFileDirect(fresh, write("f.json", c.doc), fresh.fileCallbacks(),
                                                       test::parseTestJoin);
        EXPECT_EQ(fresh.taskCounter, c.counter) << c.doc;
    }
}

TEST_F(WorkflowFileLoaderTest, AclProjectPathLinksThePageAndShowsTheNoticeWhileMounted) {
    load(write("f.json", R"({"workflowName":"Named","aclProjectPath":"C:\\work\\Audit.v2.acl","tasks":[]})"));
    // A workflowName in the document takes precedence over the file name.
    EXPECT_EQ(page.flowName, "Named");
    EXPECT_EQ(page.aclPath, "C:\\work\\Audit.v2.acl");
    // Only the last extension is removed, and backslashes count as path separators on every
    // platform.
    EXPECT_EQ(page.aclName, "Audit.v2");
    EXPECT_EQ(page.events, QStringList({"clear", "aclData", "startupHandled", "wait 200"}));
    page.runPending();
    EXPECT_EQ(page.notices, QStringList({"Workflow loaded with ACL project: Audit.v2 /3"}));

    // The notice belongs to the delayed step, so a page that has gone by then must not be shown
    // one.
    test::FlowPage gone;
    gone.mounted = false;
    WorkflowFileLoader::loadWorkflowFromFileDirect(gone, write("g.json", R"({"aclProjectPath":"/a/B.acl"})"),
                                                   gone.fileCallbacks(), test::parseTestJoin);
    gone.runPending();
    EXPECT_TRUE(gone.notices.isEmpty());
}

TEST_F(WorkflowFileLoaderTest, FailedLoadLeavesThePageAsItWas) {
    const QString missing = dir.filePath("none.json");
    const struct {
        QString path;
        QString error; // empty: any
    } cases[] = {
        {missing, "Error loading workflow from " + missing + ": Workflow file does not exist: " + missing},
        {write("bad.json", "{not json"), {}},
        {write("task.json", R"({"tasks":[{"id":"a","type":"Sort Data","name":"n","position":{"x":1,"y":2}},
                                        {"id":"b","type":"Sort Data","name":"n"}]})"),
         {}},
    };
    for (const auto &c : cases) {
        test::FlowPage untouched;
        untouched.tasks.append(test::makeTask("old", "Open Table"));
        try {
            WorkflowFileLoader::loadWorkflowFromFileDirect(untouched, c.path, untouched.fileCallbacks(),
                                                           test::parseTestJoin);
            ADD_FAILURE() << "no error for " << c.path.toStdString();
        } catch (const std::exception &error) {
            if (!c.error.isEmpty()) {
                EXPECT_EQ(QString::fromUtf8(error.what()), c.error);
            }
        }
        // No events means that not even the clearing ran: the whole document has to be read before
        // the page is changed. A snapshot restore differs, as it keeps what was added before the
        // error.
        EXPECT_TRUE(untouched.events.isEmpty());
        EXPECT_EQ(untouched.tasks.size(), 1);
        EXPECT_TRUE(untouched.workflowPath.isEmpty());
    }
}

TEST(WorkflowFileLoader, FlowNameFromPath) {
    // The ".kto" extension is dropped while ".json" is kept, for both Windows and Unix paths.
    EXPECT_EQ(WorkflowFileLoader::flowNameFromPath("C:\\flows\\Sales.kto"), "Sales");
    EXPECT_EQ(WorkflowFileLoader::flowNameFromPath("/home/u/flows/Q1.json"), "Q1.json");
}

} // namespace
