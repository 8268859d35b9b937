#include "ai/sql_error_ai_assist.h"

#include <gtest/gtest.h>

using namespace kto;

namespace {

QString parsedError(const QString &answer) {
    const SqlErrorAiParseResult result = parseSqlErrorAiResponse(answer);
    return std::holds_alternative<QString>(result) ? std::get<QString>(result) : QString();
}

} // namespace

TEST(SqlErrorAiAssist, AnswersParseFencedWrappedOrBare) {
    const QString bare = "<sql_error_assist><explanation> Missing column. </explanation>"
                         "<suggested_sql>SELECT a FROM t</suggested_sql></sql_error_assist>";
    for (const QString &answer : {bare, "```xml\n" + bare + "\n```", "Here you go:\n" + bare + "\nGood luck",
                                  QString(bare).replace("<sql_error_assist>", "<sql_error_assist version=\"1\">")}) {
        const SqlErrorAiParseResult result = parseSqlErrorAiResponse(answer);
        ASSERT_TRUE(std::holds_alternative<SqlErrorAiSuggestion>(result)) << answer.toStdString();
        EXPECT_EQ(std::get<SqlErrorAiSuggestion>(result).explanation, "Missing column.");
        EXPECT_EQ(std::get<SqlErrorAiSuggestion>(result).suggestedSql, "SELECT a FROM t");
    }
    const auto cdata = parseSqlErrorAiResponse(
        "<sql_error_assist><suggested_sql><![CDATA[SELECT 1 < 2 & 3]]></suggested_sql></sql_error_assist>");
    ASSERT_TRUE(std::holds_alternative<SqlErrorAiSuggestion>(cdata));
    EXPECT_EQ(std::get<SqlErrorAiSuggestion>(cdata).explanation, "No explanation provided.");
    EXPECT_EQ(std::get<SqlErrorAiSuggestion>(cdata).suggestedSql, "SELECT 1 < 2 & 3");
}

TEST(SqlErrorAiAssist, BadAnswersSayWhy) {
    EXPECT_EQ(parsedError("No XML here"), "AI response did not include a <sql_error_assist> block.");
    EXPECT_EQ(parsedError("<sql_error_assistant><explanation>x</explanation></sql_error_assistant>"),
              "Expected root element <sql_error_assist>.");
    EXPECT_EQ(parsedError("<sql_error_assist><explanation> </explanation></sql_error_assist>"),
              "AI response is missing both explanation and suggested SQL.");
    EXPECT_TRUE(parsedError("<sql_error_assist><suggested_sql>SELECT 1 < 2</suggested_sql></sql_error_assist>")
                    .startsWith("Could not parse AI XML: "));
    EXPECT_TRUE(parsedError("</sql_error_assist> then <sql_error_assist>").startsWith("Could not parse AI XML: "));
}

TEST(SqlErrorAiAssist, TheUserMessageNamesTheStatementOnlyWhenKnown) {
    const QString without = buildSqlErrorAiUserMessage(" boom ", std::nullopt, " SELECT 1; ", "  ");
    EXPECT_TRUE(without.contains("<error_message>\nboom\n</error_message>\n\n<full_sql_script>\nSELECT 1;\n"));
    EXPECT_TRUE(without.endsWith("<available_variables>\n(none available)\n</available_variables>\n"));
    const QString with = buildSqlErrorAiUserMessage("boom", 3, "SELECT 1;", "- x (INTEGER) = 1");
    EXPECT_TRUE(with.contains("</error_message>\n\n<failed_statement_number>3</failed_statement_number>\n\n"
                              "<full_sql_script>"));
    EXPECT_TRUE(with.contains("- x (INTEGER) = 1\n</available_variables>"));
    EXPECT_TRUE(buildSqlErrorAiSystemContext().startsWith("You help debug DuckDB SQL scripts in Korvel Zivavador"));
}
