#include "interpreter/do_commands.h"
#include "model/task/do_flow_config.h"
#include "interpreter/do_script_task_namespace.h"

#include <gtest/gtest.h>

using namespace kto;

namespace {

struct DoCase {
    const char *statement;
    std::optional<QString> script;
};

TEST(DoCommandTest, ReadsDoScriptStatements) {
    const DoCase cases[] = {
        {"DO SCRIPT 'Monthly close'", "Monthly close"},
        {"do script \"Monthly close\"", "Monthly close"},
        {"DO SCRIPT Monthly close", std::nullopt},
        {"DO SCRIPT 'it''s'", "it's"},
        {"DO SCRIPT 'a' b", std::nullopt},
        {"DO SCRIPT 'a';", "a"},
        {"DO SCRIPT 'a';;", std::nullopt},
        {"DO SCRIPT 'unterminated", std::nullopt},
        {"DO SCRIPT Single", "Single"},
        {"-- c1\n\n-- c2\nDO SCRIPT 'A'", "A"},
        {"DO SCRIPT 'A'\nSELECT 1", std::nullopt},
        {"DO SCRIPT ''", std::nullopt},
    };
    for (const DoCase &c : cases) {
        const std::optional<DoScriptPayload> payload = DoScriptCommand::tryParseDoScriptOnlyStatement(c.statement);
        EXPECT_EQ(payload ? std::optional<QString>(payload->scriptName) : std::nullopt, c.script) << c.statement;
    }
}

TEST(DoCommandTest, ReadsDoFlowStatementsOnly) {
    EXPECT_EQ(DoFlowCommand::tryParseDoFlowOnlyStatement("-- a\n-- b\nDo Flow 'Sales'")->flowName, "Sales");
    EXPECT_FALSE(DoFlowCommand::tryParseDoFlowOnlyStatement("DO FLOW 'Sales'\nSELECT 1"));
    EXPECT_FALSE(DoFlowCommand::tryParseDoFlowOnlyStatement("DO SCRIPT 'Sales'"));
    EXPECT_FALSE(DoScriptCommand::tryParseDoScriptOnlyStatement("DO FLOW 'Sales'"));
}

struct NamespaceCase {
    const char *statement;
    const char *taskNamespace;
    const char *rewritten;
};

TEST(DoScriptTaskNamespaceTest, PrefixesWholeTaskNamesOutsideLiteralsAndComments) {
    const NamespaceCase cases[] = {
        {"CREATE TABLE Task001 AS SELECT * FROM Task003_Task002", "Task003",
         "CREATE TABLE Task003_Task001 AS SELECT * FROM Task003_Task002"},
        {"SELECT * FROM Task003", "Task003", "SELECT * FROM Task003_Task003"},
        {"SELECT * FROM MyTask12", "Task003", "SELECT * FROM MyTask12"},
        {"SELECT * FROM \"Task001\"", "Task003", "SELECT * FROM \"Task003_Task001\""},
        {"SELECT * FROM Task002_Task005", "Task003", "SELECT * FROM Task003_Task002_Task005"},
        {"SELECT 'Task001' AS label -- from Task001\nFROM Task001 /* Task001 */", "Task003",
         "SELECT 'Task001' AS label -- from Task001\nFROM Task003_Task001 /* Task001 */"},
        {"SELECT $$Task001$$, Task001", " Task003 ", "SELECT $$Task001$$, Task003_Task001"},
        {"SELECT * FROM Task001", "Sort 1", "SELECT * FROM Task001"},
        {"SELECT * FROM Task001", "", "SELECT * FROM Task001"},
    };
    for (const NamespaceCase &c : cases) {
        const QString once = applyDoScriptTaskNamespace(c.statement, c.taskNamespace);
        EXPECT_EQ(once, c.rewritten) << c.statement;
        EXPECT_EQ(applyDoScriptTaskNamespace(once, c.taskNamespace), once) << "a second pass changes nothing";
    }
    EXPECT_EQ(doScriptNamespaceFromStepId(QString(" Task007 ")), QString("Task007"));
    EXPECT_FALSE(doScriptNamespaceFromStepId(QString("Sort 1")));
    EXPECT_FALSE(doScriptNamespaceFromStepId(std::nullopt));
}

TEST(DoFlowConfigTest, ReadsNewAndOlderConfigurations) {
    const DoFlowConfig plain = DoFlowConfig::parse(QString("  Monthly close "));
    EXPECT_EQ(plain.flowId, "");
    EXPECT_EQ(plain.flowName, "Monthly close");
    const DoFlowConfig numeric = DoFlowConfig::parse(QString(R"({"flowId":7})"));
    EXPECT_EQ(numeric.flowId, "7");
    EXPECT_EQ(numeric.flowName, "");
    const DoFlowConfig fallback = DoFlowConfig::parse(QString(R"({"flow_id":null,"flowId":"f1","flow_name":" N "})"));
    EXPECT_EQ(fallback.flowId, "f1");
    EXPECT_EQ(fallback.flowName, "N");
    EXPECT_FALSE(DoFlowConfig::parse(QString("{}")).isConfigured());
    EXPECT_FALSE(DoFlowConfig::parse(std::nullopt).isConfigured());
    EXPECT_EQ(DoFlowConfig::parse(QString("{broken")).flowName, "{broken");
    EXPECT_EQ(DoFlowConfig::parse(QString("[1]")).flowName, "[1]");

    EXPECT_EQ((DoFlowConfig{"f1", "Say \"hi\""}).encode(), R"({"flow_id":"f1","flow_name":"Say \"hi\""})");
    EXPECT_EQ(DoFlowConfig::canvasTaskName("  "), "Do Flow");
    EXPECT_EQ(DoFlowConfig::canvasTaskName(" Sales "), "Do Flow Sales");
}

} // namespace
