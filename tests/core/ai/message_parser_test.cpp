#include "ai/message_parser.h"

#include <gtest/gtest.h>

using namespace kto;

namespace {

TEST(MessageParserTest, FindsTheTextAndTheSqlOfAnAnswer) {
    struct Case {
        const char *answer;
        const char *messageText;
        std::optional<QString> sql;
    } cases[] = {
        {"<message> Use this. </message>\n<sql> SELECT 1 </sql>", "Use this.", "SELECT 1"},
        // Only the block is removed; the blanks beside it stay.
        {"Before <sql>SELECT 2</sql> after", "Before  after", "SELECT 2"},
        {"Text\n<json_flow>[1, 2]</json_flow>", "Text", std::nullopt},
        {"Here:\n```sql\nSELECT a FROM t\n```", "Here:\n```sql\nSELECT a FROM t\n```", "SELECT a FROM t"},
        // A fence marked SQL in capitals is not the lower-case fence; the any-case one finds it.
        {"```SQL\nselect b from t\n```", "```SQL\nselect b from t\n```", "select b from t"},
        {"```\nselect c from t\n```", "```\nselect c from t\n```", "select c from t"},
        // A plain fence without SELECT is passed over; the bare SELECT in the prose is taken.
        {"```\nprint(1)\n```\nthen SELECT d FROM t", "```\nprint(1)\n```\nthen SELECT d FROM t", "SELECT d FROM t"},
        // Prose that says "select" is no SQL: the engine's parser does not read it.
        {"You could select the rows you need.\n\nThanks", "You could select the rows you need.\n\nThanks",
         std::nullopt},
        {"First select the rows you need from Sales; then DROP TABLE Sales;",
         "First select the rows you need from Sales; then DROP TABLE Sales;", std::nullopt},
        // The cut is after the last ";" of the rest, so a later sentence with ";" belongs to the text cut.
        {"Try SELECT 1; it works; really", "Try SELECT 1; it works; really", std::nullopt},
        {"Try this: SELECT 1 AS one;\nIt counts.", "Try this: SELECT 1 AS one;\nIt counts.", "SELECT 1 AS one;"},
        {"<sql></sql> nothing here", "nothing here", ""},
    };
    for (const Case &c : cases) {
        const ParsedMessage parsed = MessageParser::parseMessage(QString::fromUtf8(c.answer));
        EXPECT_EQ(parsed.messageText, QString::fromUtf8(c.messageText)) << c.answer;
        EXPECT_EQ(parsed.sql, c.sql) << c.answer;
        EXPECT_EQ(parsed.hasSql, c.sql && !c.sql->isEmpty()) << c.answer;
    }
}

TEST(MessageParserTest, AcceptsAFlowOnlyWhenItHasTheKeysTheBuilderNeeds) {
    const char *task = R"({"id":"t1","type":"Open Table","name":"Open","position":{"x":1,"y":null}})";
    struct Case {
        QString block;
        bool hasFlow;
        bool valid;
    } cases[] = {
        {QStringLiteral(R"({"workflowName":"W","tasks":[%1]})").arg(task), true, true},
        {R"({"workflowName":"W","tasks":[]})", true, true},
        {R"({"workflowName":"W","tasks":[{"id":"t1","type":"Open Table","name":"Open"}]})", true, false},
        {R"({"workflowName":"W","tasks":[{"id":"t1","type":"x","name":"n","position":{"x":1}}]})", true, false},
        {R"({"tasks":[]})", true, false},
        {R"({"workflowName":"W","tasks":{}})", true, false},
        {"[1, 2]", false, false},
        {"{not json", false, false},
        {"   ", false, false},
    };
    for (const Case &c : cases) {
        const ParsedMessage parsed =
            MessageParser::parseMessage("Here it is\n<json_flow>\n" + c.block + "\n</json_flow>");
        EXPECT_EQ(parsed.flow.has_value(), c.hasFlow) << c.block.toStdString();
        EXPECT_EQ(parsed.isValidFlow, c.valid) << c.block.toStdString();
        EXPECT_EQ(parsed.messageText, "Here it is");
    }
}

} // namespace
