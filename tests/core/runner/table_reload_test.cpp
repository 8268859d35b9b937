#include "../project/project_fixture.h"
#include "project/objects/ai_script_review_store.h"
#include "project/table_metadata_registry.h"
#include "runner/script_run.h"
#include "runner/table_reload.h"
#include "sqlgen/define_field_generator.h"
#include "sqlgen/extract_append.h"

#include "core/sqlgen/sqlgen_fixtures.h"

using namespace kto;
using kto::testing::ProjectFixture;

namespace {

class TableReloadTest : public ProjectFixture {
protected:
    QStringList values(const QString &sql) {
        QStringList out;
        for (const ResultRow &row : manager.query(sql))
            out.append(row.values().first().toString());
        return out;
    }
};

} // namespace

TEST_F(TableReloadTest, RerunsTheCreationCommandAndKeepsTheOldTableWhenItFails) {
    manager.execute("CREATE TABLE src (v INTEGER); INSERT INTO src VALUES (1), (2)");
    manager.execute("CREATE TABLE T AS SELECT v FROM src WHERE v = 1");
    const struct {
        const char *what;
        const char *sql;
        TableReloadOutcome::Kind kind;
        const char *message; // how the outcome's message begins
        QStringList rows;    // T afterwards
    } cases[] = {
        {"a command that works",
         "CREATE OR REPLACE TABLE T AS SELECT v FROM src",
         TableReloadOutcome::Kind::reloaded,
         "Reloaded data for \"T\".",
         {"1", "2"}},
        {"a command that drops the table, then fails",
         "DROP TABLE T; CREATE TABLE T AS SELECT nope FROM src",
         TableReloadOutcome::Kind::failed,
         "",
         {"1", "2"}},
        {"a command that leaves no table",
         "DROP TABLE T",
         TableReloadOutcome::Kind::failed,
         "Reload did not create the table \"T\".",
         {"1", "2"}},
        {"nothing stored",
         "   ",
         TableReloadOutcome::Kind::failed,
         "No reloadable creation command is stored for this table.",
         {"1", "2"}},
    };
    for (const auto &c : cases) {
        const std::optional<TableCreationMetadata> before = TableMetadataRegistry::load(manager, "T");
        const TableReloadOutcome outcome = reloadTableFromCreationSql(manager, "T", c.sql);
        EXPECT_EQ(outcome.kind, c.kind) << c.what << ": " << outcome.message.toStdString();
        EXPECT_TRUE(outcome.message.startsWith(c.message)) << c.what << ": " << outcome.message.toStdString();
        EXPECT_EQ(values("SELECT v FROM T ORDER BY v"), c.rows) << c.what;
        EXPECT_EQ(values("SELECT table_name FROM duckdb_tables() WHERE table_name LIKE 'kto_reload_keep%'"),
                  QStringList{})
            << c.what;
        const std::optional<TableCreationMetadata> after = TableMetadataRegistry::load(manager, "T");
        ASSERT_TRUE(after.has_value()) << c.what;
        if (c.kind == TableReloadOutcome::Kind::reloaded)
            EXPECT_EQ(after->creationSql, QString(c.sql)) << c.what;
        else if (before)
            EXPECT_EQ(after->creationSql, before->creationSql) << c.what; // the record stays the old one's
    }
    EXPECT_TRUE(reloadTableFromCreationSql(manager, "T", "DROP TABLE T; CREATE TABLE T AS SELECT nope FROM src")
                    .message.contains("nope"));
    const std::optional<TableCreationMetadata> meta = TableMetadataRegistry::load(manager, "T");
    ASSERT_TRUE(meta.has_value());
    EXPECT_EQ(meta->createdSource, "table_reload");
}

TEST_F(TableReloadTest, RunsAsUserSqlThroughTheGateway) {
    manager.execute("CREATE TABLE T AS SELECT 1 AS v");
    ::testing::internal::CaptureStdout();
    const TableReloadOutcome outcome =
        reloadTableFromCreationSql(manager, "T", "CREATE OR REPLACE TABLE T AS SELECT 2 AS v");
    const QString printed = QString::fromStdString(::testing::internal::GetCapturedStdout());
    EXPECT_EQ(outcome.kind, TableReloadOutcome::Kind::reloaded) << outcome.message.toStdString();
    EXPECT_TRUE(printed.split('\n').contains(
        "[SqlExecutionGateway] route=interpreter profile=SqlExecutionProfile.userSql source=table_reload"))
        << printed.toStdString();
    EXPECT_EQ(values("SELECT source FROM kto_meta.command_log WHERE command_text LIKE 'CREATE OR REPLACE TABLE T%'"),
              QStringList{"table_reload"});
}

// A flow step's table is recorded with what makes it again from the step's source: Reload then makes it
// from the source's rows as they are now. A Define Field step writes its copy in one statement; an
// Extract Data step whose filter uses Fetch reads a temporary copy of its source that its last
// statement drops, so its record carries the copy's statements too.
TEST_F(TableReloadTest, ReloadsTablesOfFlowStepsFromTheirSources) {
    const FieldList fields{AclField("Price", "Numeric", 1, 8), AclField("Qty", "Numeric", 2, 8)};
    const struct {
        const char *what;
        test::GenTask step;
        const char *rows; // a query of the step's table
        QStringList before, after;
    } cases[] = {
        {"a Define Field copy",
         test::genTask(
             {.id = "s",
              .type = TaskType::defineField,
              .inputData = FieldDefinition("Total", "Price * Qty", false, false, std::nullopt, true, {}).toString(),
              .name = "Task002"}),
         "SELECT Total FROM Task002 ORDER BY rowid",
         {"10", "3"},
         {"10", "3", "4"}},
        {"an Extract Data filter that uses Fetch",
         test::genTask({.id = "s", .type = TaskType::extractData, .filter = "Fetch(Qty, 1) > 0", .name = "Task002"}),
         "SELECT Qty FROM Task002 ORDER BY rowid",
         {"4"},
         {"4", "3"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        manager.execute("CREATE OR REPLACE TABLE Sales AS SELECT * FROM (VALUES (2.5, 4), (1.0, 3)) AS v(Price, Qty)");
        const QList<test::GenTask> tasks{
            test::genTask(
                {.id = "o", .type = TaskType::openTable, .inputData = "Sales", .targets = {"s"}, .fields = fields}),
            c.step,
        };
        UnifiedRunOptions options;
        options.source = "Visual Flow";
        const QString sql = test::stepSql(
            c.step.type == TaskType::defineField ? generateDefineFieldSql : generateExtractDataSql, tasks, "s", "o");
        const ScriptRunResult run = executeSqlCodeUnified(manager, sql, options);
        ASSERT_FALSE(run.hasError) << run.errors.join('\n').toStdString() << "\n" << sql.toStdString();
        EXPECT_EQ(values(c.rows), c.before);
        const std::optional<TableCreationMetadata> record = TableMetadataRegistry::load(manager, "Task002");
        ASSERT_TRUE(record.has_value());
        EXPECT_EQ(values("SELECT table_name FROM kto_meta.table_metadata WHERE table_name LIKE '\\_\\_kto%' "
                         "ESCAPE '\\'"),
                  QStringList{})
            << "the step's temporary tables have no records";

        manager.execute("INSERT INTO Sales VALUES (4.0, 1)");
        const TableReloadOutcome outcome = reloadTableFromCreationSql(manager, "Task002", record->creationSql);
        EXPECT_EQ(outcome.kind, TableReloadOutcome::Kind::reloaded) << outcome.message.toStdString() << "\n"
                                                                    << record->creationSql.toStdString();
        EXPECT_EQ(values(c.rows), c.after);
        manager.execute("DROP TABLE Task002");
    }
}

// A table made by the user's script V that a model's script M called through DO SCRIPT, itself called by the
// user's script U, went through M: once M's approval is taken back, its reload is refused as a run of M would be,
// and the table keeps its rows. The record keeps every script the creation went through, V's as its maker.
TEST_F(TableReloadTest, AReloadIsJudgedByEveryScriptTheCreationWentThrough) {
    manager.execute("INSERT INTO kto_meta.sql_scripts (script_id, name, body) VALUES ('u', 'Mine', 'DO SCRIPT "
                    "''Model'';'), ('m', 'Model', 'DO SCRIPT ''Also mine'';'), ('v', 'Also mine', 'CREATE OR "
                    "REPLACE TABLE t AS SELECT 7 AS x;')");
    AiScriptReviewStore::markFromAnswer(manager, "m", "DO SCRIPT 'Also mine';");
    AiScriptReviewStore::approveHere(manager, "m");
    UnifiedRunOptions options;
    options.source = "SQL Script";
    options.scriptId = "u";
    const ScriptRunResult run = executeInterpreterSql(manager, "DO SCRIPT 'Model';", options);
    ASSERT_FALSE(run.hasError) << run.firstError.value_or("").toStdString();
    const std::optional<TableCreationMetadata> made = TableMetadataRegistry::load(manager, "t");
    ASSERT_TRUE(made && made->hasScriptLink());
    EXPECT_EQ(*made->createdScriptId, "v");
    const CreationFrames through{
        {CreationFrame::Kind::script, "u"}, {CreationFrame::Kind::script, "m"}, {CreationFrame::Kind::script, "v"}};
    EXPECT_EQ(made->createdThrough, through);
    EXPECT_EQ(reloadTableFromCreationSql(manager, "t", made->creationSql).kind, TableReloadOutcome::Kind::reloaded);
    EXPECT_EQ(TableMetadataRegistry::load(manager, "t")->createdThrough, through) << "kept by the reload";

    AiScriptReviewStore::withdrawApproval(manager, "m");
    manager.execute("UPDATE t SET x = 8");
    const TableReloadOutcome refused = reloadTableFromCreationSql(manager, "t", made->creationSql);
    EXPECT_EQ(refused.kind, TableReloadOutcome::Kind::failed);
    EXPECT_TRUE(refused.message.startsWith("SQL script \"Model\" holds SQL from an AI answer that has run here"))
        << refused.message.toStdString();
    EXPECT_EQ(values("SELECT x FROM t"), QStringList{"8"});
}
