/*
 * Tests the SQL that replaces text in one table with values looked up in another, or appends
 * lookup fields to it. Options is encoded by configText and placed in a small flow by flowWith,
 * and generated returns the script for that flow. Some tests compare the script's text, while
 * others run it on the tables from createTables and compare rows. The text tests therefore pin
 * layout as well as logic, and the row tests pin what each search mode does.
 */
#include "sqlgen/find_replace_generator.h"

#include "core/sqlgen/sqlgen_fixtures.h"

#include <gtest/gtest.h>

namespace kto {
namespace {

using test::genTask;
using test::GenTask;
using test::ScriptHarness;
using test::stepSql;
using Find = FindReplaceFindMode;
using Replace = FindReplaceReplaceMode;

// At this level the script starts with comment lines naming the task, its tables and its modes;
// the tests at "medium" expect none.
const QString high = QStringLiteral("high");

// The defaults describe the plainest case: a case-sensitive search anywhere in the text, one
// lookup row applied per record. Tests set members by designated initializer, which has to follow
// the declaration order, so moving a member breaks those calls.
struct Options {
    Find mode = Find::anyPart;
    bool caseInsensitive = false;
    bool wholeWord = false;
    bool multiple = false;
    Replace replace = Replace::replaceText;
    // Lookup fields to add to the output; the tests set them only together with Replace::append.
    QStringList appendFields = {};
    // The default ids equal the task ids in flowWith, so the configuration points at live inputs
    // unless a test overrides them.
    QString findId = QStringLiteral("f");
    QString replaceId = QStringLiteral("r");
};

// "Text" is the searched field of Notes, while "Search" and "Repl" are the lookup columns;
// createTables has to use the same names.
QString configText(const Options &o) {
    return FindReplaceConfig(o.findId, o.replaceId, "Text", "Search", o.mode, o.caseInsensitive, o.wholeWord, o.replace,
                             "Repl", o.multiple, o.appendFields)
        .encode();
}

// With connected set to false both source tasks lose their target, so "fr" has no live inputs and
// only the configured ids can lead to the tables.
QList<GenTask> flowWith(const Options &options, bool connected = true) {
    const QStringList targets = connected ? QStringList{"fr"} : QStringList{};
    return {
        genTask({.id = "f",
                 .type = TaskType::extractData,
                 .targets = targets,
                 .outputTableName = "Notes",
                 .fields = {AclField("Id", "Numeric", 1, 4), AclField("Text", "Character", 2, 20),
                            AclField("Amount", "Numeric", 3, 4)}}),
        genTask({.id = "r", .type = TaskType::extractData, .targets = targets, .outputTableName = "Lookup"}),
        genTask({.id = "fr", .type = TaskType::findAndReplace, .inputData = configText(options), .name = "Replaced"})};
}

QString generated(const Options &options, const QString &level = QStringLiteral("medium")) {
    return stepSql(generateFindReplaceSql, flowWith(options), "fr", {}, level);
}

// F rows with words at the start, inside other words and next to punctuation; R rows with a repeated
// search text, an empty and a NULL one, regular-expression characters and a replacement holding
// backslashes and what a regular expression would read as a group reference.
void createTables(ScriptHarness &h) {
    h.run("CREATE TABLE \"Notes\" (\"Id\" INTEGER, \"Text\" VARCHAR, \"Amount\" INTEGER)");
    h.run("INSERT INTO \"Notes\" VALUES (1, 'cat sat', 1), (2, 'Cat concat', 2), (3, 'category', 3), (4, NULL, 4), "
          "(5, 'dog', 5), (6, 'a.b cat.', 6), (7, 'SAT', 7)");
    h.run("CREATE TABLE \"Lookup\" (\"Search\" VARCHAR, \"Repl\" VARCHAR, \"Amount\" INTEGER, \"Code\" VARCHAR)");
    // Insertion order matters, because the generated SQL ranks lookup rows by rowid. Of the two
    // 'cat' rows the first wins in single-hit mode, so 'second' can appear only when multiple
    // replacement is on.
    h.run("INSERT INTO \"Lookup\" VALUES ('cat', 'k\\1\\', 10, 'C1'), ('cat', 'second', 20, 'C2'), "
          "('', 'empty', 30, 'C3'), (NULL, 'null', 40, 'C4'), ('sat', 'stood', 50, 'C5'), ('a.b', 'A-B', 60, 'C6')");
}

// The script narrows in three steps. r_slim drops NULL and empty search texts, r_lookup keeps the
// first row for each search text, and matched numbers the hits of each record so the final join
// takes hit 1 only. Without that last condition a record with two hits would come out twice. The
// LEFT JOIN keeps records without a hit, with their text unchanged.
TEST(FindReplaceGenerator, SingleHitReplaceText) {
    EXPECT_EQ(generated({}, high),
              "-- Task: Replaced - Find and Replace\n-- F table: Notes  R table: Lookup\n"
              "-- Find within: Text; Find value: Search\n-- Mode: anyPart; Replace: replaceText\n"
              "CREATE OR REPLACE TABLE \"Replaced\" AS\nWITH r_slim AS (\n  SELECT\n"
              "    CAST(r.\"Search\" AS VARCHAR) AS _kto_search,\n    CAST(r.\"Repl\" AS VARCHAR) AS _kto_replace,\n"
              "    r.rowid AS _kto_r_ord\n  FROM \"Lookup\" AS r\n  WHERE CAST(r.\"Search\" AS VARCHAR) IS NOT NULL\n"
              "    AND CAST(r.\"Search\" AS VARCHAR) <> ''\n),\nr_lookup AS (\n  SELECT *\n  FROM r_slim\n"
              "  QUALIFY row_number() OVER (PARTITION BY _kto_search ORDER BY _kto_r_ord) = 1\n),\nmatched AS (\n"
              "  SELECT\n    f.rowid AS _kto_f_id,\n    r.*,\n"
              "    row_number() OVER (PARTITION BY f.rowid ORDER BY r._kto_r_ord) AS _kto_hit\n  FROM \"Notes\" AS f\n"
              "  INNER JOIN r_lookup AS r\n    ON contains(CAST(f.\"Text\" AS VARCHAR), r._kto_search)\n)\nSELECT\n"
              "  f.* EXCLUDE (\"Text\"),\n  CASE WHEN m._kto_f_id IS NULL THEN f.\"Text\"\n"
              "       ELSE replace(CAST(f.\"Text\" AS VARCHAR), m._kto_search, m._kto_replace) END AS \"Text\"\n"
              "FROM \"Notes\" AS f\nLEFT JOIN matched AS m\n  ON m._kto_f_id = f.rowid AND m._kto_hit = 1\nORDER BY "
              "f.rowid;\n");
}

// walk carries each text through the lookup rows one step at a time, so a later row sees the
// result of the earlier ones. final_txt then keeps the last step per record. max_rn falls back to
// 0, so an empty lookup ends the recursion at step 0 and leaves the texts as they were. Doubling
// the backslashes in the replacement keeps regexp_replace from reading \1 as a group.
TEST(FindReplaceGenerator, MultiReplaceAppliesEveryLookupRowInOrder) {
    EXPECT_EQ(
        generated({.caseInsensitive = true, .multiple = true}),
        "CREATE OR REPLACE TABLE \"Replaced\" AS\nWITH RECURSIVE\nlookup AS (\n  SELECT\n"
        "    CAST(\"Search\" AS VARCHAR) AS search_val,\n    CAST(\"Repl\" AS VARCHAR) AS replace_val,\n"
        "    row_number() OVER (ORDER BY rowid) AS rn\n  FROM \"Lookup\"\n"
        "  WHERE CAST(\"Search\" AS VARCHAR) IS NOT NULL\n    AND CAST(\"Search\" AS VARCHAR) <> ''\n),\n"
        "max_rn AS (SELECT coalesce(max(rn), 0) AS n FROM lookup),\nwalk AS (\n  SELECT\n    f.rowid AS fid,\n"
        "    CAST(f.\"Text\" AS VARCHAR) AS txt,\n    0 AS step\n  FROM \"Notes\" AS f\n  UNION ALL\n  SELECT\n"
        "    cur.fid,\n    CASE\n      WHEN l.search_val IS NULL THEN cur.txt\n"
        "      ELSE regexp_replace(cur.txt, regexp_escape(l.search_val), replace(l.replace_val, '\\', '\\\\'), "
        "'i')\n    END,\n    cur.step + 1\n  FROM walk AS cur\n  CROSS JOIN max_rn AS m\n"
        "  LEFT JOIN lookup AS l ON l.rn = cur.step + 1\n  WHERE cur.step < m.n\n),\nfinal_txt AS (\n"
        "  SELECT fid, txt\n  FROM walk\n  QUALIFY row_number() OVER (PARTITION BY fid ORDER BY step DESC) = 1\n)\n"
        "SELECT\n  f.* EXCLUDE (\"Text\"),\n  coalesce(ft.txt, CAST(f.\"Text\" AS VARCHAR)) AS \"Text\"\n"
        "FROM \"Notes\" AS f\nLEFT JOIN final_txt AS ft ON ft.fid = f.rowid\nORDER BY f.rowid;\n");
    // Multiple replacement applies to any-part search only; the other modes keep the single-hit form.
    EXPECT_TRUE(generated({.mode = Find::beginning, .multiple = true}).contains("WITH r_slim AS ("));
    EXPECT_TRUE(generated({.mode = Find::entire, .multiple = true}).contains("WITH r_slim AS ("));
}

// Runs each mode on the same seven notes. In single-hit mode the lowest lookup row wins, not the
// leftmost match: 'a.b cat.' becomes 'a.b k\1\.' because 'cat' comes before 'a.b' in Lookup. With
// a beginning search only 'a.b' fits, which gives 'A-B cat.'.
TEST(FindReplaceGenerator, EveryFormRewritesTheFieldWithTheReplacementTakenLiterally) {
    struct Case {
        const char *label;
        Options options;
        // One entry per note, in the order of Id 1 to 7; a SQL NULL is expected as the text
        // "NULL".
        QStringList texts; // Text by Id
    };
    const QString k = QStringLiteral("k\\1\\");
    const Case cases[] = {
        {"any part", {}, {k + " sat", "Cat con" + k, k + "egory", "NULL", "dog", "a.b " + k + ".", "SAT"}},
        {"any part, no case, whole word",
         {.caseInsensitive = true, .wholeWord = true},
         {k + " sat", k + " concat", "category", "NULL", "dog", "a.b " + k + ".", "stood"}},
        {"any part, no case",
         {.caseInsensitive = true},
         {k + " sat", k + " concat", k + "egory", "NULL", "dog", "a.b " + k + ".", "stood"}},
        {"beginning",
         {.mode = Find::beginning},
         {k + " sat", "Cat concat", k + "egory", "NULL", "dog", "A-B cat.", "SAT"}},
        {"beginning, no case",
         {.mode = Find::beginning, .caseInsensitive = true},
         {k + " sat", k + " concat", k + "egory", "NULL", "dog", "A-B cat.", "stood"}},
        {"beginning, no case, whole word",
         {.mode = Find::beginning, .caseInsensitive = true, .wholeWord = true},
         {k + " sat", k + " concat", "category", "NULL", "dog", "A-B cat.", "stood"}},
        {"entire, no case",
         {.mode = Find::entire, .caseInsensitive = true},
         {"cat sat", "Cat concat", "category", "NULL", "dog", "a.b cat.", "stood"}},
        {"entire, whole word",
         {.mode = Find::entire, .wholeWord = true},
         {"cat sat", "Cat concat", "category", "NULL", "dog", "a.b cat.", "SAT"}},
        {"multiple, no case",
         {.caseInsensitive = true, .multiple = true},
         {k + " stood", k + " consecond", k + "egory", "NULL", "dog", "A-B " + k + ".", "stood"}},
        {"multiple, whole word",
         {.wholeWord = true, .multiple = true},
         {k + " stood", "Cat concat", "category", "NULL", "dog", "A-B " + k + ".", "SAT"}},
        {"multiple",
         {.multiple = true},
         {k + " stood", "Cat con" + k, k + "egory", "NULL", "dog", "A-B " + k + ".", "SAT"}},
    };
    for (const Case &c : cases) {
        // A new database for each case, so every script starts from the original notes.
        ScriptHarness h;
        createTables(h);
        h.runScript(generated(c.options));
        EXPECT_EQ(h.rows("SELECT \"Text\" FROM \"Replaced\" ORDER BY \"Id\""), c.texts) << c.label;
        // Text moves to the end because the SELECT excludes it from f.* and adds the rewritten
        // column afterwards.
        EXPECT_EQ(h.columns("\"Replaced\""), (QStringList{"Id", "Amount", "Text"})) << c.label;
    }
}

// Append leaves Text alone and joins the chosen lookup fields on. Amount exists in Notes as well,
// so it becomes Amount_R, while Code is free and keeps its name. The check with three fields
// compares text only, since Lookup has no Amount_R or Id column to run it against.
TEST(FindReplaceGenerator, AppendModeAddsTheFirstMatchingLookupRowsFields) {
    const Options append{.replace = Replace::append, .appendFields = {"Amount", "Code"}};
    const QString sql = generated(append);
    EXPECT_TRUE(sql.contains("    CAST(r.\"Search\" AS VARCHAR) AS _kto_search,\n    r.rowid AS _kto_r_ord,\n"
                             "    r.\"Amount\",\n    r.\"Code\"\n  FROM \"Lookup\" AS r\n"))
        << sql.toStdString();
    EXPECT_TRUE(
        sql.contains("SELECT f.*, m.\"Amount\" AS \"Amount_R\", m.\"Code\" AS \"Code\"\nFROM \"Notes\" AS f\n"));
    // A name taken by F or by an earlier appended column gets "_2" until it is free.
    EXPECT_TRUE(generated({.replace = Replace::append, .appendFields = {"Amount", "Amount_R", "Id"}})
                    .contains("SELECT f.*, m.\"Amount\" AS \"Amount_R\", m.\"Amount_R\" AS \"Amount_R_2\", "
                              "m.\"Id\" AS \"Id_R\"\n"));

    ScriptHarness h;
    createTables(h);
    h.runScript(sql);
    // Note 2 matches through the 'cat' inside 'concat', as the search is case-sensitive and skips
    // 'Cat'. Notes 4, 5 and 7 have no match and still appear, with NULL in the appended fields.
    EXPECT_EQ(h.rows("SELECT \"Id\", \"Text\", \"Amount_R\", \"Code\" FROM \"Replaced\" ORDER BY \"Id\""),
              (QStringList{"1|cat sat|10|C1", "2|Cat concat|10|C1", "3|category|10|C1", "4|NULL|NULL|NULL",
                           "5|dog|NULL|NULL", "6|a.b cat.|10|C1", "7|SAT|NULL|NULL"}));
}

TEST(FindReplaceGenerator, PortsAndMissingTables) {
    // Configured ids that are not live inputs give way to the live inputs in connection order.
    QList<GenTask> stale = flowWith({.findId = "gone", .replaceId = "old"});
    // Uses the high level because its header names both chosen tables in one line.
    EXPECT_TRUE(
        stepSql(generateFindReplaceSql, stale, "fr", {}, high).contains("-- F table: Notes  R table: Lookup\n"));
    // Without connections the configured ids are used.
    EXPECT_TRUE(stepSql(generateFindReplaceSql, flowWith({}, false), "fr").contains("FROM \"Notes\" AS f\n"));

    const QList<GenTask> unconfigured = flowWith({.findId = "", .replaceId = ""}, false);
    // With nothing connected there is no live input to fall back on, so the step yields no SQL.
    // The high level still states the reason in a comment.
    EXPECT_EQ(stepSql(generateFindReplaceSql, unconfigured, "fr"), "");
    EXPECT_EQ(stepSql(generateFindReplaceSql, unconfigured, "fr", {}, high),
              "-- Task: Replaced - Find and Replace\n-- Find and Replace not fully configured; no SQL generated.\n");

    QList<GenTask> noTable = flowWith({});
    // The R task is still connected but no longer has an output table. The generator then emits a
    // SELECT error(...) statement, so the step stops with a readable message when the script runs.
    noTable[1].outputTableName.clear();
    EXPECT_TRUE(stepSql(generateFindReplaceSql, noTable, "fr")
                    .endsWith("SELECT error('Find and Replace \"Replaced\": the Find (F) or Replace (R) table is not "
                              "resolved — connect both tables and choose them in the Find and Replace editor.');\n"));
}

} // namespace
} // namespace kto
