#include "../project/project_fixture.h"
#include "ai/ai_explorer_sql.h"
#include "ai/message_parser.h"
#include "engine/duckdb_exception.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace kto;
using kto::testing::ProjectFixture;

namespace {

TEST(AiExplorerSqlTextTest, NormalisationPicksTheFirstReadOnlyStatement) {
    const std::pair<QString, QString> cases[] = {
        {"```sql\nSELECT * FROM t;\n```", "SELECT * FROM t"},
        {"UPDATE t SET a = 1; select a from t;; ", "select a from t"},
        {"SELECT 'a;b' FROM t", "SELECT 'a"}, // a semicolon inside a literal still cuts
        {QString::fromUtf8("\xEF\xBB\xBFSELECT\xC2\xA0"
                           "1\xE2\x80\x8B"),
         "SELECT 1"},
        {"SELECT 1\r\nFROM t\r", "SELECT 1\nFROM t"},
        {"DROP TABLE t;", "DROP TABLE t"}, // nothing qualifies: the whole text, for the rule to refuse
        {"```\n```", "```\n```"},          // nothing left: the input as it came
    };
    for (const auto &[sql, expected] : cases)
        EXPECT_EQ(normalizeSqlForExecution(sql), expected) << sql.toStdString();
}

TEST(AiExplorerSqlTextTest, TheReadOnlyRuleLooksForWholeWords) {
    const std::pair<QString, bool> cases[] = {
        {"WITH x AS (SELECT 1 AS a) SELECT a FROM x", true},
        {"select deleted, created_at, updated_by from t", true},
        {"SELECT 'delete' FROM t", false},
        {"SELECT * FROM t; DROP TABLE t", false},
        {"FROM t", false},
        {"  ", false},
        {QString::fromUtf8("\xEF\xBB\xBFSELECT 1"), true},
    };
    for (const auto &[sql, readOnly] : cases)
        EXPECT_EQ(isSelectOnly(sql), readOnly) << sql.toStdString();
}

TEST(AiExplorerSqlTextTest, AnswersAndScriptsInTheirFixedForms) {
    EXPECT_EQ(extractContentFromAiResponse(R"({"choices":[{"message":{"content":" <sql>SELECT 1</sql> "}}]})"),
              "<sql>SELECT 1</sql>");
    for (const QString &answer : {QString(R"({"choices":[]})"), QString("{broken"), QString("plain <sql>x</sql>")})
        EXPECT_EQ(extractContentFromAiResponse(answer), answer);
    EXPECT_EQ(buildAiExplorerPreviewSql("SELECT 1;; "), "SELECT * FROM (SELECT 1) AS __kto_ai_preview LIMIT 200");

    const QStringList none = buildSqlScriptWithAiExplorerHeader(std::nullopt, " SELECT 1 ", "").split('\n');
    ASSERT_EQ(none.size(), 6);
    EXPECT_TRUE(
        QRegularExpression("^-- Created: \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$").match(none[0]).hasMatch());
    EXPECT_EQ(none.mid(1),
              (QStringList{"-- Created by AI Explorer mode", "-- User query:", "--   (none)", "--", "SELECT 1"}));
    const QStringList named = buildSqlScriptWithAiExplorerHeader("T\"1", "SELECT 2", "a\nb\nc").split('\n');
    // NOLINTNEXTLINE(bugprone-suspicious-missing-comma): the first line is one text over two lines
    EXPECT_EQ(named.mid(2, 5), (QStringList{"-- Running this script creates/replaces table: \"T\"1\" (CREATE OR "
                                            "REPLACE TABLE ... AS the SELECT below).",
                                            "-- User query:", "--   a", "--   b", "--   c"}));
    EXPECT_TRUE(aiExplorerUserMessage("  How many?  ", "DESC")
                    .startsWith("<user_request>\nHow many?\n</user_request>\n\nDESC"));
}

class AiExplorerRunTest : public ProjectFixture {
protected:
    void SetUp() override {
        ProjectFixture::SetUp();
        manager.execute("CREATE TABLE t AS SELECT range AS a FROM range(500)");
    }
    qint64 rowsOfT() { return scalar("SELECT count(*) FROM t").toLongLong(); }
    qint64 attachedDatabases() {
        return scalar("SELECT count(*) FROM duckdb_databases() WHERE NOT internal").toLongLong();
    }
};

TEST_F(AiExplorerRunTest, APreviewRunsTheFirstSelectWithItsRowLimit) {
    const AiExplorerPreview preview = runAiExplorerPreview(manager, "DELETE FROM t; SELECT a, a * 2 AS b FROM t;");
    EXPECT_EQ(preview.columns, (QStringList{"a", "b"}));
    EXPECT_EQ(preview.rows.size(), kAiExplorerPreviewRows);
    EXPECT_EQ(preview.rows.last().value("b").toLongLong(), 398);
    EXPECT_FALSE(manager.isOpen() &&
                 scalar("SELECT count(*) FROM duckdb_tables() WHERE table_name LIKE '%preview%'").toInt())
        << "the preview leaves no table behind";
}

TEST_F(AiExplorerRunTest, SmuggledStatementsNeverRun) {
    const QString copyTarget = dir.filePath("leak.csv");
    const QString attached = dir.filePath("other.duckdb");
    const qint64 databasesBefore = attachedDatabases();
    struct Case {
        QString answer;
        std::optional<bool> previewRuns; // true: the first statement is harmless and runs alone
    } cases[] = {
        {"<sql>SELECT * FROM t; DROP TABLE t;</sql>", true},
        {"<sql>SELECT 1 AS x; ATTACH '" + attached + "' AS other;</sql>", true},
        {"<sql>WITH d AS (DELETE FROM t RETURNING a) SELECT * FROM d</sql>", false},
        {"<sql>WITH x AS (SELECT 1) COPY t TO '" + copyTarget + "'</sql>", false},
        {"<sql>SELECT 1 /* ; */ DROP TABLE t</sql>", false},
        {"<sql>SELECT 1 UNION ALL SELECT 2 -- ;\nDROP TABLE t</sql>", std::nullopt},
        {"<sql>ATTACH '" + attached + "' AS other</sql>", false},
        {"<sql>COPY (SELECT * FROM t) TO '" + copyTarget + "'</sql>", false},
        {"<sql>WITH q AS (SELECT 1) SELECT * FROM query('DROP TABLE t')</sql>", false},
        // Past the word rule: whatever the engine makes of it, the rollback leaves the table whole.
        {"<sql>WITH q AS (SELECT 1) SELECT * FROM query(chr(68) || 'ELETE FROM t RETURNING a')</sql>", std::nullopt},
    };
    for (const Case &c : cases) {
        const ParsedMessage parsed = MessageParser::parseMessage(c.answer);
        ASSERT_TRUE(parsed.hasSql);
        bool ran = false;
        try {
            ran = !runAiExplorerPreview(manager, *parsed.sql).refusal;
        } catch (const DuckDbException &) {}
        if (c.previewRuns)
            EXPECT_EQ(ran, *c.previewRuns) << c.answer.toStdString();
        EXPECT_EQ(rowsOfT(), 500) << c.answer.toStdString();
        EXPECT_EQ(attachedDatabases(), databasesBefore) << c.answer.toStdString();
        EXPECT_FALSE(QFileInfo::exists(copyTarget)) << c.answer.toStdString();
        EXPECT_FALSE(QFileInfo::exists(attached)) << c.answer.toStdString();
        try {
            const QString save = buildAiExplorerSaveAsTableSql(manager, "saved", *parsed.sql + " ; DROP TABLE t");
            EXPECT_FALSE(save.contains("DROP") || save.contains("ATTACH") || save.contains("COPY"))
                << save.toStdString();
        } catch (const DuckDbException &) {}
    }
}

TEST_F(AiExplorerRunTest, SaveAsTableWrapsExactlyTheCheckedStatement) {
    EXPECT_EQ(buildAiExplorerSaveAsTableSql(manager, "Res\"ult", "```sql\nSELECT a FROM t WHERE a < 3;\n```"),
              "CREATE OR REPLACE TABLE \"Res\"\"ult\" AS (SELECT a FROM t WHERE a < 3)");
    EXPECT_THROW(buildAiExplorerSaveAsTableSql(manager, "x", "SELECT * FROM missing_table"), DuckDbException);
    const AiExplorerCheckedSql checked = checkAiExplorerSql(manager, "DELETE FROM t");
    EXPECT_FALSE(checked.statement);
    EXPECT_EQ(checked.error, "Only read-only SELECT queries can run here. The SQL was not run.");
    // The save checks the files it would read as the preview does.
    QTemporaryDir outside;
    const QString file = outside.filePath("rows.csv");
    try {
        buildAiExplorerSaveAsTableSql(manager, "x", "SELECT * FROM read_csv('" + file + "')");
        ADD_FAILURE() << "saved a read outside the project";
    } catch (const DuckDbException &error) {
        EXPECT_EQ(QString::fromUtf8(error.what()),
                  "The query reads \"" + file + "\", outside the project's folder. The SQL was not run.");
    }
}

TEST_F(AiExplorerRunTest, TheDescriptionListsSchemasAndScriptBodies) {
    manager.execute("CREATE TABLE \"Odd \"\"name\" (id INTEGER, label VARCHAR)");
    manager.execute("CREATE TABLE \"it's\" (v DOUBLE)");
    manager.execute("INSERT INTO kto_meta.sql_scripts (script_id, name, body) VALUES ('s''1', 'Load', 'SELECT 42'), "
                    "('s2', 'Empty', '')");
    const QString text = buildAiExplorerBaggage(manager, path, {"Odd \"name", "it's"},
                                                {{"s'1", "Load"}, {"s2", "Empty"}, {"", "No id"}});
    EXPECT_EQ(text, "<quindle_tables>\n"
                    "Korvel tables and schema (use these names in your SELECT):\n\n"
                    "Table: Odd \"name\nSchema:\n  - id: INTEGER\n  - label: VARCHAR\n\n"
                    "Table: it's\nSchema:\n  - v: DOUBLE\n\n"
                    "</quindle_tables>\n"
                    "\n<quindle_scripts>\nExisting SQL scripts (for reference):\n\n"
                    "Script: Load\nSELECT 42\n---\nScript: Empty\n---\n"
                    "</quindle_scripts>\n");
    EXPECT_EQ(buildAiExplorerBaggage(manager, std::nullopt, {"t"}, {}), "");
    EXPECT_TRUE(manager.isOpen()) << "an open project stays open";
}

TEST_F(AiExplorerRunTest, TheDescriptionClosesAProjectItOpenedAlsoAfterAFailure) {
    manager.closeProject();
    EXPECT_THROW(buildAiExplorerBaggage(manager, path, {"gone"}, {}), DuckDbException);
    EXPECT_FALSE(manager.isOpen());
    EXPECT_TRUE(buildAiExplorerBaggage(manager, path, {"t"}, {}).contains("  - a: BIGINT"));
    EXPECT_FALSE(manager.isOpen());
    manager.openProject(path);
}

} // namespace
