#include "ai/sql_error_ai_assist.h"

#include <QRegularExpression>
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

// With no room left beside the instructions (the smallest limits the settings take), what went is named whole,
// not as its end.
TEST(SqlErrorAiAssist, AMessageWithoutRoomNamesWhatWentWhole) {
    const QString script = "SELECT 1;\nSELECT * FROM gone;\nSELECT 3;";
    const FittedDescription fitted =
        fitSqlErrorAiUserMessage("Catalog Error: Table with name gone does not exist!", 2, script, {}, 0);
    EXPECT_EQ(fitted.leftOut, (QStringList{"the error message", "statement 2", "statement 1 of the script",
                                           "statement 3 of the script"}))
        << fitted.leftOut.join(", ").toStdString();
    EXPECT_FALSE(fitted.text.contains("gone"));
}

// Cut to the room it has, the message keeps what matters most: the failed statement and an unbroken run of
// statements around it (from the start when the failure has no number), and names exactly what went.
TEST(SqlErrorAiAssist, AMessageOverItsRoomKeepsTheFailedStatementAndSaysWhatWent) {
    QStringList statements;
    for (int i = 1; i <= 50; ++i)
        statements << QString("SELECT %1 AS n, '%2' AS pad").arg(i).arg(QString(40, 'x'));
    const QString longFailure = "SELECT 7 AS n, '" + QString(3000, 'y') + "' AS pad";
    const QString huge = QString(5000, 'v');
    const struct {
        std::optional<int> failed;
        QString variables;
        bool longFailed;          // statement 7 too long for the room
        QStringList leftOutFirst; // what goes before the statements left out
    } cases[] = {
        {20, "- v (INTEGER) = 1", false, {}},
        {1, "", false, {}},
        {50, "", false, {}},
        {std::nullopt, "", false, {}},
        {20, huge, false, {"the session variables"}},
        {7, "", true, {"the end of statement 7"}},
    };
    const qsizetype room = 1200;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.failed.value_or(0));
        QStringList parts = statements;
        if (c.longFailed)
            parts[6] = longFailure;
        const QString script = parts.join(";\n") + ";";
        EXPECT_EQ(fitSqlErrorAiUserMessage("Binder Error: nope", c.failed, script, c.variables, 100000).text,
                  buildSqlErrorAiUserMessage("Binder Error: nope", c.failed, script, c.variables))
            << "whole when it fits";
        const FittedDescription fitted =
            fitSqlErrorAiUserMessage("Binder Error: nope", c.failed, script, c.variables, room);
        EXPECT_LE(fitted.text.size(), room);
        QList<int> kept;
        for (const QRegularExpressionMatch &m :
             QRegularExpression("^SELECT (\\d+) AS n", QRegularExpression::MultilineOption).globalMatch(fitted.text))
            kept << m.captured(1).toInt();
        ASSERT_FALSE(kept.isEmpty()) << fitted.text.toStdString();
        for (qsizetype i = 1; i < kept.size(); ++i)
            EXPECT_EQ(kept[i], kept[i - 1] + 1) << "an unbroken run";
        const int failed = c.failed.value_or(1);
        EXPECT_TRUE(kept.contains(failed));
        if (!c.longFailed && failed > 1 && failed < 50)
            EXPECT_TRUE(kept.contains(failed - 1) && kept.contains(failed + 1)) << "its neighbours on both sides";
        QStringList leftOut = c.leftOutFirst;
        if (kept.first() > 1)
            leftOut << QString("statements 1 to %1 of the script").arg(kept.first() - 1);
        if (kept.last() < 50)
            leftOut << QString("statements %1 to 50 of the script").arg(kept.last() + 1);
        EXPECT_EQ(fitted.leftOut, leftOut);
        EXPECT_FALSE(fitted.text.contains(huge));
    }
}
