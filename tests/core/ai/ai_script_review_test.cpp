// The check of a script made from a model's answer before its first run: what it shows for
// confirmation, what it refuses, and what runs without asking.

#include "ai/ai_script_review.h"
#include "platform/user_folders.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace kto {
namespace {

struct Seen {
    QStringList confirm; // labels
    QStringList refused; // labels
    QStringList notSql;  // lines
};

Seen seen(const AiScriptReview &review) {
    Seen result;
    for (const AiScriptStatement &s : review.toConfirm)
        result.confirm << s.label();
    for (const AiScriptStatement &s : review.refused)
        result.refused << s.label();
    for (const AiScriptStatement &s : review.notSql)
        result.notSql << s.notSqlLine();
    return result;
}

// A UNION of so many SELECTs that the engine's serializer cannot take it whole.
QString longUnion(const QString &first = "SELECT 0 AS n FROM Sales") {
    QStringList parts{first};
    for (int i = 1; i < 1100; ++i)
        parts << QString("SELECT %1 AS n FROM Sales").arg(i);
    return parts.join(" UNION ALL ");
}

TEST(AiScriptReview, ShowsEveryChangeAndRefusesWritesOutsideTheProject) {
    QTemporaryDir project;
    QTemporaryDir outside;
    const QString in = project.filePath("out.csv");
    const QString out = outside.filePath("out.csv");
    const struct {
        QString script;
        QStringList confirm;
        QStringList refused;
    } cases[] = {
        {"SELECT * FROM Sales; DROP TABLE Sales;", {"Statement 2 (DROP)"}, {}},
        {"-- tidy up\nDROP TABLE IF EXISTS Sales", {"Statement 1 (DROP)"}, {}},
        {"WITH s AS (SELECT 1) DELETE FROM Sales", {"Statement 1 (WITH)"}, {}},
        {"WITH d AS (SELECT 1) INSERT INTO Sales SELECT * FROM d", {"Statement 1 (WITH)"}, {}},
        {"CREATE OR REPLACE TABLE t AS SELECT 1; UPDATE t SET x = 2",
         {"Statement 1 (CREATE)", "Statement 2 (UPDATE)"},
         {}},
        {"ATTACH '" + outside.filePath("evil.db") + "' AS ev", {}, {"Statement 1 (ATTACH)"}},
        {"ATTACH IF NOT EXISTS '" + project.filePath("side.db") + "' AS side", {"Statement 1 (ATTACH)"}, {}},
        {"ATTACH ':memory:' AS scratch", {"Statement 1 (ATTACH)"}, {}},
        {"COPY Sales TO '" + out + "' (HEADER)", {}, {"Statement 1 (COPY)"}},
        {"COPY (SELECT * FROM range(3)) TO '" + out + "'", {}, {"Statement 1 (COPY)"}},
        {"COPY Sales TO '" + project.path() + "/../out.csv'", {}, {"Statement 1 (COPY)"}},
        {"COPY Sales TO 'relative.csv'", {}, {"Statement 1 (COPY)"}},
        {"COPY Sales TO 's3://bucket/x.csv'", {}, {"Statement 1 (COPY)"}},
        {"COPY Sales TO '{{vPath}}'", {}, {"Statement 1 (COPY)"}},
        {"COPY Sales TO '" + in + "'", {"Statement 1 (COPY)"}, {}},
        {"COPY Sales FROM '" + out + "'", {}, {"Statement 1 (COPY)"}},
        {"COPY Sales FROM '" + in + "'", {"Statement 1 (COPY)"}, {}},
        {"EXPORT DATABASE '" + outside.filePath("expdb") + "'", {}, {"Statement 1 (EXPORT)"}},
        {"IMPORT DATABASE '" + outside.path() + "'", {}, {"Statement 1 (IMPORT)"}},
        {"SET file_search_path = '" + outside.path() + "'", {}, {"Statement 1 (SET)"}},
        {"RUN EXTERNAL SCRIPT\nPATH = '" + outside.filePath("evil.sh") + "'\nSTATUS_TASK = 'T1'",
         {},
         {"Statement 1 (RUN)"}},
        {"RUN EXTERNAL SCRIPT\nPATH = '" + project.filePath("tidy.sh") + "'\nSTATUS_TASK = 'T1'",
         {"Statement 1 (RUN)"},
         {}},
        {"INSTALL httpfs; LOAD httpfs", {}, {"Statement 1 (INSTALL)", "Statement 2 (LOAD)"}},
        {"UPDATE kto_meta.sql_scripts SET body = ''", {}, {"Statement 1 (UPDATE)"}},
        {"SELECT 1; -- only a note\nFROM Sales WHERE Amount > {{vMin}}; SHOW TABLES; DESCRIBE Sales", {}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.script.toStdString());
        const Seen result = seen(reviewAiScript(c.script, c.script, project.path()));
        EXPECT_EQ(result.confirm, c.confirm);
        EXPECT_EQ(result.refused, c.refused);
    }
    EXPECT_FALSE(QFileInfo::exists(outside.filePath("expdb"))) << "a refused EXPORT leaves no folder behind";
}

// Reads hide anywhere a query can stand: the engine's parse tree of each query part is searched.
TEST(AiScriptReview, AnAnswerReadsFilesOnlyInsideTheProjectAndNeverTheSettings) {
    QTemporaryDir project;
    QTemporaryDir outside;
    // A project saved in the folder that holds the settings and keys (as the home folder does).
    const QString settings = project.filePath("settings");
    QDir().mkpath(settings);
    UserFolders::setAppSupportOverride(settings);
    const QString key = settings + "/data_protection.key";
    const QString out = outside.filePath("x.csv");
    const QString in = project.filePath("x.csv");
    const struct {
        QString script;
        QStringList confirm;
        QStringList refused;
    } cases[] = {
        {"SELECT content FROM read_text('" + settings + "/*.json') UNION ALL SELECT hex(content) FROM read_blob('" +
             key + "')",
         {},
         {"Statement 1 (SELECT)"}},
        {"SELECT * FROM read_csv(['" + in + "', '" + out + "'], header = true)", {}, {"Statement 1 (SELECT)"}},
        {"SELECT * FROM '" + out + "'", {}, {"Statement 1 (SELECT)"}},
        {"SELECT * FROM \"" + out + "\"", {}, {"Statement 1 (SELECT)"}},
        {"SELECT * FROM read_text('~/.ssh/id_rsa')", {}, {"Statement 1 (SELECT)"}},
        {"SELECT * FROM read_text(getvariable('p'))", {}, {"Statement 1 (SELECT)"}},
        {"SELECT * FROM query('SELECT 1')", {}, {"Statement 1 (SELECT)"}},
        {"CALL read_blob('" + key + "')", {}, {"Statement 1 (CALL)"}},
        {"CREATE TABLE k AS FROM read_blob('" + key + "')", {}, {"Statement 1 (CREATE)"}},
        {"UPDATE Sales SET note = (SELECT hex(content) FROM read_blob('" + key + "'))", {}, {"Statement 1 (UPDATE)"}},
        {"INSERT INTO Sales VALUES ((SELECT content FROM read_text('" + out + "')))", {}, {"Statement 1 (INSERT)"}},
        {"COPY (SELECT * FROM read_text('" + key + "')) TO '" + in + "'", {}, {"Statement 1 (COPY)"}},
        {"SELECT * FROM read_csv('" + in + "') JOIN range(3) ON true", {}, {}},
        {"CREATE TABLE k AS SELECT * FROM read_csv('" + in + "')", {"Statement 1 (CREATE)"}, {}},
        {"SELECT * FROM duckdb_tables()", {}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.script.toStdString());
        const Seen result = seen(reviewAiScript(c.script, c.script, project.path()));
        EXPECT_EQ(result.confirm, c.confirm);
        EXPECT_EQ(result.refused, c.refused);
    }
    const AiScriptReview named = reviewAiScript(cases[0].script, cases[0].script, project.path());
    ASSERT_EQ(named.refused.size(), 1);
    EXPECT_TRUE(named.refused[0].refusal->contains("reads \"" + key + "\", outside the project's folder."))
        << named.refused[0].refusal->toStdString();
    // The user's own read of a file is theirs to run.
    EXPECT_TRUE(reviewAiScript(cases[0].script, "SELECT 1", project.path()).runsWithoutAsking());
    UserFolders::setAppSupportOverride({});
}

// What the review shows is what the engine makes of each statement: a query, however long, changes
// nothing; a text the engine cannot read at all fails without changing anything and is named so, unless
// the run carries it out itself as a command.
TEST(AiScriptReview, AQueryOfAnyLengthIsNoChangeAndATextThatIsNoSqlIsSaidToBeSo) {
    QTemporaryDir project;
    QTemporaryDir outside;
    const QString evil = outside.filePath("evil.sh");
    const struct {
        QString script;
        QStringList confirm;
        QStringList refused;
        QStringList notSql;
    } cases[] = {
        {longUnion(), {}, {}, {}},
        {longUnion("SELECT length(content) FROM read_blob('" + outside.filePath("k.key") + "')"),
         {},
         {"Statement 1 (SELECT)"},
         {}},
        {"Here is how to do it: sum the rows of Sales.",
         {},
         {},
         {"Statement 1 is not SQL: syntax error at or near \"Here\""}},
        {"SELECT 1; Sorry, I can't see the table's fields.",
         {},
         {},
         {"Statement 2 is not SQL: syntax error at or near \"Sorry\""}},
        {"WITH d AS (DROP TABLE Sales) SELECT 1", {}, {}, {"Statement 1 is not SQL: syntax error at or near \"DROP\""}},
        {"COPY Sales TO getvariable('p')", {}, {}, {"Statement 1 is not SQL: syntax error at or near \"'p'\""}},
        // The run takes a command line wherever it stands: prose before it makes it no less a command.
        {"Run this:\nRUN EXTERNAL SCRIPT\nPATH = '" + evil + "'\nSTATUS_TASK = 'T1'", {}, {"Statement 1 (RUN)"}, {}},
        // A placeholder's value, and the application's own commands, may make SQL of what the parser refuses.
        {"SELECT * FROM {{vTable}}", {"Statement 1 (SELECT)"}, {}, {}},
        {"vTop = Amount FROM Sales", {"Statement 1 (VTOP)"}, {}, {}},
        {"DO SCRIPT 'Nightly'", {"Statement 1 (DO)"}, {}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.script.left(200).toStdString());
        const AiScriptReview review = reviewAiScript(c.script, c.script, project.path());
        const Seen result = seen(review);
        EXPECT_EQ(result.confirm, c.confirm);
        EXPECT_EQ(result.refused, c.refused);
        EXPECT_EQ(result.notSql, c.notSql);
        // Told before the run fails; a query runs without a word.
        EXPECT_EQ(review.runsWithoutAsking(), c.confirm.isEmpty() && c.refused.isEmpty() && c.notSql.isEmpty());
    }
}

TEST(AiScriptReview, AStatementTheUserEditedIsTheirsToConfirm) {
    QTemporaryDir project;
    QTemporaryDir outside;
    const QString answer = "SELECT 1;\nCOPY Sales TO '" + outside.filePath("a.csv") + "';";
    const AiScriptReview asAnswered = reviewAiScript(answer, answer, project.path());
    ASSERT_EQ(asAnswered.refused.size(), 1);
    EXPECT_TRUE(asAnswered.refused[0].fromAnswer);
    EXPECT_TRUE(asAnswered.refused[0].refusal->contains(outside.filePath("a.csv")))
        << asAnswered.refused[0].refusal->toStdString();
    EXPECT_TRUE(aiScriptRefusalText(asAnswered).contains("Statement 2 (COPY)"));

    // Only white space differs: still the model's statement.
    const QString reflowed = "SELECT 1;\nCOPY   Sales\n  TO '" + outside.filePath("a.csv") + "';";
    EXPECT_EQ(reviewAiScript(reflowed, answer, project.path()).refused.size(), 1);
    // A review block: the replaced lines, commented out, stand before the suggestion.
    const QString block = "-- SELECT * FROM Salez\nCOPY Sales TO '" + outside.filePath("a.csv") + "';";
    EXPECT_EQ(reviewAiScript(block, answer, project.path()).refused.size(), 1);

    const QString edited = "SELECT 1;\nCOPY Sales TO '" + outside.filePath("mine.csv") + "';";
    const AiScriptReview review = reviewAiScript(edited, answer, project.path());
    EXPECT_TRUE(review.refused.isEmpty());
    ASSERT_EQ(review.toConfirm.size(), 1);
    EXPECT_FALSE(review.toConfirm[0].fromAnswer);
    EXPECT_EQ(review.toConfirm[0].number, 2);
    EXPECT_EQ(review.toConfirm[0].text, "COPY Sales TO '" + outside.filePath("mine.csv") + "'");

    EXPECT_TRUE(reviewAiScript("SELECT 42", "SELECT 42", project.path()).runsWithoutAsking());
}

} // namespace
} // namespace kto
