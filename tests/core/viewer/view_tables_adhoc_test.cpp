/*
 * Checks ad-hoc task runs of View Tables against a real DuckDB project in a temporary directory.
 * Tests turn a task type, configuration and title into an AdhocRun, then look at its refusal text
 * or run its SQL through the script interpreter. What the SQL leaves behind, in tables, session
 * variables or the command log, is compared with fixed answers or with queries on the source
 * table. The project has to be created, opened and filled before the fields are described, because
 * preparation works from those fields and from the list of existing tables.
 */
#include "viewer/view_tables_adhoc.h"

#include "editors/task_edit_apply.h"
#include "model/codecs/cleanse_fields_config.h"
#include "model/task/acl_field.h"
#include "project/duckdb_manager.h"
#include "project/kto_project_open_support.h"
#include "project/result_row.h"
#include "project/sql_logger.h"
#include "project/table_metadata_registry.h"
#include "runner/script_run.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <utility>

using namespace kto;

namespace {

// Pairs names with values by position. QList::value() gives an invalid QVariant past the end, so a
// row with fewer values than names gets nulls instead of an assertion, and surplus values are
// ignored.
ResultRow makeRow(const QStringList &names, const QVariantList &values) {
    ResultRow row;
    for (qsizetype i = 0; i < names.size(); ++i)
        row.insert(names.at(i), values.value(i));
    return row;
}

// A real project file with user tables and a flow's working table.
class ViewTablesAdhocTest : public ::testing::Test {
protected:
    // gtest builds a new fixture for each test, so a test may change or add tables without
    // affecting the next one. The main table has ids 0 to 299, 100 rows for each of R0, R1 and R2,
    // and distinct whole amounts. The highest amount is 996 at id 285 (285 * 7 = 1995, modulo 1000
    // is 995, plus 1), and 142 rows lie above 500. The space in the table name and the quote in
    // the customers make missing quoting show up as an SQL error or a wrong result.
    void SetUp() override {
        // A fatal failure in SetUp keeps gtest from running the test body, so no test starts
        // without its directory.
        ASSERT_TRUE(dir.isValid());
        path = QuindleProjectCreator::createProjectFile(db, dir.path(), "adhoc");
        db.openProject(path); // created closed, as the page opens it
        db.execute("CREATE TABLE \"Sales 2024\" AS SELECT range AS id, 'R' || (range % 3) AS region, "
                   "CAST(range * 7 % 1000 + 1 AS DECIMAL(10,2)) AS amount, 'O''Neil ' || range AS customer "
                   "FROM range(300)");
        // Four rows with ids 1000 to 1003 and a region that the main table never has. The ids show
        // which table a row came from after an append, and the region makes an inner join on it
        // come out empty.
        db.execute(
            "CREATE TABLE more AS SELECT range + 1000 AS id, 'R9' AS region, CAST(5 AS DECIMAL(10,2)) AS amount, "
            "'x' AS customer FROM range(4)");
        // Stands for a table that belongs to a flow. The scratch table test reads its note back to
        // show that ad-hoc runs did not write over it.
        db.execute("CREATE TABLE Task001 AS SELECT 'flow working table' AS note");
        // Described once, from the table as created. After Define Field has added a column, this
        // list still holds the original four fields.
        fields = ViewTablesAdhoc::describeTableFields(db, "Sales 2024");
    }

    // Runs through the interpreter as the page does; the engine's error when a statement fails.
    std::optional<QString> run(const AdhocRun &prepared) {
        // EXPECT is used because ASSERT needs a function returning void. A refused run is
        // therefore recorded as a failure, but the call still goes on to the interpreter.
        EXPECT_TRUE(prepared.refusal.isEmpty()) << prepared.refusal.toStdString();
        UnifiedRunOptions options;
        options.source = "SQL Script"; // as the page runs it
        const ScriptRunResult result = executeSqlCodeUnified(db, prepared.sql, options);
        // No value means success, so callers write ASSERT_FALSE(run(...)) for a run that should
        // work. Either sign of an error, the count or the flag, is enough to make it a failure.
        if (result.errorCount == 0 && !result.hasError)
            return std::nullopt;
        // The fallback text keeps a failure without a message from looking like a success.
        return result.firstError.value_or(QStringLiteral("failed"));
    }
    // Prepares a run on the main table as if the editor had returned these three values. The
    // output name of the edit result is left as constructed, so the title alone names the output
    // here.
    AdhocRun prepare(const QString &type, const QString &configuration, const QString &title,
                     std::optional<QString> filter = std::nullopt) {
        TaskEditResult result;
        result.title = title;
        result.configuration = configuration;
        result.filter = std::move(filter);
        // kindFor() gives null for a name it does not know and is dereferenced at once, so the
        // type must be a known name or alias. The table list is read anew on each call, which lets
        // a table made earlier in the same test count as existing.
        return ViewTablesAdhoc::prepare(*ViewTablesAdhoc::kindFor(type), "Sales 2024", fields, result, {}, path,
                                        tables());
    }
    // Restricted to the main schema, so the project's own tables in kto_meta, such as the command
    // log, are not offered as user tables.
    QStringList tables() {
        QStringList names;
        for (const ResultRow &row : db.query("SELECT table_name FROM duckdb_tables() WHERE schema_name = 'main'"))
            names << row.value("table_name").toString();
        return names;
    }
    // The query must return at least one row, since first() on an empty list is not allowed. It
    // should select a single column, because only the first value is read.
    QVariant scalar(const QString &sql) { return db.query(sql).first().values().first(); }
    // The columns of a table with their types, in order.
    QStringList columnsOf(const QString &table) {
        // The table name is bound as a parameter, so a name with a space or a quote needs no
        // escaping here.
        QStringList columns;
        for (const ResultRow &row : db.query("SELECT column_name, data_type FROM duckdb_columns() WHERE table_name = ? "
                                             "ORDER BY column_index",
                                             {table}))
            columns << row.value("column_name").toString() + " " + row.value("data_type").toString();
        return columns;
    }

    // Declared before the database on purpose of order: members are destroyed in reverse, so the
    // database object is gone before QTemporaryDir deletes the directory with its file.
    QTemporaryDir dir;
    DuckDbManager db;
    QString path;
    FieldList fields;
};

// The position and length checks hold for each field whatever its type: positions count from 1 and
// the length is a flat 50. The hand-made rows then cover descriptions with unexpected column
// names.
TEST_F(ViewTablesAdhocTest, DescribesTheTableAsFieldsOfCategories) {
    ASSERT_EQ(fields.size(), 4);
    EXPECT_EQ(fields.at(0).name(), "id");
    EXPECT_EQ(fields.at(2).type(), "Numeric") << "DECIMAL(10,2) is Numeric";
    EXPECT_EQ(fields.at(3).type(), "Character");
    for (int i = 0; i < fields.size(); ++i) {
        EXPECT_EQ(fields.at(i).startPosition(), i + 1);
        EXPECT_EQ(fields.at(i).length(), 50);
    }
    // Rows without the usual column names give their first value as the name; nameless rows are skipped.
    const FieldList odd = ViewTablesAdhoc::fieldsFromDescribeRows({makeRow({"a", "b"}, {QVariant(), QVariant()}),
                                                                   makeRow({"x", "y"}, {"Amount", "DOUBLE"}),
                                                                   makeRow({"only"}, {"Note"})});
    // Three rows give two fields. The row of nulls is dropped before numbering, so Amount gets
    // position 1 and not 2. Its second value, DOUBLE, serves as the type, while the row that has
    // only a name falls back to Character.
    ASSERT_EQ(odd.size(), 2);
    EXPECT_EQ(odd.at(0).name(), "Amount");
    EXPECT_EQ(odd.at(0).type(), "Numeric");
    EXPECT_EQ(odd.at(0).startPosition(), 1);
    EXPECT_EQ(odd.at(1).type(), "Character");
}

// kindFor() returns a pointer, so equality here means that two names lead to the very same entry
// and not merely to similar ones.
TEST_F(ViewTablesAdhocTest, DispatchesAliasesAndRefusesTypesItCannotRun) {
    EXPECT_EQ(ViewTablesAdhoc::kindFor("Crosstab"), ViewTablesAdhoc::kindFor("Cross Tab"));
    EXPECT_EQ(ViewTablesAdhoc::kindFor("Running Total"), ViewTablesAdhoc::kindFor("Running Totals"));
    for (const char *name : {"Export to Excel", "Export to CSV", "Export to Delimited"})
        EXPECT_EQ(ViewTablesAdhoc::kindFor(name), ViewTablesAdhoc::kindFor("Export Data")) << name;
    EXPECT_EQ(ViewTablesAdhoc::kindFor("Export to PNG"), nullptr);
    EXPECT_EQ(ViewTablesAdhoc::kindFor("sort data"), nullptr) << "names match exactly";
    EXPECT_EQ(ViewTablesAdhoc::notAvailableText("Export to PNG"),
              "\"Export to PNG\" from View Tables is not available yet. Use the flow workspace to configure and run "
              "this task type.");
    // A starting task is what the editor opens with. For a sort it proposes the first field
    // ascending and keeps the space of the table name, giving "Sales 2024_sorted". The Benford
    // default name below instead turns the space into an underscore and ends in a field name.
    const AdhocTaskKind &sort = *ViewTablesAdhoc::kindFor("Sort Data");
    const RaruzazizTask start = ViewTablesAdhoc::startingTask(sort, "Sales 2024", fields, "  region = 'R1' ");
    EXPECT_EQ(start.inputData, "id ASC");
    EXPECT_EQ(start.name, "Sales 2024_sorted");
    // The task must carry the described fields as its primary input, since the editor is started
    // from this task alone.
    EXPECT_EQ(start.getPrimaryInputFields(), fields);
    EXPECT_EQ(ViewTablesAdhoc::startingTask(*ViewTablesAdhoc::kindFor("Extract Data"), "Sales 2024", fields,
                                            "  region = 'R1' ")
                  .filter,
              "region = 'R1'");
    EXPECT_EQ(ViewTablesAdhoc::defaultOutputName(*ViewTablesAdhoc::kindFor("Benford Analysis"), "Sales 2024", fields),
              "Benford_Sales_2024_id");
}

// Each refusal, checked in the order the user meets them; the dialog stays open with its text.
TEST_F(ViewTablesAdhocTest, RefusesIncompleteInputWithTheTypesOwnWords) {
    // Holds plain string pointers, which is enough because the cases are built from literals.
    struct Case {
        const char *type, *configuration, *title, *refusal;
    };
    // Blank counts as missing throughout, so "   " is refused like an empty title. Lists are
    // judged by their entries: "fields: , ;by:id" holds a comma but no total field. The two
    // Benford rows differ in one part each, so one reaches the field check and the other the name
    // check. The last row is complete, yet it would write over the table that it reads.
    const Case cases[] = {
        {"Extract Data", "", "   ", "Enter an output table name"},
        {"Sort Data", "", "", "Enter an output table name"},
        {"Sort Data", "   ", "out", "Add at least one sort field"},
        {"Running Totals", "fields: , ;by:id", "out", "Select at least one total field"},
        {"Flatten File", "x|y", "", "Enter a flatten output table name"},
        {"Flatten File", " |y", "out", "Select a field to flatten"},
        {"Sample", "Random Rows|100|", " ", "Enter an extract table name"},
        {"Define Field", "  ", "", "Configure the new field name and formula/source"},
        {"Define Field", "|amount * 2", "", "Enter a valid field name and expression/source"},
        {"Set Variable", "vX|   ", "", "Add at least one complete variable name/value row"},
        {"Comments", " \n  ", "", "Enter at least one line of comment text"},
        {"Export Data", "csv|", "", "Enter an export file path"},
        {"Total", " ", "", "Select at least one numeric field to total"},
        {"Statistics", " ", "", "Select a numeric field for statistics"},
        {"Benford Analysis", "|1", "out", "Select a numeric field to analyze"},
        {"Benford Analysis", "amount|1", " ", "Enter an output table name"},
        {"Summarize", "region|amount:sum||1", "Sales 2024",
         "The output table must not be a table the task reads: Sales 2024"},
    };
    // Each case must give its text and no SQL at all, so a caller cannot run a half-prepared
    // statement by overlooking the refusal.
    for (const Case &c : cases) {
        const AdhocRun run = prepare(c.type, c.configuration, c.title);
        EXPECT_EQ(run.refusal, c.refusal) << c.type << " / " << c.configuration;
        EXPECT_TRUE(run.sql.isEmpty()) << c.type;
    }
    EXPECT_TRUE(prepare("Cleanse Fields", "", "out").empty()) << "nothing saved: nothing run, nothing said";
}

TEST_F(ViewTablesAdhocTest, SingleTableTasksRunThroughTheInterpreterIntoTheirOutputTables) {
    // Both check and expected are queries giving one number. They run after the task, and a case
    // passes when the two numbers agree.
    struct Case {
        const char *type, *configuration, *title;
        std::optional<QString> filter;
        const char *check;
        const char *expected; // the same answer asked of the source table
    };
    // The names hold a quote: the cleansed text must come through whole.
    const QByteArray lowerCustomers =
        CleanseFieldsConfig(2,
                            {CleanseFieldConfig("customer", "customer", "VARCHAR", std::nullopt, std::nullopt,
                                                {CleanseFieldAction("changeCase", true, {{"caseMode", "lower"}})})},
                            false, false)
            .serialize()
            .toUtf8();
    // The cleanse configuration is held in a named byte array because a case keeps only a pointer
    // to its characters, which must stay valid through the loop. Some answers follow from the
    // data: three regions make three summary rows, and as each region occurs 100 times, all 300
    // rows are duplicates by region. The sort case reads one row without ORDER BY, so it passes
    // only if the rows were stored highest amount first, with 996 on top. The cleanse case joins
    // on id and counts rows whose other columns are unchanged.
    const Case cases[] = {
        {"Extract Data", "", "big_ones", "amount > 500", "SELECT COUNT(*) FROM big_ones",
         "SELECT COUNT(*) FROM \"Sales 2024\" WHERE amount > 500"},
        {"Extract Data", "id,amount", "two_columns", std::nullopt,
         "SELECT COUNT(*) FROM duckdb_columns() WHERE table_name = 'two_columns'", "SELECT 2"},
        {"Sort Data", "amount DESC", "by_amount", std::nullopt, "SELECT CAST(amount AS BIGINT) FROM by_amount LIMIT 1",
         "SELECT CAST(MAX(amount) AS BIGINT) FROM \"Sales 2024\""},
        {"Summarize", "region|amount:sum||1", "per_region", std::nullopt, "SELECT COUNT(*) FROM per_region",
         "SELECT 3"},
        {"Duplicates", "region|region", "dups", std::nullopt, "SELECT COUNT(*) FROM dups", "SELECT 300"},
        {"Sample", "Random Rows|25|7", "sample25", std::nullopt, "SELECT COUNT(*) FROM sample25", "SELECT 25"},
        {"Cleanse Fields", lowerCustomers.constData(), "cleansed", std::nullopt,
         "SELECT COUNT(*) FROM cleansed c JOIN \"Sales 2024\" s USING (id) WHERE c.customer = lower(s.customer) "
         "AND c.region = s.region AND c.amount = s.amount",
         "SELECT 300"},
    };
    for (const Case &c : cases) {
        // Prepared inside the loop and not up front, so each case sees the tables that the earlier
        // cases created.
        const AdhocRun prepared = prepare(c.type, c.configuration, c.title, c.filter);
        ASSERT_TRUE(prepared.refusal.isEmpty()) << c.type << ": " << prepared.refusal.toStdString();
        EXPECT_EQ(prepared.outputTable, c.title);
        // Each title is new to the project at this point, so nothing is to be replaced.
        EXPECT_FALSE(prepared.replacesTable);
        const std::optional<QString> error = run(prepared);
        ASSERT_FALSE(error) << c.type << ": " << error->toStdString() << "\n" << prepared.sql.toStdString();
        // The SQL is printed on a mismatch, since the count alone does not tell what the task did.
        EXPECT_EQ(scalar(c.check).toLongLong(), scalar(c.expected).toLongLong()) << c.type << "\n"
                                                                                 << prepared.sql.toStdString();
    }
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM \"Sales 2024\"").toLongLong(), 300) << "the source table is untouched";
    // Running the same task again over its own earlier output is reported, for the page to ask first.
    EXPECT_TRUE(prepare("Sort Data", "amount DESC", "by_amount").replacesTable);
}

// Define Field adds its column to the table shown, through the interpreter, which refuses a table
// copied onto itself as overwriting the table it reads.
TEST_F(ViewTablesAdhocTest, DefineFieldAddsItsColumnToTheTableItself) {
    // Rows above 500 get 'High' and the rest get the lowercased region: id 100 has amount 701 and
    // becomes High, while id 0 has amount 1 and becomes r0. The space before Band must be trimmed,
    // or the column would be created under another name. The title stays empty because the task
    // names a column and not a table.
    const AdhocRun prepared = prepare("Define Field", " Band|LOWER(region)|1|amount > 500|'High'| ", "");
    ASSERT_TRUE(prepared.refusal.isEmpty()) << prepared.refusal.toStdString();
    // No output table is reported, as there is no new table for the page to open.
    EXPECT_TRUE(prepared.outputTable.isEmpty());
    // Taken before the run, so the comparison further down can show that the old columns kept
    // their types and order.
    const QStringList columns = columnsOf("Sales 2024");
    // Recorded before the run, because the test asks whether rewriting the table leaves an
    // existing record alone.
    TableMetadataRegistry::recordCreation(db, "Sales 2024", "Import CSV", "IMPORT CSV INTO \"Sales 2024\"");
    const std::optional<QString> error = run(prepared);
    ASSERT_FALSE(error) << error->toStdString() << "\n" << prepared.sql.toStdString();
    // This count and the next cover both branches of the condition, 142 and 158 rows, which
    // together make up the 300 rows checked after them.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM \"Sales 2024\" WHERE Band = 'High'").toLongLong(),
              scalar("SELECT COUNT(*) FROM \"Sales 2024\" WHERE amount > 500").toLongLong());
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM \"Sales 2024\" WHERE amount <= 500 AND Band = lower(region)").toLongLong(),
              scalar("SELECT COUNT(*) FROM \"Sales 2024\" WHERE amount <= 500").toLongLong());
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM \"Sales 2024\"").toLongLong(), 300);
    // The new column comes last, and no helper column stays behind from the rewrite.
    EXPECT_EQ(columnsOf("Sales 2024"), columns + QStringList{"Band VARCHAR"});
    // The table is the one the user imported, changed: it keeps the record of its import.
    const auto record = TableMetadataRegistry::load(db, "Sales 2024");
    ASSERT_TRUE(record);
    EXPECT_EQ(record->createdSource, "Import CSV");
    EXPECT_EQ(record->creationSql, "IMPORT CSV INTO \"Sales 2024\"");
}

// Extract's editor numbers its output itself and hands back an empty name: the task's name stands.
TEST_F(ViewTablesAdhocTest, AnAutoNumberedExtractIsNamedAfterItsTask) {
    // Built by hand because the fixture's prepare() does not set the output name, and that empty
    // name is the point of this test.
    TaskEditResult result;
    result.title = "Sales_extract";
    result.outputTableName = QString();
    result.filter = QString("amount > 500");
    const AdhocRun prepared = ViewTablesAdhoc::prepare(*ViewTablesAdhoc::kindFor("Extract Data"), "Sales 2024", fields,
                                                       result, {}, path, tables());
    ASSERT_TRUE(prepared.refusal.isEmpty()) << prepared.refusal.toStdString();
    EXPECT_EQ(prepared.outputTable, "Sales_extract");
    ASSERT_FALSE(run(prepared));
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM Sales_extract").toLongLong(),
              scalar("SELECT COUNT(*) FROM \"Sales 2024\" WHERE amount > 500").toLongLong());
}

// Count, Total and Statistics write scratch tables no flow or user table shares, set bare session
// variables, and their rows reach the command log.
TEST_F(ViewTablesAdhocTest, ScalarResultsLandInScratchTablesOfTheirOwnAndInTheLog) {
    // Region R1 holds 100 of the 300 rows, so a result of 300 would mean that the filter was lost.
    const AdhocRun count = prepare("Count", "", "", "region = 'R1'");
    ASSERT_FALSE(run(count));
    // Session variables belong to the DuckDB connection, so they are read through the same
    // database object that ran the task.
    EXPECT_EQ(scalar("SELECT getvariable('vCount')").toLongLong(), 100);
    EXPECT_EQ(scalar("SELECT note FROM Task001").toString(), "flow working table") << "a flow's table is untouched";
    EXPECT_EQ(scalar("SELECT record_count FROM M_vt_adhoc_Task001").toLongLong(), 100);

    // The sum is cast to DOUBLE on both sides, so the comparison does not depend on how a decimal
    // reaches QVariant.
    ASSERT_FALSE(run(prepare("Total", "amount", "")));
    EXPECT_DOUBLE_EQ(scalar("SELECT CAST(getvariable('vTotal') AS DOUBLE)").toDouble(),
                     scalar("SELECT CAST(SUM(amount) AS DOUBLE) FROM \"Sales 2024\"").toDouble());
    ASSERT_FALSE(run(prepare("Statistics", " amount ", "")));
    EXPECT_DOUBLE_EQ(scalar("SELECT CAST(getvariable('vMax') AS DOUBLE)").toDouble(),
                     scalar("SELECT CAST(MAX(amount) AS DOUBLE) FROM \"Sales 2024\"").toDouble());

    EXPECT_TRUE(count.outputTable.isEmpty()) << "scratch results open no table";
    // The scratch tables do exist in the main schema. They stay out of the user's sight only
    // because isTaskTableName() recognises their names, so a change of the naming has to keep that
    // true.
    for (const char *scratch : {"M_vt_adhoc_Task001", "M_vt_adhoc_Task002", "M_vt_adhoc_Task003"}) {
        EXPECT_TRUE(tables().contains(scratch)) << scratch;
        EXPECT_TRUE(DuckDbManager::isTaskTableName(scratch)) << "hidden from the table list: " << scratch;
    }

    // Receives the variable names to feature. Each call replaces the content: the list holds
    // vCount after the first call and is empty after the unreadable one.
    QStringList featured;
    ViewTablesAdhoc::logScalarResults(db, "Count", "M_vt_adhoc_Task001", count.sql, true, &featured);
    EXPECT_EQ(featured, QStringList{"vCount"});
    // Flushes first, so that entries still waiting in the logger are in the table before it is
    // queried. Ordering by log_id makes the fixed indexes below valid.
    const auto logged = [this] {
        db.sqlLogger()->flush();
        return db.query("SELECT command_text, status, result_summary FROM kto_meta.command_log WHERE source = "
                        "'View Tables ad-hoc' ORDER BY log_id");
    };
    ResultRows log = logged();
    // One call writes the statement, a heading and one line for the single result row. The total
    // of three also shows that the runs above logged nothing under this source by themselves.
    ASSERT_EQ(log.size(), 3);
    EXPECT_TRUE(
        log.at(0).value("command_text").toString().startsWith("-- Count ad-hoc SQL (executed via View Tables)\n"));
    EXPECT_EQ(log.at(0).value("status").toString(), "success");
    EXPECT_EQ(log.at(0).value("result_summary").toString(), "Count ad-hoc executed");
    EXPECT_EQ(log.at(1).value("command_text").toString(), "-- Count ad-hoc results (table: M_vt_adhoc_Task001)");
    EXPECT_EQ(log.at(2).value("command_text").toString(), "--   record_count=100");

    // The scratch table does not exist, so reading it fails. The failure becomes a log line in
    // place of the results, and the entries grow from 3 to 6.
    ViewTablesAdhoc::logScalarResults(db, "Total", "no_such_scratch", "SELECT 1", true, &featured);
    EXPECT_TRUE(featured.isEmpty()) << "an unreadable scratch table features nothing";
    log = logged();
    ASSERT_EQ(log.size(), 6);
    EXPECT_TRUE(log.at(5).value("command_text").toString().startsWith("--   <unable to read no_such_scratch: "))
        << log.at(5).value("command_text").toString().toStdString();

    // A run that did not complete leaves the scratch table of the run before: it is logged as not
    // completed, and the old values are not passed off as its results.
    ViewTablesAdhoc::logScalarResults(db, "Count", "M_vt_adhoc_Task001", count.sql, false, &featured);
    // The variable name is still featured although the run is marked as not completed.
    EXPECT_EQ(featured, QStringList{"vCount"});
    log = logged();
    ASSERT_EQ(log.size(), 9);
    // The third call starts at index 6. The scratch table still holds the count of 100 from the
    // first run, and the last entry shows that this value is not read back.
    EXPECT_EQ(log.at(6).value("status").toString(), "error");
    EXPECT_EQ(log.at(6).value("result_summary").toString(), "Count ad-hoc did not complete");
    EXPECT_EQ(log.at(7).value("command_text").toString(), "-- Count ad-hoc results (table: M_vt_adhoc_Task001)");
    EXPECT_EQ(log.at(8).value("command_text").toString(), "--   <no results: the run did not complete>");
}

// Several rows are numbered, whereas the single count row in the test before has no "row 1:"
// prefix. Texts are quoted as SQL literals with inner quotes doubled, numbers stay bare, and a
// null value is written as NULL.
TEST_F(ViewTablesAdhocTest, ResultLinesQuoteTextsAndNumberRows) {
    const ResultRows two = {makeRow({"name", "n", "gone"}, {"O'Neil", 3, QVariant()}),
                            makeRow({"name", "n", "gone"}, {"b", 4.5, QVariant()})};
    EXPECT_EQ(ViewTablesAdhoc::resultLogLines("Total", "S", two, std::nullopt),
              (QStringList{"-- Total ad-hoc results (table: S)", "--   row 1: name='O''Neil', n=3, gone=NULL",
                           "--   row 2: name='b', n=4.5, gone=NULL"}));
    // Without rows the last line says why: either none were produced or the read failed with the
    // given error.
    EXPECT_EQ(ViewTablesAdhoc::resultLogLines("Count", "S", {}, std::nullopt).last(), "--   <no rows produced>");
    EXPECT_EQ(ViewTablesAdhoc::resultLogLines("Count", "S", {}, QString("gone")).last(),
              "--   <unable to read S: gone>");
    // For Total the names come from the result rows. They are trimmed, and the blank second one is
    // dropped.
    EXPECT_EQ(ViewTablesAdhoc::featuredVariableNames(
                  "Total", {makeRow({"Variable_Name"}, {" vTotal1 "}), makeRow({"Variable_Name"}, {""})}),
              QStringList{"vTotal1"});
    // Statistics yields nine names even without any rows, so its list does not depend on the
    // result.
    EXPECT_EQ(ViewTablesAdhoc::featuredVariableNames("Statistics", {}).size(), 9);
}

// The title becomes the name of the output table and must appear in the SQL. Only the presence of
// rows is checked, not the figures.
TEST_F(ViewTablesAdhocTest, BenfordWritesTheChosenTable) {
    const AdhocRun benford = prepare("Benford Analysis", "amount|5", "Benford_amounts");
    ASSERT_TRUE(benford.refusal.isEmpty()) << benford.refusal.toStdString();
    EXPECT_TRUE(benford.sql.contains("Benford_amounts"));
    ASSERT_FALSE(run(benford));
    EXPECT_GT(scalar("SELECT COUNT(*) FROM Benford_amounts").toLongLong(), 0);
}

TEST_F(ViewTablesAdhocTest, AppendAndJoinCombineTwoTables) {
    EXPECT_EQ(ViewTablesAdhoc::prepareAppend({"more"}, "x", {}, path, tables()).refusal,
              "Move at least two tables to the right (append order)");
    // The order of the list is the order of the rows: 4 rows and then 300 give 304, starting with
    // id 1000. The spaces around the title are trimmed from the table name.
    const AdhocRun append =
        ViewTablesAdhoc::prepareAppend({"more", "Sales 2024"}, " appended_result ", {}, path, tables());
    ASSERT_FALSE(run(append));
    EXPECT_EQ(append.outputTable, "appended_result");
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM appended_result").toLongLong(), 304);
    EXPECT_EQ(scalar("SELECT id FROM appended_result LIMIT 1").toLongLong(), 1000) << "in append order";

    // DuckDB ignores case in table names, so "more" and "MORE" are one table and must not count as
    // two.
    EXPECT_EQ(ViewTablesAdhoc::prepareJoin("more", "MORE", ViewTablesAdhoc::joinStartingConfiguration(), "j", {}, path,
                                           tables())
                  .refusal,
              "Choose two different tables");
    const AdhocRun join = ViewTablesAdhoc::prepareJoin(
        "Sales 2024", "more", "region|region|INNER|vt_join_left|vt_join_right||", "joined_result", {}, path, tables());
    ASSERT_TRUE(join.refusal.isEmpty()) << join.refusal.toStdString();
    const std::optional<QString> error = run(join);
    ASSERT_FALSE(error) << error->toStdString() << "\n" << join.sql.toStdString();
    // A result of 0 still needs the table to exist, so this also shows that a join without matches
    // creates its output.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM joined_result").toLongLong(), 0) << "no region R9 in Sales 2024";

    // Sorted without regard to case. By character code, "apple" would come after "Zeta".
    EXPECT_EQ(ViewTablesAdhoc::sortedTableNames({"Zeta", "Sales", "apple"}), (QStringList{"apple", "Sales", "Zeta"}));
}

// Preparation does not check the columns used in a filter, so this run is accepted and fails only
// in the engine. Its message has to reach the caller with the column name in it.
TEST_F(ViewTablesAdhocTest, AFailingRunReportsTheEnginesMessage) {
    const AdhocRun extract = prepare("Extract Data", "", "broken", "no_such_column > 1");
    ASSERT_TRUE(extract.refusal.isEmpty());
    const std::optional<QString> error = run(extract);
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->contains("no_such_column")) << error->toStdString();
}

} // namespace
