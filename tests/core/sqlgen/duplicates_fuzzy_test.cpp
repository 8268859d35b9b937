/*
 * Checks the SQL of fuzzy duplicate detection, both as text and by running it. The helpers turn a
 * rule list into a task configuration, place it in a two-task flow and ask the generator for the
 * script. Expression tests call the score, pass and normalisation builders directly and compare
 * whole strings. Table tests fill Inv in a ScriptHarness, run the script and read Dups back; the
 * order of insertion matters there, because the first row of a group is the reference the others
 * are scored against.
 */
#include "sqlgen/duplicates_fuzzy_sql.h"
#include "sqlgen/duplicates_generator.h"

#include "core/sqlgen/sqlgen_fixtures.h"

#include <gtest/gtest.h>

namespace kto {
namespace {

using test::genTask;
using test::GenTask;
using test::ScriptHarness;
using test::stepSql;

// The option sets below start from these through copyWith, whose arguments go by position: method,
// score threshold in percent, amount tolerance, percent tolerance, day tolerance, then the
// normalisation switches. An argument given as {} keeps the default, so one {} too many sets a
// different option.
const DuplicateFuzzyOptions &defaults = DuplicateFuzzyOptions::defaults();

DuplicateFuzzyOptions method(const QString &name) { return defaults.copyWith(name); }

// The rules are serialised first, so the generator reads them from configuration text as it would
// for a stored task. The result table is called Dups after the name of task t, and the source
// table Inv comes from task o.
QString duplicatesSql(const QList<DuplicateFieldRule> &rules, const QStringList &otherFields = {},
                      bool includeScores = false, const QString &level = QStringLiteral("medium")) {
    const QString config = DuplicatesConfig({}, otherFields, rules, includeScores, true).serialize();
    const QList<GenTask> tasks{genTask({.id = "o", .type = TaskType::openTable, .inputData = "Inv", .targets = {"t"}}),
                               genTask({.id = "t", .type = TaskType::duplicates, .inputData = config, .name = "Dups"})};
    return stepSql(generateDuplicatesSql, tasks, "t", "o", level);
}

DuplicateFieldRule fuzzyRule(const QString &field, const DuplicateFuzzyOptions &options) {
    return DuplicateFieldRule(field, "fuzzy", options);
}

TEST(DuplicatesFuzzySql, GoldenStatementGroupsAcrossChainedMatches) {
    const QList<DuplicateFieldRule> rules{DuplicateFieldRule("Vendor", "exact"), DuplicateFieldRule("Name", "fuzzy"),
                                          DuplicateFieldRule("Invoice", "no_match")};
    const QString sql = duplicatesSql(rules, {"Amount"}, true, "high");
    // The whole text has to equal the fixture, comments of the high level included, so a change of
    // wording or spacing in the generated SQL means updating the fixture too.
    EXPECT_EQ(sql, test::readFixture("sqlgen/duplicates_fuzzy.sql")) << sql.toStdString();

    ScriptHarness h;
    h.run("CREATE TABLE \"Inv\" (\"Vendor\" VARCHAR, \"Name\" VARCHAR, \"Invoice\" VARCHAR, \"Amount\" DOUBLE)");
    // Rows one and two pair up, as do two and three; V2 is kept out by the exact vendor rule and
    // Zenith by its name. The three Acme spellings become equal once case, the full stop and
    // surplus blanks are gone.
    h.run("INSERT INTO \"Inv\" VALUES ('V1', 'Acme  Supplies', 'I1', 10), ('V1', 'ACME Supplies.', 'I2', 10), "
          "('V1', ' acme supplies', 'I1', 11), ('V2', 'Acme Supplies', 'I9', 10), ('V1', 'Zenith', 'I5', 1)");
    h.runScript(duplicatesSql(rules, {"Amount"}, true));
    // Column order follows the configuration: group and score, the rule fields, the other fields,
    // then a result per rule. Exact and fuzzy rules give a _Score column, a no_match rule a
    // _Result column.
    EXPECT_EQ(h.columns("\"Dups\""), (QStringList{"DuplicateGroup", "MatchScore", "Vendor", "Name", "Invoice", "Amount",
                                                  "Vendor_Score", "Name_Score", "Invoice_Result"}));
    // The third row shares its invoice with the first, so it joins the group only through the second; scored
    // against the first (the reference) its invoice is the same.
    const QStringList rows = h.rows("SELECT * FROM \"Dups\"");
    // The three rules count equally in MatchScore. For the third row vendor and name give 1 each
    // and the unchanged invoice gives 0, so (1 + 1 + 0) / 3 is 66.67.
    EXPECT_EQ(rows, (QStringList{"1|100.0|V1|Acme  Supplies|I1|10.0|100.00|100.0|Same",
                                 "1|100.0|V1|ACME Supplies.|I2|10.0|100.00|100.0|Different",
                                 "1|66.67|V1| acme supplies|I1|11.0|100.00|100.0|Same"}))
        << rows.join("\n").toStdString();
}

TEST(DuplicatesFuzzySql, ScoreAndPassExpressionsPerMethod) {
    // A tolerance score falls linearly from 1 to 0, for instance 1 - 1 / 2.5 = 0.6 for amounts 1
    // apart with tolerance 2.5. A tolerance of 0 needs the plain equality test, as it cannot be a
    // divisor. Text methods pass with a constant 1.0 because their score is held against a
    // threshold instead. Edit distances divide by at least 1, which covers two empty strings, and
    // the unknown method xyz falls back to Jaro-Winkler.
    const struct {
        DuplicateFuzzyOptions options;
        QString score; // between the aliases x and y
        QString pass;  // for the aliases a and b
    } cases[] = {
        {defaults.copyWith("numeric_abs", {}, 2.5),
         "(CASE WHEN x._fz_num_0 IS NULL OR y._fz_num_0 IS NULL THEN 0.0 WHEN ABS(x._fz_num_0 - y._fz_num_0) <= 2.5 "
         "THEN 1.0 - (ABS(x._fz_num_0 - y._fz_num_0) / 2.5) ELSE 0.0 END)",
         "(CASE WHEN a._fz_num_0 IS NOT NULL AND b._fz_num_0 IS NOT NULL AND ABS(a._fz_num_0 - b._fz_num_0) <= 2.5 "
         "THEN 1.0 ELSE 0.0 END)"},
        {defaults.copyWith("abs", {}, 0.0),
         "(CASE WHEN x._fz_num_0 IS NULL OR y._fz_num_0 IS NULL THEN 0.0 WHEN x._fz_num_0 = y._fz_num_0 THEN 1.0 "
         "ELSE 0.0 END)",
         "(CASE WHEN a._fz_num_0 IS NOT NULL AND b._fz_num_0 IS NOT NULL AND ABS(a._fz_num_0 - b._fz_num_0) <= 0.0 "
         "THEN 1.0 ELSE 0.0 END)"},
        {defaults.copyWith("Variance", {}, {}, 5.0),
         "(CASE WHEN x._fz_num_0 IS NULL OR y._fz_num_0 IS NULL THEN 0.0 WHEN GREATEST(ABS(x._fz_num_0), "
         "ABS(y._fz_num_0)) = 0 THEN 1.0 WHEN ABS(x._fz_num_0 - y._fz_num_0) / GREATEST(ABS(x._fz_num_0), "
         "ABS(y._fz_num_0)) <= 0.05 THEN 1.0 - (ABS(x._fz_num_0 - y._fz_num_0) / GREATEST(ABS(x._fz_num_0), "
         "ABS(y._fz_num_0)) / 0.05) ELSE 0.0 END)",
         "(CASE WHEN a._fz_num_0 IS NOT NULL AND b._fz_num_0 IS NOT NULL AND (GREATEST(ABS(a._fz_num_0), "
         "ABS(b._fz_num_0)) = 0 OR ABS(a._fz_num_0 - b._fz_num_0) / GREATEST(ABS(a._fz_num_0), ABS(b._fz_num_0)) "
         "<= 0.05) THEN 1.0 ELSE 0.0 END)"},
        {defaults.copyWith("days", {}, {}, {}, 3),
         "(CASE WHEN x._fz_date_0 IS NULL OR y._fz_date_0 IS NULL THEN 0.0 WHEN ABS(date_diff('day', x._fz_date_0, "
         "y._fz_date_0)) <= 3 THEN 1.0 - (CAST(ABS(date_diff('day', x._fz_date_0, y._fz_date_0)) AS DOUBLE) / 3) "
         "ELSE 0.0 END)",
         "(CASE WHEN a._fz_date_0 IS NOT NULL AND b._fz_date_0 IS NOT NULL AND ABS(date_diff('day', a._fz_date_0, "
         "b._fz_date_0)) <= 3 THEN 1.0 ELSE 0.0 END)"},
        {defaults.copyWith("date_within_days", {}, {}, {}, 0),
         "(CASE WHEN x._fz_date_0 IS NULL OR y._fz_date_0 IS NULL THEN 0.0 WHEN x._fz_date_0 = y._fz_date_0 THEN 1.0 "
         "ELSE 0.0 END)",
         "(CASE WHEN a._fz_date_0 IS NOT NULL AND b._fz_date_0 IS NOT NULL AND ABS(date_diff('day', a._fz_date_0, "
         "b._fz_date_0)) <= 0 THEN 1.0 ELSE 0.0 END)"},
        {method("jaro"), "jaro_similarity(x._fz_norm_0, y._fz_norm_0)", "1.0"},
        {method("jaccard"), "jaccard(x._fz_norm_0, y._fz_norm_0)", "1.0"},
        {method("levenshtein"),
         "(1.0 - (CAST(levenshtein(x._fz_norm_0, y._fz_norm_0) AS DOUBLE) / GREATEST(1, LENGTH(x._fz_norm_0), "
         "LENGTH(y._fz_norm_0))))",
         "1.0"},
        {method("osa"),
         "(1.0 - (CAST(damerau_levenshtein(x._fz_norm_0, y._fz_norm_0) AS DOUBLE) / GREATEST(1, LENGTH(x._fz_norm_0), "
         "LENGTH(y._fz_norm_0))))",
         "1.0"},
        {method("hamming"),
         "(CASE WHEN LENGTH(x._fz_norm_0) = LENGTH(y._fz_norm_0) AND LENGTH(x._fz_norm_0) > 0 THEN (1.0 - "
         "(CAST(hamming(x._fz_norm_0, y._fz_norm_0) AS DOUBLE) / LENGTH(x._fz_norm_0))) ELSE 0.0 END)",
         "1.0"},
        {method("xyz"), "jaro_winkler_similarity(x._fz_norm_0, y._fz_norm_0)", "1.0"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(fuzzyFieldScoreSql("x", "y", 0, c.options), c.score) << c.options.method().toStdString();
        EXPECT_EQ(fuzzyValuePassExprSql(0, c.options), c.pass) << c.options.method().toStdString();
    }
}

TEST(DuplicatesFuzzySql, NormalisationFollowsTheOptions) {
    EXPECT_EQ(normalizeDuplicateValueSql("\"Name\"", defaults.copyWith({}, {}, {}, {}, {}, false, false, false, false)),
              "CAST((\"Name\") AS VARCHAR)");
    // The steps nest from the inside out: trim, collapse blanks, drop punctuation, cut the company
    // suffix, lower case, trim again. 'Acme Holdings, Ltd.' becomes 'Acme Holdings Ltd', then
    // 'Acme Holdings', then 'acme holdings'. The suffix pattern ignores case because lowering
    // comes after it.
    EXPECT_EQ(
        normalizeDuplicateValueSql("\"Name\"", defaults.copyWith({}, {}, {}, {}, {}, {}, {}, {}, {}, true)),
        "TRIM(LOWER(regexp_replace(regexp_replace(regexp_replace(TRIM(CAST((\"Name\") AS VARCHAR)), '\\s+', ' ', 'g'), "
        "'[^A-Za-z0-9 ]', '', 'g'), '(?i)[,.]?\\s*\\b(ltd|limited|inc|incorporated|corp|corporation|company|co|llc|llp)"
        "\\.?\\s*$', '')))");
}

TEST(DuplicatesFuzzySql, FuzzyOnlyBlockingAndPassConditions) {
    // With no exact rule to partition the rows, candidate pairs come from blocking keys made of
    // the fuzzy values. A pair that misses one of these joins is not scored, so values within
    // tolerance must land in the same or a neighbouring band.
    const QString sql = duplicatesSql(
        {fuzzyRule("Name", defaults.copyWith({}, 85)), fuzzyRule("Amount", defaults.copyWith("numeric_abs", {}, 0.0)),
         fuzzyRule("Rate", defaults.copyWith("numeric_pct", {}, {}, 5.0)),
         fuzzyRule("Day", defaults.copyWith("date_within_days", {}, {}, {}, 3)),
         fuzzyRule("Code", defaults.copyWith("jaro", 100)), DuplicateFieldRule("Invoice", "different")},
        {}, false, "high");
    // Rate shows how a band gets its width: within 5 percent the smaller value is at least 0.95 of
    // the larger, so the ratio is at most 1 / 0.95 = 1.0526 and the logarithms lie at most one
    // band apart. A zero amount tolerance uses the width 1e-12 to avoid dividing by zero. The
    // threshold 85 becomes 0.85, and the score averages five fuzzy rules and one no-match rule.
    for (const char *part : {
             "-- KO Duplicates: Fuzzy matching (blocked pairwise + groups)\n"
             "-- Fuzzy-only blocking: string prefix len=4; numeric bands ±1 neighbor; date-day bands ±1 neighbor\n"
             "-- Fuzzy on: Name, Amount, Rate, Day, Code\n-- No Match on: Invoice\nCREATE OR REPLACE TABLE \"Dups\" "
             "AS\n",
             "    , COALESCE(LEFT(COALESCE(_fz_norm_0, ''), 4), '') AS _blk_s_0\n"
             "    , FLOOR((_fz_num_1) / 1e-12) AS _blk_n_1\n"
             "    , FLOOR(LN(GREATEST(ABS(_fz_num_2), 1e-12)) / LN(1.0526315789473684)) AS _blk_n_2\n"
             "    , FLOOR(date_diff('day', DATE '1970-01-01', _fz_date_3) / 3.0) AS _blk_d_3\n"
             "    , COALESCE(LEFT(COALESCE(_fz_norm_4, ''), 4), '') AS _blk_s_4\n  FROM enriched e\n",
             "    ON a._rid < b._rid\n   AND a._blk_s_0 = b._blk_s_0\n"
             "   AND a._blk_n_1 IS NOT NULL AND b._blk_n_1 IS NOT NULL\n   AND ABS(a._blk_n_1 - b._blk_n_1) <= 1\n"
             "   AND a._blk_n_2 IS NOT NULL AND b._blk_n_2 IS NOT NULL\n   AND ABS(a._blk_n_2 - b._blk_n_2) <= 1\n"
             "   AND a._blk_d_3 IS NOT NULL AND b._blk_d_3 IS NOT NULL\n   AND ABS(a._blk_d_3 - b._blk_d_3) <= 1\n"
             "   AND a._blk_s_4 = b._blk_s_4\n),\n",
             "  WHERE _fz_0 >= 0.85 AND _fz_pass_1 = 1.0 AND _fz_pass_2 = 1.0 AND _fz_pass_3 = 1.0 AND _fz_4 >= 1.0 "
             "AND _nm_0 = 1.0\n",
             "ROUND((_fz_0 + _fz_1 + _fz_2 + _fz_3 + _fz_4 + _nm_0) / 6 * 100.0, 2) END AS MatchScore\n",
         })
        EXPECT_TRUE(sql.contains(QString::fromUtf8(part))) << part << "\n" << sql.toStdString();
}

// One fuzzy rule on "Value" over Inv(Id, Value), rows inserted in Id order; each result row is
// DuplicateGroup|MatchScore|Id.
TEST(DuplicatesFuzzySql, GroupsFoundOnARealTable) {
    // The scores follow from the tolerance formulas. Chain: 10.8 is 0.8 away from 10, and 1 - 0.8
    // / 1.0 gives 20. Percent: 104 against 100 differs by 4 / 104 = 0.0385, and 1 - 0.0385 / 0.05
    // gives 23.08; -104 shares the band of 104 through ABS but fails the pass test. Two groups:
    // 'Alpha Crop' is 2 edits in 10 characters away, which is exactly 80 and still matches.
    const struct {
        const char *what;
        DuplicateFuzzyOptions options;
        QStringList values;
        QStringList rows;
    } cases[] = {
        // 10 ~ 10.8 ~ 11.6 but 10 !~ 11.6: one group, each member scored against the first row; text and
        // NULL never pass.
        {"chain",
         defaults.copyWith("numeric_abs", {}, 1.0),
         {"10", "10.8", "11.6", "n/a", "", "30"},
         {"1|100.0|1", "1|20.0|2", "1|0.0|3"}},
        // A tolerance of 0 matches equal values only; large amounts must not overflow the band keys.
        {"equal amounts",
         defaults.copyWith("numeric_abs", {}, 0.0),
         {"12345678.25", "99", "12345678.5", "12345678.25"},
         {"1|100.0|1", "1|100.0|4"}},
        // The last two differ by 4.9 percent, but lie more than one band of LN(1.05) apart.
        {"percent",
         defaults.copyWith("numeric_pct", {}, {}, 5.0),
         {"100", "120", "104", "-104", "972.065", "924.434"},
         {"1|100.0|1", "1|23.08|3", "2|100.0|5", "2|2.0|6"}},
        // From 100 percent on, any two values of one sign pass: one band for all.
        {"wide percent",
         defaults.copyWith("numeric_pct", {}, {}, 150.0),
         {"1", "-3", "1000000"},
         {"1|100.0|1", "1|33.33|3", "1|11.11|2"}},
        {"days",
         defaults.copyWith("days", {}, {}, {}, 3),
         {"2024-01-01", "2024-01-10", "2024-01-03", "junk"},
         {"1|100.0|1", "1|33.33|3"}},
        // Every punctuation mark goes, not only the first.
        {"punctuation", defaults, {"A.B.C.D.E.F.", "xyz", "abcdef"}, {"1|100.0|1", "1|100.0|3"}},
        {"suffix",
         defaults.copyWith({}, {}, {}, {}, {}, {}, {}, {}, {}, true),
         {"Acme Holdings, Ltd.", "Acme Holdings"},
         {"1|100.0|1", "1|100.0|2"}},
        {"two groups",
         defaults.copyWith("levenshtein", 80),
         {"Alpha Corp", "Omega Ltd", "Alpha Crop", "Omega Ltd"},
         {"1|100.0|1", "1|80.0|3", "2|100.0|2", "2|100.0|4"}},
        {"no match", defaults, {"Alpha", "Omega"}, {}},
    };
    for (const auto &c : cases) {
        ScriptHarness h;
        h.run("CREATE TABLE \"Inv\" (\"Id\" INTEGER, \"Value\" VARCHAR)");
        // Ids count up with the insertion order, so Id 1 is the reference row of its group. An
        // empty text in a case is stored as NULL.
        for (int i = 0; i < c.values.size(); ++i)
            h.run(QStringLiteral("INSERT INTO \"Inv\" VALUES (%1, %2)")
                      .arg(i + 1)
                      .arg(c.values.at(i).isEmpty() ? QStringLiteral("NULL") : "'" + c.values.at(i) + "'"));
        h.runScript(duplicatesSql({fuzzyRule("Value", c.options)}, {"Id"}));
        // The explicit ordering makes the comparison independent of the order in which the script
        // wrote the rows.
        const QStringList rows =
            h.rows("SELECT DuplicateGroup, MatchScore, \"Id\" FROM \"Dups\" ORDER BY 1, 2 DESC, 3");
        EXPECT_EQ(rows, c.rows) << c.what << ": " << rows.join(", ").toStdString();
        // The columns are checked for the case without a match as well: Dups must exist even when
        // it has no rows.
        EXPECT_EQ(h.columns("\"Dups\""), (QStringList{"DuplicateGroup", "MatchScore", "Value", "Id"})) << c.what;
    }
}

} // namespace
} // namespace kto
