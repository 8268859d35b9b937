#include "project/table_metadata_registry.h"
#include "project_fixture.h"

#include <QTimeZone>

using namespace kto;
using kto::testing::ProjectFixture;
using R = TableMetadataRegistry;

namespace {

TEST(TableMetadataRecognition, CreatedNames) {
    const std::pair<const char *, QStringList> cases[] = {
        {"CREATE OR REPLACE TABLE \"Sales 2024\" AS SELECT 1", {"Sales 2024"}},
        {"create table main.t1 as select 1", {"t1"}},
        {"CREATE TABLE IF NOT EXISTS t2 AS SELECT 1 WHERE 1=0", {"t2"}},
        {"CREATE TABLE a AS SELECT 1; CREATE TABLE b AS SELECT 2; CREATE OR REPLACE TABLE a AS SELECT 3", {"a", "b"}},
        {"-- CREATE TABLE in_comment AS SELECT 1\nCREATE TABLE real_one AS SELECT 'CREATE TABLE in_text'",
         {"real_one"}},
        {"/* CREATE TABLE hidden (a INT) */ SELECT 1", {}},
        {"CREATE TEMP TABLE tmp AS SELECT 1", {}},
        {"CREATE VIEW v AS SELECT 1", {}},
        {"CREATE TABLE kto_meta.flows2 (a INT)", {}},        // another schema: not a user table
        {"CREATE TABLE \"it\"\"s\" AS SELECT 1", {"it\"s"}}, // a doubled quote is one quote of the name
        {"CREATE TABLE \"it's\" (a INT)", {"it's"}},
        {"CREATE TABLE main.\"a;b\" AS SELECT 1", {"a;b"}},
        {"CREATE TABLE \"x CREATE TABLE y\" AS SELECT 1", {"x CREATE TABLE y"}},
        {"SELECT 1; CREATE TABLE \"semi;\" AS SELECT ';'", {"semi;"}},
    };
    for (const auto &[sql, names] : cases)
        EXPECT_EQ(R::parseCreatedTableNames(sql), names) << sql;
}

// A table rewritten from the in-place scratch is the same table changed: it keeps its creation record.
// Only a real read of that scratch counts, not its name in a comment, a literal or a longer name.
TEST(TableMetadataRecognition, InPlaceRewritesKeepTheirRecord) {
    const std::pair<const char *, bool> cases[] = {
        {"CREATE OR REPLACE TABLE \"Work\" AS\nSELECT * FROM (\n  SELECT * FROM \"__kto_define_in_place\"\n)", true},
        {"create or replace table w as select * from   \"__KTO_DEFINE_IN_PLACE\" order by 1", true},
        {"CREATE OR REPLACE TABLE \"Task002\" AS SELECT * FROM \"__kto_define_value\"", false},
        {"CREATE TABLE t AS SELECT * FROM \"__kto_define_in_place_2\"", false},
        {"CREATE TABLE t AS SELECT * FROM \"__kto_define_in_place\"\"x\"", false},
        {"CREATE TABLE t AS SELECT 'FROM \"__kto_define_in_place\"' AS note", false},
        {"CREATE TABLE t AS SELECT 1 -- FROM \"__kto_define_in_place\"", false},
    };
    for (const auto &[sql, inPlace] : cases) {
        EXPECT_EQ(R::isInPlaceRewrite(sql), inPlace) << sql;
        EXPECT_EQ(R::writesAfterLoggedSql(std::nullopt, std::nullopt, "Visual Flow", sql).isEmpty(), inPlace) << sql;
    }
    // Its scratch table is a temporary one without a record, so dropping it deletes none; other drops do.
    const std::pair<const char *, bool> drops[] = {{"DROP TABLE IF EXISTS \"__kto_define_in_place\"", false},
                                                   {"DROP TABLE IF EXISTS \"__kto_define_in_place_2\"", true},
                                                   {"DROP TABLE \"Work\"", true}};
    for (const auto &[sql, deletes] : drops)
        EXPECT_EQ(R::writesAfterLoggedSql(std::nullopt, std::nullopt, "Visual Flow", sql).size(), deletes ? 1 : 0)
            << sql;
}

TEST(TableMetadataRecognition, DropsAndRenames) {
    EXPECT_EQ(R::parseDroppedTableName("DROP TABLE IF EXISTS x"), "x");
    EXPECT_EQ(R::parseDroppedTableName("drop table temp.\"My T\""), "My T");
    EXPECT_FALSE(R::parseDroppedTableName("-- DROP TABLE victim\nSELECT 1"));
    EXPECT_FALSE(R::parseDroppedTableName("SELECT 'DROP TABLE victim'"));
    const auto renamed = R::parseRenamedTableNames("ALTER TABLE \"a\" RENAME TO \"b\"");
    ASSERT_TRUE(renamed);
    EXPECT_EQ(renamed->oldName, "a");
    EXPECT_EQ(renamed->newName, "b");
    EXPECT_FALSE(R::parseRenamedTableNames("ALTER TABLE a RENAME COLUMN x TO y"));
    EXPECT_EQ(R::parseDroppedTableName("DROP TABLE \"it\"\"s\""), "it\"s");
    EXPECT_EQ(R::parseDroppedTableName("DROP TABLE IF EXISTS 'a;b'"), "a;b");
    EXPECT_FALSE(R::parseDroppedTableName("DROP TABLE kto_meta.flows"));
    const auto quoted = R::parseRenamedTableNames("ALTER TABLE \"it\"\"s\" RENAME TO \"x;y\"");
    ASSERT_TRUE(quoted);
    EXPECT_EQ(quoted->oldName, "it\"s");
    EXPECT_EQ(quoted->newName, "x;y");
}

const char *kBenford =
    "-- Task: %1 - Benford analysis (%2 leading digit(s))\n"
    "CREATE OR REPLACE TABLE %3 AS WITH src AS (SELECT * FROM main.\"Invoices\"), d AS (SELECT "
    "TRY_CAST(\"Amount\" AS DOUBLE) AS v, substr(sig_digits, 1, 2) AS significant FROM src) SELECT significant AS "
    "digits, 0.1 AS expected_percent, 'low' AS risk_flag FROM d";

TEST(TableMetadataRecognition, BenfordStatements) {
    const QString named = QString(kBenford).arg("Task007", "5", "Fraud_Digits");
    const auto info = R::tryParseBenfordCreationSql(named);
    ASSERT_TRUE(info);
    EXPECT_EQ(*info, (BenfordTableInfo{"Fraud_Digits", "Invoices", "Amount", 3}));
    EXPECT_TRUE(R::shouldTagBenfordOutputTable(named, "Fraud_Digits"));
    EXPECT_FALSE(R::shouldTagBenfordOutputTable(named, "Task007"));

    QString headerless = QString(kBenford).arg("x", "1", "task012");
    headerless = headerless.mid(headerless.indexOf('\n') + 1);
    EXPECT_EQ(R::tryParseBenfordCreationSql(headerless)->leadingDigits, 2); // from substr
    EXPECT_FALSE(R::shouldTagBenfordOutputTable(headerless, "task012"));
    EXPECT_TRUE(R::shouldTagBenfordOutputTable(headerless, "Result"));
    EXPECT_FALSE(R::tryParseBenfordCreationSql(named + " -- no numeric field configured"));
}

TEST(TableMetadataTimestamps, ParseAndFormat) {
    const QDateTime utc(QDate(2024, 5, 1), QTime(9, 30, 0, 123), QTimeZone::utc());
    EXPECT_EQ(R::parseMetadataTimestamp("2024-05-01 09:30:00.123456"), utc); // no zone: UTC
    EXPECT_EQ(R::parseMetadataTimestamp("2024-05-01T09:30:00.123Z"), utc);
    EXPECT_EQ(R::parseMetadataTimestamp("2024-05-01T11:30:00.123+02:00"), utc);
    EXPECT_EQ(R::parseMetadataTimestamp("2024-05-01T04:00:00.123-0530"), utc);
    EXPECT_FALSE(R::parseMetadataTimestamp("yesterday"));
    EXPECT_FALSE(R::parseMetadataTimestamp(""));
    EXPECT_EQ(R::formatMetadataTimestampLocal(std::nullopt), "N/A");
    EXPECT_EQ(R::formatMetadataTimestampLocal(utc), utc.toLocalTime().toString("yyyy-MM-dd HH:mm:ss"));
}

TEST(TableMetadataLabels, DisplaySource) {
    EXPECT_EQ(R::displaySourceLabel("manual_entry"), "Ad-hoc SQL");
    EXPECT_EQ(R::displaySourceLabel("Table Context Menu"), "Table duplicate");
    EXPECT_EQ(R::displaySourceLabel(" "), "N/A");
    EXPECT_EQ(R::displaySourceLabel("custom"), "custom");
}

class TableMetadataRegistryTest : public ProjectFixture {
protected:
    void run(const QString &source, const QString &sql, const LoggedCommandLinks &links = {}) {
        manager.runLoggedCommand(source, sql, links);
    }
};

TEST_F(TableMetadataRegistryTest, LoggedStatementsKeepTheRecordsInStep) {
    run("Visual Flow", "CREATE TABLE a AS SELECT 1 AS v", {.flowId = " f1 ", .scriptId = "ignored"});
    auto meta = R::load(manager, "a");
    ASSERT_TRUE(meta);
    EXPECT_EQ(meta->createdFlowId, "f1");
    EXPECT_FALSE(meta->createdScriptId);
    EXPECT_TRUE(meta->hasFlowLink());

    run("manual_entry", "ALTER TABLE \"a\" RENAME TO \"b\"; CREATE TABLE c AS SELECT 1");
    EXPECT_FALSE(R::load(manager, "a"));
    EXPECT_EQ(R::load(manager, "b")->createdFlowId, "f1");
    EXPECT_FALSE(R::load(manager, "c")); // only the rename applies

    run("manual_entry", "-- DROP TABLE b\nCREATE TABLE d AS SELECT 1");
    EXPECT_TRUE(R::load(manager, "b")); // a drop in a comment does nothing
    EXPECT_TRUE(R::load(manager, "d"));

    run("manual_entry", "DROP TABLE IF EXISTS b");
    EXPECT_FALSE(R::load(manager, "b"));
    EXPECT_NO_THROW(run("manual_entry", "DROP TABLE IF EXISTS never_recorded"));
}

TEST_F(TableMetadataRegistryTest, QuotedNamesKeepTheirOwnRecords) {
    run("Visual Flow", "CREATE TABLE it AS SELECT 1 AS v", {.flowId = "f1"});
    run("manual_entry", "CREATE TABLE \"it\"\"s\" AS SELECT 2 AS v");
    EXPECT_EQ(R::load(manager, "it")->createdFlowId, "f1"); // not overwritten by it"s
    EXPECT_EQ(R::load(manager, "it\"s")->createdSource, "manual_entry");
    run("manual_entry", "CREATE TABLE \"o'k; fine\" AS SELECT 3 AS v");
    EXPECT_TRUE(R::load(manager, "o'k; fine"));

    run("manual_entry", "DROP TABLE \"it\"\"s\"");
    EXPECT_FALSE(R::load(manager, "it\"s"));
    EXPECT_TRUE(R::load(manager, "it")); // the other table keeps its record
}

TEST_F(TableMetadataRegistryTest, ScriptLinksAndNamesResolve) {
    manager.execute("INSERT INTO kto_meta.sql_scripts (script_id, name, body) VALUES ('s1', 'Load', 'x')");
    run("SQL Script", "CREATE TABLE from_script AS SELECT 1", {.flowId = "f9", .scriptId = "s1"});
    const auto meta = R::load(manager, "from_script");
    ASSERT_TRUE(meta);
    EXPECT_FALSE(meta->createdFlowId);
    EXPECT_EQ(meta->createdScriptName, "Load");
    EXPECT_TRUE(meta->hasScriptLink());
}

TEST_F(TableMetadataRegistryTest, AFlowRecordWithoutIdFindsItThroughTheCommandLog) {
    manager.execute("INSERT INTO kto_meta.flows (flow_id, name, flow_json) VALUES ('f7', 'Audit flow', '{}')");
    const QString sql = "CREATE TABLE linked AS SELECT 1";
    run("Visual Flow", sql, {.flowId = "f7"});
    manager.execute("UPDATE kto_meta.table_metadata SET created_flow_id = NULL");
    const auto meta = R::load(manager, "linked");
    EXPECT_EQ(meta->createdFlowId, "f7");
    EXPECT_EQ(meta->createdFlowName, "Audit flow");
}

TEST_F(TableMetadataRegistryTest, BenfordTagsSurviveAnOrdinaryRecreation) {
    run("manual_entry", "CREATE TABLE inv AS SELECT 1.0 AS \"Amount\", '1' AS sig_digits");
    run("Visual Flow", QString(kBenford).arg("Task007", "2", "Fraud_Digits").replace("main.\"Invoices\"", "inv"));
    EXPECT_EQ(R::benfordInfoForTable(manager, "Fraud_Digits"), (BenfordTableInfo{"Fraud_Digits", "inv", "Amount", 2}));
    EXPECT_EQ(R::loadBenfordTableNames(manager), QSet<QString>({"Fraud_Digits"}));
    run("manual_entry", "CREATE OR REPLACE TABLE Fraud_Digits AS SELECT 1 AS x");
    EXPECT_TRUE(R::benfordInfoForTable(manager, "Fraud_Digits"));
    EXPECT_FALSE(R::benfordInfoForTable(manager, "inv"));
    R::tagBenfordAnalysisTable(manager, "no_row", "s", "f", 1);
    EXPECT_FALSE(R::load(manager, "no_row"));
}

// The metadata table is checked once per open file; a table dropped or taken back to an older form
// meanwhile is made again by the next write instead of losing the record.
TEST_F(TableMetadataRegistryTest, ARecordIsKeptWhenTheTableChangedBehindTheRegistry) {
    run("Visual Flow", "CREATE TABLE first AS SELECT 1 AS v", {.flowId = "f1"});
    manager.execute("DROP TABLE kto_meta.table_metadata");
    run("Visual Flow", "CREATE TABLE second AS SELECT 1 AS v", {.flowId = "f1"});
    ASSERT_TRUE(R::load(manager, "second"));
    EXPECT_EQ(R::load(manager, "second")->createdFlowId, "f1");

    manager.execute("ALTER TABLE kto_meta.table_metadata DROP COLUMN created_script_id");
    run("SQL Script", "CREATE OR REPLACE TABLE second AS SELECT 2 AS v", {.scriptId = "s1"});
    const auto replaced = R::load(manager, "second");
    ASSERT_TRUE(replaced);
    EXPECT_EQ(replaced->createdSource, "SQL Script");
    EXPECT_EQ(replaced->createdScriptId, "s1");
    EXPECT_FALSE(replaced->createdFlowId);
}

// Combined, the writes of many statements leave every record as the writes one by one do: a recreated
// record keeps its tag, a dropped and recreated one starts afresh, a rename sees what came before it.
TEST_F(TableMetadataRegistryTest, CombinedWritesLeaveTheRecordsAsTheWritesInOrderDo) {
    const auto create = [](const QString &table, const QString &sql) {
        return R::creationWrites(table, "Visual Flow", sql, "f1");
    };
    const QList<R::Write> writes =
        create("kept", "CREATE TABLE kept AS SELECT 2") + R::deleteWrites("replaced") +
        create("replaced", "CREATE TABLE replaced AS SELECT 2") + create("brief", "CREATE TABLE brief AS SELECT 1") +
        R::deleteWrites("brief") + R::deleteWrites("gone") + R::deleteWrites("never_recorded") +
        create("twice", "CREATE TABLE twice AS SELECT 1") + create("twice", "CREATE TABLE twice AS SELECT 2") +
        R::renameWrites("renamed", "twice") + create("renamed", "CREATE TABLE renamed AS SELECT 3") +
        create("after", "CREATE TABLE after AS SELECT 1");
    const auto recordsAfter = [&](const QList<R::Write> &applied) {
        manager.execute("DELETE FROM kto_meta.table_metadata");
        for (const char *table : {"kept", "replaced", "gone"}) {
            R::recordCreation(manager, table, "manual_entry", QString("CREATE TABLE %1 AS SELECT 1").arg(table));
            R::tagBenfordAnalysisTable(manager, table, "inv", "Amount", 1);
        }
        for (const auto &[sql, params] : applied)
            manager.execute(sql, params);
        QStringList records;
        for (const ResultRow &row :
             manager.query("SELECT table_name, created_at, created_source, creation_sql, created_flow_id, table_kind, "
                           "benford_source_table FROM kto_meta.table_metadata ORDER BY table_name")) {
            QStringList fields;
            for (const QVariant &value : row.values())
                fields << value.toString();
            records << fields.join(QLatin1Char('|'));
        }
        return records;
    };
    const QList<R::Write> combined = R::combinedWrites(writes);
    EXPECT_LT(combined.size(), 8); // three, the rename, three
    const QStringList expected = recordsAfter(writes);
    EXPECT_EQ(recordsAfter(combined), expected);
    ASSERT_EQ(expected.size(), 4) << expected.join('\n').toStdString();
    // after, kept, renamed, replaced
    EXPECT_TRUE(expected[1].startsWith("kept|") && expected[1].endsWith("|benford_analysis|inv"))
        << expected[1].toStdString();
    EXPECT_TRUE(expected[3].startsWith("replaced|") && !expected[3].contains("benford")) << expected[3].toStdString();
}

TEST_F(TableMetadataRegistryTest, NothingHappensWithoutAnOpenProject) {
    manager.closeProject();
    EXPECT_FALSE(R::load(manager, "a"));
    EXPECT_TRUE(R::loadBenfordTableNames(manager).isEmpty());
    EXPECT_NO_THROW(R::recordCreation(manager, "a", "x", "y"));
}

} // namespace

// A creation's insert runs only when its update found no record; other writes always run, in order. In
// a transaction of their own the insert does not look for the record the update did not find.
TEST(TableMetadataWrites, TheInsertOfAFoundRecordIsLeftOut) {
    const QList<R::Write> creation = R::creationWrites("t", "Visual Flow", "CREATE TABLE t AS SELECT 1", "f1");
    ASSERT_EQ(creation.size(), 2);
    const QList<R::Write> writes = creation + R::deleteWrites("old") + creation;
    for (const auto run : {R::WritesRun::apart, R::WritesRun::inOneTransaction}) {
        for (const qint64 updated : {0, 1}) {
            QStringList ran;
            QList<qsizetype> bound;
            R::applyWrites(
                writes,
                [&](const QString &sql, const QVariantList &params) {
                    ran << sql;
                    bound << params.size();
                    return sql == creation.first().first ? updated : qint64(1);
                },
                run);
            const bool plain = run == R::WritesRun::inOneTransaction;
            ASSERT_EQ(ran.size(), updated ? 3 : 5) << updated;
            EXPECT_EQ(ran[0], creation[0].first);
            EXPECT_EQ(ran[updated ? 1 : 2], writes[2].first);
            if (updated)
                continue;
            for (const qsizetype insert : {1, 4}) {
                EXPECT_EQ(ran[insert] == creation[1].first, !plain) << ran[insert].toStdString();
                EXPECT_EQ(ran[insert].contains("NOT EXISTS"), !plain) << ran[insert].toStdString();
                EXPECT_EQ(bound[insert], plain ? 9 : 10);
            }
        }
    }
}
