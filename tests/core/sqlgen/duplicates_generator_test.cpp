/*
 * Runs the duplicates generator without fuzzy rules and checks both the SQL text and the rows it
 * yields. A configuration string passes through a flow of an Open Table task and a duplicates
 * task, and the script then runs on the five invoices of createInvoices. The cases cover the plain
 * field-list form, exact rules combined with no-match rules, and configurations without a usable
 * key. A last test walks the task types and compares their registered generators with the eight
 * analysis generators.
 */
#include "sqlgen/duplicates_generator.h"

#include "model/codecs/duplicates_config.h"
#include "propagation/field_propagation_rules.h"

#include "core/sqlgen/sqlgen_fixtures.h"

#include <gtest/gtest.h>

namespace kto {
namespace {

using test::genTask;
using test::GenTask;
using test::ScriptHarness;
using test::stepSql;

QString duplicatesSql(const QString &config, const QString &level = QStringLiteral("medium")) {
    const QList<GenTask> tasks{genTask({.id = "o", .type = TaskType::openTable, .inputData = "Inv", .targets = {"t"}}),
                               genTask({.id = "t", .type = TaskType::duplicates, .inputData = config, .name = "Dups"})};
    return stepSql(generateDuplicatesSql, tasks, "t", "o", level);
}

// Grouped by vendor and invoice, only A with 2 repeats. Grouped by invoice alone, 1 and 2 repeat,
// 1 with two vendors and 2 with one. The expected rows below rest on these overlaps.
void createInvoices(ScriptHarness &h) {
    h.run("CREATE TABLE \"Inv\" (\"Vendor\" VARCHAR, \"Invoice\" VARCHAR, \"Amount\" DOUBLE)");
    h.run("INSERT INTO \"Inv\" VALUES ('A','1',10), ('B','1',10), ('A','2',5), ('A','2',6), ('C','3',1)");
}

TEST(DuplicatesGenerator, LegacyFormSelectsRecordsOfRepeatedKeys) {
    // Fields before the bar form the key and those after it are merely selected. Vendor stands on
    // both sides, yet appears once in the SELECT list.
    EXPECT_EQ(duplicatesSql("Vendor,Invoice|Amount,Vendor", "high"),
              "-- Task: Dups - Identify duplicates\n-- Checking for duplicates on: Vendor, Invoice\n"
              "CREATE OR REPLACE TABLE \"Dups\" AS\nSELECT \"Vendor\", \"Invoice\", \"Amount\"\n"
              "FROM \"Inv\"\nWHERE (\"Vendor\", \"Invoice\") IN (  SELECT \"Vendor\", \"Invoice\"\n  FROM \"Inv\"\n"
              "  GROUP BY \"Vendor\", \"Invoice\"\n  HAVING COUNT(*) > 1\n)\nORDER BY \"Vendor\", \"Invoice\";\n");
    // Without a key the step still creates its table, as a plain copy of the input.
    EXPECT_EQ(duplicatesSql(""), "-- No fields specified for duplicate detection\nCREATE OR REPLACE TABLE \"Dups\" AS\n"
                                 "SELECT * FROM \"Inv\";\n");
    ScriptHarness h;
    createInvoices(h);
    h.runScript(duplicatesSql("Vendor,Invoice|Amount"));
    EXPECT_EQ(h.rows("SELECT * FROM \"Dups\" ORDER BY \"Amount\""), QStringList({"A|2|5.0", "A|2|6.0"}));
}

// A field among both the duplicate and the other fields is one column, as propagation predicts.
TEST(DuplicatesGenerator, LegacyFieldListedTwiceIsOneColumn) {
    const QString config = QStringLiteral("Vendor,Invoice|Amount,Vendor");
    ScriptHarness h;
    createInvoices(h);
    h.runScript(duplicatesSql(config));
    const FieldList input{AclField("Vendor", "Character", 1, 10), AclField("Invoice", "Character", 11, 10),
                          AclField("Amount", "Numeric", 21, 10)};
    RaruzazizTask task(
        {.id = "t", .type = "Duplicates", .name = "Dups", .icon = {}, .position = QPointF(0, 0), .inputData = config});
    QStringList predicted;
    for (const AclField &field : FieldPropagationRules::calculateOutputFields(task, input))
        predicted.append(field.name());
    EXPECT_EQ(predicted, QStringList({"Vendor", "Invoice", "Amount"}));
    // The propagation rules and the generator read the same configuration separately. If they
    // disagreed, later tasks would be offered a field the table lacks, or miss one it has.
    EXPECT_EQ(h.columns("\"Dups\""), predicted);
}

TEST(DuplicatesGenerator, ExactAndNoMatchRulesGroupByTheExactKey) {
    const QString config =
        DuplicatesConfig({}, {"Amount"},
                         {DuplicateFieldRule("Invoice", "exact"), DuplicateFieldRule("Vendor", "Different")}, true,
                         true)
            .serialize();
    // Vendors are counted per invoice, so invoice 1 with A and B stays while invoice 2, twice from
    // A, is dropped. DENSE_RANK runs after that filter, which keeps the group numbers free of
    // gaps.
    EXPECT_EQ(duplicatesSql(config, "high"),
              "-- Task: Dups - Identify duplicates\n-- KO Duplicates: Exact + No Match\n-- Exact on: Invoice\n"
              "-- No Match on: Vendor\nCREATE OR REPLACE TABLE \"Dups\" AS\nWITH src AS (\n  SELECT\n    t.*,\n"
              "    COUNT(*) OVER (PARTITION BY \"Invoice\") AS _grp_cnt\n"
              "    , COUNT(DISTINCT \"Vendor\") OVER (PARTITION BY \"Invoice\") AS _nm_cnt_0\n  FROM \"Inv\" t\n),\n"
              "dups AS (\n  SELECT *\n  FROM src\n  WHERE _grp_cnt > 1 AND _nm_cnt_0 > 1\n)\nSELECT\n"
              "  DENSE_RANK() OVER (ORDER BY \"Invoice\") AS DuplicateGroup,\n  100.0 AS MatchScore\n  , \"Invoice\"\n"
              "  , \"Vendor\"\n  , \"Amount\"\n  , 100.0 AS \"Invoice_Score\"\n"
              "  , CASE WHEN _nm_cnt_0 > 1 THEN 'Different' ELSE 'Same' END AS \"Vendor_Result\"\nFROM dups\n"
              "ORDER BY DuplicateGroup, \"Invoice\";\n");
    ScriptHarness h;
    createInvoices(h);
    h.runScript(duplicatesSql(config));
    EXPECT_EQ(h.columns("\"Dups\""), QStringList({"DuplicateGroup", "MatchScore", "Invoice", "Vendor", "Amount",
                                                  "Invoice_Score", "Vendor_Result"}));
    EXPECT_EQ(h.rows("SELECT DuplicateGroup, \"Vendor\", \"Vendor_Result\" FROM \"Dups\" ORDER BY 2"),
              QStringList({"1|A|Different", "1|B|Different"}));

    // Exact rules only, taken from the duplicate-field part when the rule list is empty.
    h.runScript(duplicatesSql("Invoice|Vendor|DR|{}"));
    // The harness still holds the earlier Dups, which CREATE OR REPLACE overwrites. With no vendor
    // rule, invoice 2 now counts as a duplicate as well and becomes group 2.
    EXPECT_EQ(h.rows("SELECT DuplicateGroup, \"Invoice\", \"Vendor\" FROM \"Dups\" ORDER BY 1, \"Vendor\""),
              QStringList({"1|1|A", "1|1|B", "2|2|A", "2|2|A"}));

    // A no-match rule alone gives nothing to group by. WHERE 1 = 0 then yields an empty table with
    // the input's columns, unlike the blank configuration above, which copies the rows.
    const QString noExact =
        DuplicatesConfig({}, {}, {DuplicateFieldRule("Vendor", "nomatch")}, false, true).serialize();
    EXPECT_EQ(duplicatesSql(noExact), "-- KO Duplicates: Exact Match field required when Fuzzy is not used\n"
                                      "CREATE OR REPLACE TABLE \"Dups\" AS\nSELECT * FROM \"Inv\" WHERE 1 = 0;\n");
}

} // namespace
} // namespace kto

#include "sqlgen/sample_generator.h"
#include "sqlgen/sequence_running_totals_generators.h"
#include "sqlgen/sql_generator.h"
#include "sqlgen/summarize_crosstab_generators.h"
#include "sqlgen/unique_unpivot_generators.h"

namespace kto {
namespace {

TEST(SqlGeneratorDispatch, EachAnalysisTypeHasItsOwnGeneratorAndNoOtherTypeFallsIntoOne) {
    const QList<std::pair<TaskType, TaskSqlGenerator>> own{{TaskType::duplicates, generateDuplicatesSql},
                                                           {TaskType::summarize, generateSummarizeSql},
                                                           {TaskType::crosstab, generateCrosstabSql},
                                                           {TaskType::sequence, generateSequenceSql},
                                                           {TaskType::runningTotals, generateRunningTotalsSql},
                                                           {TaskType::sample, generateSampleSql},
                                                           {TaskType::unique, generateUniqueSql},
                                                           {TaskType::unpivot, generateUnpivotSql}};
    // The cast relies on enumerator values that run from 0 to kTaskTypeCount - 1 without gaps.
    for (int i = 0; i < kTaskTypeCount; ++i) {
        const auto type = static_cast<TaskType>(i);
        // Comparing two truth values tests both directions: a listed type must get its own
        // generator, and a different type must not get it.
        for (const auto &[ownType, generator] : own)
            EXPECT_EQ(SqlGenerator::generatorFor(type) == generator, type == ownType) << i;
    }
}

} // namespace
} // namespace kto
