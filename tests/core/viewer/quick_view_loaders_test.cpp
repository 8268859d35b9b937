/*
 * Turns workflow JSON into a graph of nodes and connections, checks the size arithmetic for cards,
 * scripts and the dialog, and then loads flows and scripts from a real project database. The first
 * two tests need no storage. The last creates a project file in a temporary folder, opens it and
 * inserts its own rows before calling the loaders. A load that cannot succeed is expected to throw
 * QuickViewLoadException, whose exact message is compared.
 */
#include "viewer/quick_view_loaders.h"

#include "project/duckdb_manager.h"
#include "project/kto_project_open_support.h"
#include "text/json.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace kto;

namespace {

// The title is a fallback: it is used when the JSON carries no workflowName of its own.
QuickViewGraph graphOf(const char *json, const QString &title = "Fallback") {
    return QuickViewGraph::fromWorkflowJson(Json::parse(json), title);
}

TEST(QuickViewGraph, ReadsTasksAndEveryConnectionSpelling) {
    const QuickViewGraph graph = graphOf(R"({"workflowName":" Monthly ","tasks":[
        {"id":"a","type":"Open Table","inputData":"Sales","position":{"x":10,"y":20}},
        {"id":"b","name":"Out","type":"No such type"},
        {"id":"","type":"Sort Data"},
        {"id":"c"}],
      "connections":[{"sourceTaskId":"a","targetTaskId":"b"},{"from":"a","to":"c"},{"fromTaskId":"b","toTaskId":"c"},
                     {"from":"a","to":"gone"}]})");
    EXPECT_EQ(graph.title, "Monthly");
    ASSERT_EQ(graph.nodes.size(), 3) << "a task without an id is skipped";
    EXPECT_EQ(graph.nodes.at(0).position, QPointF(10, 20));
    EXPECT_EQ(graph.nodes.at(1).type, "No such type");
    EXPECT_EQ(graph.nodes.at(2).type, "Comments") << "no type: a Comments task";
    EXPECT_EQ(graph.nodes.at(2).name, "Comments");
    EXPECT_EQ(graph.nodes.at(2).position, QPointF(0, 0));
    ASSERT_EQ(graph.connections.size(), 3) << "a connection to no task is dropped";
    EXPECT_EQ(graph.connections.at(0).color, graph.nodes.at(0).color) << "the source task's colour";
    // The incoming names keep the order of the connections: a reaches c through the second entry,
    // b through the third.
    EXPECT_EQ(graph.nodes.at(2).inputConnections, (QStringList{"a", "b"}));
    EXPECT_EQ(graphOf(R"({"tasks":[]})").title, "Fallback");
    // A coordinate of the wrong JSON type throws, whereas a missing position becomes (0, 0).
    EXPECT_THROW(graphOf(R"({"tasks":[{"id":"a","position":{"x":"left"}}]})"), std::exception);
}

TEST(QuickViewLayout, SizesFollowTheContentWithinTheWindow) {
    EXPECT_EQ(graphOf(R"({"tasks":[{"type":"Sort Data"}]})").contentExtent(), QSizeF(344, 224));
    EXPECT_GE(graphOf(R"({"tasks":[{"id":"a","position":{"x":2000,"y":0}}]})").contentExtent().width(), 2180);
    EXPECT_EQ(QuickViewLayout::dialogSizeFor(QSizeF(344, 224), QSizeF(1280, 800)), QSizeF(520, 384));
    // The bound is 997.28, so content 5000 wide is cut down to less than the 1280 of the window.
    EXPECT_LE(QuickViewLayout::dialogSizeFor(QSizeF(5000, 100), QSizeF(1280, 800)).width(), 0.92 * 1084);
    const QSizeF window(1280, 800);
    // The height may pass the window's 800, as the 900 below shows, so this size is not yet
    // limited to the window.
    EXPECT_EQ(QuickViewLayout::scriptContentSize(QString("x\n").repeated(10), window).height(), 400);
    EXPECT_EQ(QuickViewLayout::scriptContentSize(QString("x\r\n").repeated(40), window).height(), 900);
    EXPECT_EQ(QuickViewLayout::scriptContentSize("", window).height(), 280);
    QuickViewNode png;
    png.type = "Export to PNG";
    png.inputData = " C:\\charts\\q1.png ";
    // The path is trimmed and cut after its last backslash, leaving the file name.
    EXPECT_EQ(QuickViewLayout::cardDetailLine(png), "q1.png");
    EXPECT_FALSE(QuickViewLayout::cardShowsOutput("Export to PNG"));
    EXPECT_TRUE(QuickViewLayout::cardShowsOutput("Sort Data"));
}

TEST(QuickViewLoaders, ReadProjectFlowsAndScriptsWithTheirRefusals) {
    QTemporaryDir dir;
    DuckDbManager db;
    const QString path = QuindleProjectCreator::createProjectFile(db, dir.path(), "quick");
    db.openProject(path);
    // f1 and f2 share a name to make a lookup by name ambiguous. f3 holds valid JSON that is an
    // array, not an object.
    db.execute(
        "INSERT INTO kto_meta.flows (flow_id, name, flow_json) VALUES ('f1', 'Twice', '{\"tasks\":[{\"id\":\"a\"}]}'), "
        "('f2', 'Twice', '{}'), ('f3', 'O''Neil', '[1]')");
    db.execute("INSERT INTO kto_meta.sql_scripts (script_id, name, body) VALUES ('s1', 'Clean', 'SELECT 1;')");
    EXPECT_EQ(QuickViewLoaders::loadKoFlow(db, path, "f1", "").nodes.size(), 1);
    // Another exception type passes through and fails the test. The fallback text matches none of
    // the expected messages, so a load that succeeds is noticed too.
    const auto refusal = [&](const std::function<void()> &load) {
        try {
            load();
        } catch (const QuickViewLoadException &error) {
            return error.message();
        }
        return QString("no refusal");
    };
    EXPECT_EQ(refusal([&] { QuickViewLoaders::loadKoFlow(db, path, " ", " "); }), "No flow selected to view.");
    EXPECT_EQ(refusal([&] { QuickViewLoaders::loadKoFlow(db, path, "", "Twice"); }),
              "Multiple flows named \"Twice\". Open the Do Flow editor and pick a specific flow.");
    EXPECT_EQ(refusal([&] { QuickViewLoaders::loadKoFlow(db, path, "nope", ""); }), "Flow not found (id: nope).");
    // The quotes must stay part of the name. Spliced into the SQL, the condition would match the
    // three flows and give the message about multiple flows instead.
    EXPECT_EQ(refusal([&] { QuickViewLoaders::loadKoFlow(db, path, "", "x' OR '1'='1"); }),
              "Flow not found: \"x' OR '1'='1\".");
    EXPECT_EQ(refusal([&] { QuickViewLoaders::loadKoFlow(db, path, "f3", ""); }), "Flow JSON is invalid.");
    EXPECT_EQ(refusal([&] { QuickViewLoaders::loadMacro(db, path, "  ", "m"); }), "No macro selected to view.");
    const QuickViewScript script = QuickViewLoaders::loadKoScript(db, path, {}, " Clean ");
    EXPECT_EQ(script.title, "Clean");
    EXPECT_EQ(script.body, "SELECT 1;");
    EXPECT_EQ(refusal([&] { QuickViewLoaders::loadKoScript(db, path, "s9", ""); }), "Script not found (id: s9).");
    // The message concerns the blank name, not the file, so the name is checked first.
    EXPECT_EQ(refusal([&] { QuickViewLoaders::loadAclScript("nowhere.ACL", " "); }), "No script selected to view.");
    EXPECT_TRUE(db.isOpen()) << "the open project stays open";
}

} // namespace
