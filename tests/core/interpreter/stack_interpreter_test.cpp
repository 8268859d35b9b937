#include "../project/project_fixture.h"
#include "interpreter/script_failure.h"
#include "interpreter/sql_executor.h"
#include "interpreter/stack_interpreter.h"
#include "project/objects/ai_flow_review_store.h"
#include "project/objects/ai_script_review_store.h"
#include "project/sql_logger.h"
#include "commands/kto_application_command_runner.h"

using namespace kto;
using kto::testing::ProjectFixture;

namespace {

// Stands in for the flow expansion: flows by name, each with a script; records what was generated.
class FakeFlows : public FlowScriptSource {
public:
    QMap<QString, std::pair<QString, QString>> flows; // name -> (id, script)
    QStringList generated;
    QStringList namespaces;

    CalledFlow findFlow(DuckDbManager &, const QString &name, const QString &) override {
        if (!flows.contains(name))
            throw DoFlowLoadFailure("DO FLOW flow not found: \"" + name + "\"");
        return {flows[name].first, name};
    }
    QString generateScript(DuckDbManager &, const CalledFlow &flow, const QString &ns, const QString &) override {
        generated << flow.flowName; // where the flow's imports would run
        namespaces << ns;
        return flows[flow.flowName].second;
    }
};

// Resolves {{vCount.Task002}} only.
class FakeVariables : public TaskVariableServices {
public:
    QString resolve(const QString &text, DuckDbManager &, TaskVariableResolveMode mode) override {
        if (text.contains("{{missing}}"))
            throw PlaceholderResolutionError("Variable not found or source table missing: {{missing}}");
        return QString(text).replace("{{vCount.Task002}}", mode == TaskVariableResolveMode::sql ? "'42'" : "42");
    }
};

class StackInterpreterTest : public ProjectFixture {
protected:
    FakeFlows flows;
    FakeVariables variables;
    QStringList completed;
    QList<std::tuple<QString, int, int>> progress;
    QStringList notices;

    ScriptRunRequest request(const QString &script) {
        ScriptRunRequest r;
        r.script = script;
        r.source = "SQL Script";
        r.rootName = "Root";
        r.onLoopComplete = [this](const QString &name) { completed << name; };
        r.onLoopProgress = [this](const QString &name, int k, int n) { progress.append({name, k, n}); };
        r.onNotice = [this](const QString &text) { notices << text; };
        return r;
    }
    ScriptRunResult run(const ScriptRunRequest &r) {
        return executeSqlWithStackInterpreter(manager, r, {&variables, nullptr, &flows});
    }
    ScriptRunResult run(const QString &script) { return run(request(script)); }

    void saveScript(const QString &name, const QString &body) {
        manager.execute("INSERT INTO kto_meta.sql_scripts (script_id, name, body) VALUES (?, ?, ?)",
                        {name + "-id", name, body});
    }
    QStringList loggedCommands() {
        QStringList texts;
        for (const ResultRow &row : manager.query("SELECT command_text FROM kto_meta.command_log ORDER BY log_id"))
            texts << row.value("command_text").toString();
        return texts;
    }
};

TEST_F(StackInterpreterTest, ResultMapHasExactlyTheEightKeys) {
    const QVariantMap map = run("SELECT 1 AS a; CREATE TABLE t (x INT); SELECT 2 AS b").toVariantMap();
    EXPECT_EQ(map.keys(), (QStringList{"abortedByUser", "errorCount", "errors", "failedStatementNumber", "firstError",
                                       "hasError", "queryResults", "successCount"}));
    EXPECT_EQ(map["successCount"].toInt(), 3);
    const QVariantMap results = map["queryResults"].toMap();
    EXPECT_EQ(results.keys(), (QStringList{"Statement 1", "Statement 3"})); // only statements with rows
    EXPECT_EQ(results["Statement 3"].toList().first().toMap()["b"].toInt(), 2);
    EXPECT_TRUE(map["firstError"].isNull());
    EXPECT_TRUE(map["failedStatementNumber"].isNull());
}

TEST_F(StackInterpreterTest, CommentsReachTheCommandLogAheadOfTheNextStatement) {
    const ScriptRunResult onlyComments = run("-- one\n-- two {{vCount.Task002}}");
    EXPECT_EQ(onlyComments.successCount, 0);
    EXPECT_FALSE(onlyComments.hasError);
    EXPECT_EQ(loggedCommands(), (QStringList{"-- one\n-- two 42"}));

    manager.execute("DELETE FROM kto_meta.command_log");
    run("SELECT 1;\n-- between {{missing}}\nSELECT 2;\n-- trailing");
    EXPECT_EQ(loggedCommands(), (QStringList{"SELECT 1", "-- between {{missing}}", "SELECT 2", "-- trailing"}));
}

TEST_F(StackInterpreterTest, CalledScriptFailureNamesItsFrameIndexAndCallStack) {
    saveScript("A", "SELECT 1; DO SCRIPT 'B'");
    saveScript("B", "SELECT 2; SELECT * FROM missing_table; SELECT 3");
    const ScriptRunResult result = run("SELECT 0; DO SCRIPT 'A'; SELECT 99");
    ASSERT_TRUE(result.hasError);
    // 1 SELECT 0, 2 DO A, 3 SELECT 1, 4 DO B, 5 SELECT 2, 6 the failure
    EXPECT_EQ(result.failedStatementNumber, 6);
    EXPECT_EQ(result.successCount, 3);
    EXPECT_EQ(result.errors.size(), 1);
    EXPECT_TRUE(result.firstError->startsWith("Script \"B\" failed at global statement #6 (statement index 1 of 3 in "
                                              "that script).\nStatement 6: "))
        << result.firstError->toStdString();
    EXPECT_TRUE(result.firstError->endsWith("\nCall stack (root → current / failing frame): Root -> A -> B"));
    EXPECT_FALSE(result.toVariantMap()["abortedByUser"].toBool());
}

struct CallCase {
    const char *name;
    QMap<QString, QString> scripts;
    const char *root;
    const char *rootName;
    QString error;
};

TEST_F(StackInterpreterTest, RefusesRecursionDepthAndMissingScripts) {
    QMap<QString, QString> deep;
    for (int i = 1; i <= 10; ++i)
        deep.insert(QString("S%1").arg(i), i < 10 ? QString("DO SCRIPT 'S%1'").arg(i + 1) : "SELECT 1");
    const CallCase cases[] = {
        {"cycle",
         {{"A", "DO SCRIPT 'B'"}, {"B", "DO SCRIPT 'A'"}},
         "DO SCRIPT 'A'",
         "Root",
         "Recursive script call detected: Root -> A -> B -> A\n(DO targets a script that is already active on the call "
         "stack.)"},
        {"root named like the script",
         {{"A", "SELECT 1"}},
         "DO SCRIPT 'A'",
         "A",
         "Recursive script call detected: A -> A\n(DO targets a script that is already active on the call stack.)"},
        {"depth", deep, "DO SCRIPT 'S1'", "Root",
         "Maximum script nesting depth (10) exceeded.\nChain: Root -> S1 -> S2 -> S3 -> S4 -> S5 -> S6 -> S7 -> S8 -> "
         "S9 "
         "→ attempted \"S10\""},
        {"missing",
         {},
         "DO SCRIPT 'Nope'",
         "Root",
         "DO script not found: \"Nope\"\n(No row in kto_meta.sql_scripts with this name.)\nCall stack (root → "
         "current): Root"},
        {"lone end",
         {},
         "SELECT 1; END GROUP LOOP",
         "Root",
         "END GROUP LOOP without a matching BEGIN GROUP LOOP (script \"Root\")."},
    };
    for (const CallCase &c : cases) {
        manager.execute("DELETE FROM kto_meta.sql_scripts");
        for (auto it = c.scripts.begin(); it != c.scripts.end(); ++it)
            saveScript(it.key(), it.value());
        ScriptRunRequest r = request(c.root);
        r.rootName = c.rootName;
        const ScriptRunResult result = run(r);
        EXPECT_EQ(result.firstError, c.error) << c.name;
    }
}

TEST_F(StackInterpreterTest, AScriptFromAnAiAnswerIsNotCalledBeforeItsFirstRunInTheEditor) {
    manager.execute("CREATE TABLE Sales AS SELECT 1 AS id");
    saveScript("Tidy", "DROP TABLE Sales");
    AiScriptReviewStore::markFromAnswer(manager, "Tidy-id", "DROP TABLE Sales");
    const ScriptRunResult result = run("DO SCRIPT 'Tidy'");
    ASSERT_TRUE(result.hasError);
    EXPECT_TRUE(result.firstError->startsWith(AiScriptReviewStore::notReviewedText("Tidy")))
        << result.firstError->toStdString();
    EXPECT_EQ(scalar("SELECT count(*) FROM Sales"), QVariant(qint64(1)));

    AiScriptReviewStore::approveHere(manager, "Tidy-id"); // the editor's first run was confirmed
    EXPECT_FALSE(run("DO SCRIPT 'Tidy'").hasError);
}

TEST_F(StackInterpreterTest, AFlowProposedByTheAssistantIsNotCalledBeforeItsFirstRunInTheBuilder) {
    flows.flows["Proposed"] = {"f-ai", "SELECT 1"};
    AiFlowReviewStore::markFromAnswer(manager, "f-ai", {{"t1", {"Sales", {}}}});
    const ScriptRunResult result = run("DO FLOW 'Proposed'");
    ASSERT_TRUE(result.hasError);
    EXPECT_TRUE(result.firstError->startsWith(AiFlowReviewStore::notReviewedText("Proposed")))
        << result.firstError->toStdString();
    EXPECT_TRUE(flows.generated.isEmpty()) << "its imports did not run";

    AiFlowReviewStore::approveHere(manager, "f-ai"); // the builder's first run was confirmed
    const ScriptRunResult approved = run("DO FLOW 'Proposed'");
    EXPECT_FALSE(approved.hasError) << approved.firstError.value_or(QString()).toStdString();
}

TEST_F(StackInterpreterTest, NineNestedCallsRunAndEmptyScriptsAreNoError) {
    for (int i = 1; i <= 9; ++i)
        saveScript(QString("S%1").arg(i), i < 9 ? QString("DO SCRIPT 'S%1'").arg(i + 1) : "SELECT 9 AS deepest");
    saveScript("Empty", "");
    const ScriptRunResult result = run("DO SCRIPT 'S1'; DO SCRIPT 'Empty'; SELECT 1");
    EXPECT_FALSE(result.hasError) << result.firstError.value_or("").toStdString();
    EXPECT_EQ(result.successCount, 2);
    EXPECT_EQ(result.queryResults.first().first, "Statement 10");
}

TEST_F(StackInterpreterTest, CalledCodeTakesTheTaskNamespaceOfTheStep) {
    saveScript("Make", "CREATE TABLE Task001 AS SELECT 1 AS v");
    ScriptRunRequest r = request("DO SCRIPT 'Make'");
    r.stepId = "Task003";
    EXPECT_FALSE(run(r).hasError);
    EXPECT_EQ(scalar("SELECT v FROM Task003_Task001").toInt(), 1);

    r.stepId = "Sort 1"; // no task namespace: the name stays
    EXPECT_FALSE(run(r).hasError);
    EXPECT_EQ(scalar("SELECT v FROM Task001").toInt(), 1);
}

TEST_F(StackInterpreterTest, DoFlowRefusesRecursionBeforeItsImportsRun) {
    flows.flows["Self"] = {"f1", "SELECT 1;\nDO FLOW 'Self'"};
    flows.flows["Other"] = {"f2", "SELECT 2"};
    ScriptRunRequest r = request("DO FLOW 'Self'");
    r.stepId = "Task004";
    const ScriptRunResult result = run(r);
    EXPECT_EQ(result.firstError,
              "Recursive flow call detected: Root -> flow:Self -> Self → Self\n(DO FLOW targets a flow "
              "already active on the call stack.)");
    EXPECT_EQ(flows.generated, QStringList{"Self"}); // the second call generated nothing
    EXPECT_EQ(flows.namespaces, QStringList{"Task004"});

    const ScriptRunResult missing = run("DO FLOW 'Gone'");
    EXPECT_EQ(missing.firstError,
              "DO FLOW failed to load \"Gone\": DO FLOW flow not found: \"Gone\"\nCall stack (root → "
              "current): Root");
    EXPECT_EQ(missing.failedStatementNumber, 1);

    const ScriptRunResult other = run("DO FLOW Other; SELECT 3");
    EXPECT_FALSE(other.hasError);
    EXPECT_EQ(other.successCount, 2);

    const ScriptRunResult unwired = executeSqlWithStackInterpreter(manager, request("DO FLOW 'Other'"));
    EXPECT_EQ(unwired.firstError,
              "DO FLOW failed to expand \"Other\": Exception: flow expansion is not available in this "
              "build.\nCall stack (root → current): Root");
}

TEST_F(StackInterpreterTest, GroupLoopSetsItsVariablesPerRowAndReportsProgress) {
    manager.execute("CREATE TABLE drivers (Region TEXT)");
    manager.execute("INSERT INTO drivers VALUES ('North'), (NULL), ('O''Brien\nline2')");
    manager.execute("CREATE TABLE seen (v TEXT, k INT)");
    const QString script = "BEGIN GROUP LOOP\n     NAME = 'R''s'\n     TABLE = \"drivers\"\n     COLUMN = \"region\"\n"
                           "     VARIABLE = \"vGroupField\"\n     MODE = EVERY;\n"
                           "INSERT INTO seen SELECT getvariable('vGroupField'), getvariable('vGroupLoopOrd');\n"
                           "END GROUP LOOP;\nSELECT count(*) AS n FROM seen";
    ::testing::internal::CaptureStdout();
    const ScriptRunResult result = run(script);
    const std::string said = ::testing::internal::GetCapturedStdout();
    ASSERT_FALSE(result.hasError) << result.firstError->toStdString();
    // The loop's own SET VARIABLE and the body's INSERT are plain statements, not something unknown.
    EXPECT_EQ(said.find("Warning: statement"), std::string::npos) << said;
    const ResultRows seen = manager.query("SELECT v, k FROM seen ORDER BY k");
    ASSERT_EQ(seen.size(), 3);
    EXPECT_EQ(seen[1].value("v").toString(), ""); // NULL gives the empty text
    EXPECT_EQ(seen[2].value("v").toString(), "O'Brien\nline2");
    EXPECT_EQ(result.successCount, 3 * 3 + 1); // two SET VARIABLE and the body per row, then the count
    EXPECT_EQ(progress, (QList<std::tuple<QString, int, int>>{{"R's", 1, 3}, {"R's", 2, 3}, {"R's", 3, 3}}));
    EXPECT_EQ(completed, QStringList{"R's"});
    const QStringList log = loggedCommands();
    EXPECT_TRUE(log.contains("-- Loop \"R's\" 1/3 — region=North"));
    EXPECT_TRUE(log.contains("-- Loop \"R's\" 2/3"));
    EXPECT_TRUE(log.contains("-- Loop \"R's\" 3/3 — region=O'Brien line2")); // no line break in the comment
}

TEST_F(StackInterpreterTest, GroupLoopFailuresAndTheRowCap) {
    manager.execute("CREATE TABLE big AS SELECT range AS id FROM range(1500)");
    const QString head = "BEGIN GROUP LOOP\n NAME = 'L'\n TABLE = big\n COLUMN = id;\n";
    ScriptRunRequest first = request(head + "SELECT 1 WHERE false;\nEND GROUP LOOP");
    first.shouldStop = [this] { return !progress.isEmpty(); }; // the count is known at the first iteration
    const ScriptRunResult capped = run(first);
    ASSERT_TRUE(capped.abortedByUser);
    EXPECT_EQ(progress.first(), std::make_tuple(QString("L"), 1, 1000));
    const QString cap = "Loop \"L\": driver \"big\" has more than 1000 rows; only the first 1000 are used.";
    EXPECT_EQ(notices, QStringList{cap});
    EXPECT_TRUE(loggedCommands().contains("-- " + cap + "\n-- Loop \"L\" 1/1000 — id=0"));

    manager.execute("CREATE TABLE empty_driver (id INT)");
    EXPECT_EQ(run("BEGIN GROUP LOOP\n TABLE = empty_driver\n COLUMN = id;\nSELECT 1;\nEND GROUP LOOP;\nSELECT 2")
                  .successCount,
              1);

    struct LoopCase {
        QString script;
        QString error;
    } cases[] = {
        {"BEGIN GROUP LOOP\n TABLE = big, COLUMN = id;\nEND GROUP LOOP",
         "BEGIN GROUP LOOP is missing TABLE / COLUMN (or could not be parsed).\nStatement: BEGIN GROUP LOOP\n TABLE = "
         "big, "
         "COLUMN = id"},
        {head + "BEGIN GROUP LOOP\n TABLE = big\n COLUMN = id;\nEND GROUP LOOP",
         "Nested BEGIN GROUP LOOP is not supported (group \"L\")."},
        {head + "SELECT 1", "BEGIN GROUP LOOP \"L\" has no matching END GROUP LOOP."},
        {"BEGIN GROUP LOOP\n TABLE = nope\n COLUMN = id;\nEND GROUP LOOP",
         "GROUP LOOP \"Loop\" failed reading driver \"nope\": DuckDbException: "},
    };
    for (const LoopCase &c : cases) {
        const ScriptRunResult result = run(c.script);
        ASSERT_TRUE(result.firstError) << c.script.toStdString();
        EXPECT_TRUE(result.firstError->startsWith(c.error)) << result.firstError->toStdString();
    }
}

TEST_F(StackInterpreterTest, StopEndsTheRunAndReportsRunningLoopsComplete) {
    manager.execute("CREATE TABLE five AS SELECT range AS id FROM range(5)");
    ScriptRunRequest r =
        request("BEGIN GROUP LOOP\n NAME = 'L'\n TABLE = five\n COLUMN = id;\nSELECT 1;\nEND GROUP LOOP;\nSELECT 2");
    r.shouldStop = [this] { return !progress.isEmpty() && std::get<1>(progress.last()) == 3; };
    const ScriptRunResult result = run(r);
    EXPECT_TRUE(result.abortedByUser);
    EXPECT_FALSE(result.hasError);
    EXPECT_EQ(result.errorCount, 0);
    EXPECT_EQ(completed, QStringList{"L"});
    EXPECT_EQ(result.successCount, 6); // two iterations of three statements
}

TEST_F(StackInterpreterTest, StatementExecutionRefusalsAndApplicationCommands) {
    const StatementContext context{std::nullopt, std::nullopt, "SQL Script", 4, std::nullopt};
    struct ExecCase {
        QString statement;
        QString error;
        int logRows;
    } cases[] = {
        {"RUN PYTHON\nscript = 'x'", "Statement 4: This task type is currently unavailable.", 0},
        {"DO SCRIPT 'A'",
         "Statement 4: `DO …` is a Visual Flow interpreter command and must not be sent to the engine. "
         "It should have been handled by the stack interpreter.",
         0},
        {"DO MACRO 'm'",
         "Statement 4: `DO MACRO` is a Visual Flow interpreter command and must not be sent to the engine. "
         "It should have been handled by the stack interpreter.",
         0},
        {"END GROUP LOOP",
         "Statement 4: `BEGIN/END GROUP LOOP` is a Visual Flow interpreter command and must not be sent "
         "to the engine. It should have been handled by the stack interpreter.",
         0},
        {"DROP TABLE kto_meta.flows", "Statement 4: Access denied: cannot DROP objects in kto_meta.", 0},
        {"-- c\n\nimport json into \"t\" FROM CONFIG '{}'",
         // The importer refuses a configuration without its column lists.
         "Statement 4: KTO Import JSON failed: \"column", 1},
        {"-- c\nEXPORT TO PNG {}", "Statement 4: KTO EXPORT TO PNG failed: EXPORT TO PNG is missing JSON payload", 1},
        {"SELECT {{missing}}", "Statement 4: Variable not found or source table missing: {{missing}}", 0},
        {"INSERT INTO nowhere VALUES (1)", "Statement 4: Catalog Error: ", 1},
        {"CREATE TABLE x AS SELECT * FROM nowhere", "Statement 4: Catalog Error: ", 1},
    };
    FakeVariables fake;
    KtoApplicationCommandRunner commands;
    for (const ExecCase &c : cases) {
        manager.execute("DELETE FROM kto_meta.command_log");
        const StatementOutcome outcome = SqlExecutor::executeCommand(c.statement, manager, context, {&fake, &commands});
        EXPECT_FALSE(outcome.success) << c.statement.toStdString();
        EXPECT_TRUE(outcome.error && outcome.error->startsWith(c.error)) << outcome.error.value_or("").toStdString();
        EXPECT_EQ(scalar("SELECT count(*) FROM kto_meta.command_log").toInt(), c.logRows) << c.statement.toStdString();
    }
    // an application command's own row holds the statement as received and the failure's text
    manager.execute("DELETE FROM kto_meta.command_log");
    SqlExecutor::executeCommand("IMPORT KTO INTO \"t\"", manager, context, {nullptr, &commands});
    const ResultRows rows =
        manager.query("SELECT command_text, status, error_message, rows_affected FROM kto_meta.command_log");
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].value("status").toString(), "error");
    EXPECT_EQ(rows[0].value("error_message").toString(), "Expected: IMPORT KTO INTO \"Table\" FROM "
                                                         "PROJECT 'path\\to\\file.kto' SOURCE \"SourceTableName\"");
    EXPECT_EQ(rows[0].value("rows_affected").toInt(), 0);

    const StatementOutcome empty = SqlExecutor::executeCommand("SELECT 1 WHERE false", manager, context);
    EXPECT_TRUE(empty.success);
    EXPECT_FALSE(empty.queryRows);
    const StatementOutcome resolved =
        SqlExecutor::executeCommand("SELECT {{vCount.Task002}} AS v", manager, context, {&fake, nullptr});
    EXPECT_EQ(resolved.queryRows->first().value("v").toString(), "42");
}

TEST_F(StackInterpreterTest, ApplicationCommandsResolvePlaceholdersInsideEachValue) {
    class Recorder : public ApplicationCommandRunner {
    public:
        QString payload;
        QString resolved;
        ApplicationCommandOutcome run(const ApplicationCommandContext &context) override {
            payload = context.payload;
            resolved = context.resolveValue("n={{vCount.Task002}}");
            return {7, "KTO IMPORT JSON completed (7 rows)"};
        }
    } recorder;
    FakeVariables fake;
    const StatementContext context{QString("flow-1"), std::nullopt, "Visual Flow", 2, QString("Task002")};
    const StatementOutcome outcome =
        SqlExecutor::executeCommand("-- lead\nIMPORT JSON INTO \"t\" FROM CONFIG '{\"x\":\"{{vCount.Task002}}\"}'",
                                    manager, context, {&fake, &recorder});
    EXPECT_TRUE(outcome.success);
    EXPECT_EQ(recorder.payload, "IMPORT JSON INTO \"t\" FROM CONFIG '{\"x\":\"{{vCount.Task002}}\"}'"); // unresolved
    EXPECT_EQ(recorder.resolved, "n=42");
    const ResultRows rows =
        manager.query("SELECT status, result_summary, rows_affected, flow_id, step_id FROM kto_meta.command_log");
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].value("result_summary").toString(), "KTO IMPORT JSON completed (7 rows)");
    EXPECT_EQ(rows[0].value("rows_affected").toInt(), 7);
    EXPECT_EQ(rows[0].value("step_id").toString(), "Task002");
}

} // namespace

namespace {

TEST_F(StackInterpreterTest, DefaultServicesResolvePlaceholdersWithTheTaskVariableResolver) {
    manager.execute("CREATE TABLE out (v INTEGER)");
    const ScriptRunResult result = executeSqlWithStackInterpreter(
        manager, request("SET VARIABLE vLimit = 7; INSERT INTO out SELECT {{vLimit}} + 1"));
    ASSERT_FALSE(result.hasError) << result.firstError.value_or("").toStdString();
    EXPECT_EQ(manager.query("SELECT v FROM out").first().value("v").toInt(), 8);

    const ScriptRunResult missing = executeSqlWithStackInterpreter(manager, request("SELECT {{vNoSuchVariable}}"));
    EXPECT_TRUE(missing.hasError);
    EXPECT_TRUE(missing.firstError.value_or("").contains("vNoSuchVariable"))
        << missing.firstError.value_or("").toStdString();
}

// The check after a CREATE TABLE counts the table the engine made, whatever follows or surrounds its name.
TEST_F(StackInterpreterTest, CreatedTableLineNamesTheTableTheEngineMade) {
    manager.execute("CREATE SCHEMA sales");
    const struct {
        const char *statement;
        const char *line;
    } cases[] = {
        {"CREATE TABLE t(i INT)", "  Created table t holds 0 rows (warning: empty)"},
        {"CREATE OR REPLACE TABLE \"My Table\" AS SELECT 1 AS x", "  Created table My Table holds 1 row"},
        {"CREATE TABLE main.\"a\"\"b\"(i INT)", "  Created table main.a\"b holds 0 rows (warning: empty)"},
        {"create table sales . \"Q1\" as select * from range(3)", "  Created table sales.Q1 holds 3 rows"},
        {"CREATE TABLE IF NOT EXISTS t(i INT)", "  Created table t holds 0 rows (warning: empty)"},
    };
    for (const auto &c : cases) {
        ::testing::internal::CaptureStdout();
        const ScriptRunResult result = run(QString::fromUtf8(c.statement));
        const QString out = QString::fromStdString(::testing::internal::GetCapturedStdout());
        EXPECT_FALSE(result.hasError) << result.firstError.value_or("").toStdString();
        EXPECT_TRUE(out.contains(QString::fromUtf8(c.line) + "\n")) << c.statement << "\n" << out.toStdString();
        EXPECT_FALSE(out.contains("Could not verify")) << out.toStdString();
    }
    // A statement that only mentions the words creates nothing to count.
    ::testing::internal::CaptureStdout();
    run("SELECT 'CREATE TABLE x(i INT)' AS text");
    EXPECT_FALSE(QString::fromStdString(::testing::internal::GetCapturedStdout())
                     .contains("created table", Qt::CaseInsensitive));
}

// A PIVOT without an IN list runs as the one statement the user wrote; a table made from a table function
// of the same name is no copy of itself.
TEST_F(StackInterpreterTest, PivotAndTableFunctionStatementsRun) {
    const ScriptRunResult result =
        run("CREATE TABLE Cities AS SELECT * FROM (VALUES ('NL', 2000, 10), ('US', 2000, 20), ('NL', 2010, 15)) "
            "v(Country, Year, Population);\n"
            "PIVOT Cities ON Country USING sum(Population) GROUP BY Year;\n"
            "CREATE TABLE Wide AS PIVOT Cities ON Country USING sum(Population) GROUP BY Year;\n"
            "CREATE TABLE range AS SELECT range AS n FROM range(100);");
    ASSERT_FALSE(result.hasError) << result.firstError.value_or("").toStdString();
    EXPECT_EQ(scalar("SELECT string_agg(column_name, ',' ORDER BY column_index) FROM duckdb_columns() "
                     "WHERE table_name = 'Wide'")
                  .toString(),
              "Year,NL,US");
    EXPECT_EQ(scalar("SELECT count(*) FROM range").toLongLong(), 100);
}

} // namespace
