/*
 * Tests the SQL written for two kinds of step, one that splits a field into numbered columns and
 * one that splits it into rows. Most tests build a flow of two tasks, an opened table feeding the
 * step in question, hand it to the step's generator through stepSql, and match the returned text
 * in full or in part. Where the result matters too, a small table is loaded into a ScriptHarness,
 * the SQL is run there and the output table is read back. The source table has to exist before the
 * script runs, as the generated SQL selects from it. The last test goes through SqlGenerator
 * instead and links four steps.
 */
#include "model/codecs/cleanse_fields_config.h"
#include "model/codecs/text_to_columns_config.h"
#include "sqlgen/sql_generator.h"
#include "sqlgen/text_to_columns_generators.h"

#include "core/sqlgen/sqlgen_fixtures.h"

#include <gtest/gtest.h>

namespace kto {
namespace {

using test::genTask;
using test::GenTask;
using test::ScriptHarness;
using test::stepSql;
using Preset = TextToColumnsDelimiterPreset;

// Detail level for tests that check the comment lines above a statement.
const QString high = QStringLiteral("high");

// The count is text rather than a number, so that a test can pass a {{variable}} or an unusable
// value such as x. An empty root leaves the output columns named after the field, Name.
QString splitConfig(const QString &count, Preset preset = Preset::comma, const QString &custom = {},
                    const QString &suffix = QStringLiteral("_"), const QString &root = {}) {
    return TextToColumnsConfig(QStringLiteral("Name"), suffix, preset, custom, count, root).encode();
}

// Task t is the step under test and o its input. The name Split becomes the output table, which is
// why the queries below read from it.
QList<GenTask> flowWith(TaskType type, const QString &inputData) {
    return {genTask({.id = "o", .type = TaskType::openTable, .inputData = "People", .targets = {"t"}}),
            genTask({.id = "t", .type = type, .inputData = inputData, .name = "Split"})};
}

void createPeople(ScriptHarness &h) {
    h.run("CREATE TABLE \"People\" (\"Id\" INTEGER, \"Name\" VARCHAR, \"Tags\" VARCHAR)");
    // Row 1 has an empty piece between two commas, row 2 is NULL in both fields, row 3 holds no
    // delimiter, and row 4 has blanks at the edges plus a quote and an empty piece in Tags.
    h.run("INSERT INTO \"People\" VALUES (1, 'a, b,, c', 'red; blue'), (2, NULL, NULL), (3, 'solo', 'green'), "
          "(4, ' x ,y', ' it''s ;;z')");
}

TEST(TextToColumnsGenerator, WritesNumberedTrimmedPiecesAfterTheInputColumns) {
    // TRIM runs inside NULLIF, so a piece made of blanks becomes NULL just like one past the end
    // of the text, for which split_part gives an empty text.
    EXPECT_EQ(stepSql(generateTextToColumnsSql, flowWith(TaskType::textToColumns, splitConfig("5")), "t", "o", high),
              "-- Task: Split - Text to Columns (split field by delimiter)\n-- Source field: Name\n"
              "-- Delimiter preset: comma\n-- Columns: 5 \u2192 5\n"
              "-- Output names: Name_1, Name_2, Name_3, Name_4, Name_5\n"
              "CREATE OR REPLACE TABLE \"Split\" AS\nSELECT\n  src.*,\n"
              "  NULLIF(TRIM(split_part(CAST(\"Name\" AS VARCHAR), ',', 1)), '') AS \"Name_1\",\n"
              "  NULLIF(TRIM(split_part(CAST(\"Name\" AS VARCHAR), ',', 2)), '') AS \"Name_2\",\n"
              "  NULLIF(TRIM(split_part(CAST(\"Name\" AS VARCHAR), ',', 3)), '') AS \"Name_3\",\n"
              "  NULLIF(TRIM(split_part(CAST(\"Name\" AS VARCHAR), ',', 4)), '') AS \"Name_4\",\n"
              "  NULLIF(TRIM(split_part(CAST(\"Name\" AS VARCHAR), ',', 5)), '') AS \"Name_5\"\n"
              "FROM \"People\" AS src\nORDER BY rowid;\n");

    ScriptHarness h;
    createPeople(h);
    h.runScript(stepSql(generateTextToColumnsSql, flowWith(TaskType::textToColumns, splitConfig("3")), "t", "o"));
    EXPECT_EQ(h.columns("\"Split\""), (QStringList{"Id", "Name", "Tags", "Name_1", "Name_2", "Name_3"}));
    // Row 1 splits into a, b, an empty piece and c. With three columns the empty piece reads NULL
    // and c is left out. A NULL name still gives its row, with NULL in each new column.
    EXPECT_EQ(h.rows("SELECT \"Id\", \"Name_1\", \"Name_2\", \"Name_3\" FROM \"Split\""),
              (QStringList{"1|a|b|NULL", "2|NULL|NULL|NULL", "3|solo|NULL|NULL", "4|x|y|NULL"}));
}

TEST(TextToColumnsGenerator, CountsDelimitersAndVariableNames) {
    struct Case {
        const char *label;
        QString config;
        QString expectedPiece; // a fragment the statement must hold
        // Split expressions expected in the whole statement; a fragment match alone would not
        // notice a surplus or missing column.
        int columns;
    };
    // A variable count has no value while the SQL is written, so the maximum of 20 columns is
    // emitted; the fragment ends without a comma, which shows that Name_20 is the last one. A
    // quote in a custom delimiter is doubled, O'K becoming 'O''K'. The root " Part " is trimmed
    // and replaces the field name, so the suffix "-" gives Part-1 and Part-2.
    const Case cases[] = {
        {"placeholder count", splitConfig("{{vCount}}"), "', 20)), '') AS \"Name_20\"\n", 20},
        {"tab preset", splitConfig("2", Preset::tab), "CAST(\"Name\" AS VARCHAR), '\t', 1)", 2},
        {"custom quote", splitConfig("1", Preset::custom, "O'K"), "CAST(\"Name\" AS VARCHAR), 'O''K', 1)", 1},
        {"pipe preset", splitConfig("1", Preset::pipe), "CAST(\"Name\" AS VARCHAR), '|', 1)", 1},
        {"name root and suffix", splitConfig("2", Preset::comma, {}, "-", " Part "), "AS \"Part-2\"\n", 2},
        {"variable suffix", splitConfig("1", Preset::comma, {}, "_{{vS}}_"), "AS \"Name_{{vS}}_1\"\n", 1},
    };
    for (const Case &c : cases) {
        const QString sql = stepSql(generateTextToColumnsSql, flowWith(TaskType::textToColumns, c.config), "t", "o");
        EXPECT_TRUE(sql.contains(c.expectedPiece)) << c.label << "\n" << sql.toStdString();
        EXPECT_EQ(sql.count(QStringLiteral("NULLIF(TRIM(split_part(")), c.columns) << c.label;
    }
    // The heading keeps the placeholder left of the arrow and puts the number of columns really
    // emitted on the right.
    const QString placeholderHigh =
        stepSql(generateTextToColumnsSql, flowWith(TaskType::textToColumns, splitConfig("{{vCount}}")), "t", "o", high);
    EXPECT_TRUE(placeholderHigh.contains("-- Columns: {{vCount}} \u2192 20\n"
                                         "-- Column count is a {{variable}}; emitting 20 columns (max).\n"));
    // Unlike the count, a variable in the suffix does not affect how many columns are written, so
    // it can stay in their names until the run.
    const QString suffixHigh =
        stepSql(generateTextToColumnsSql,
                flowWith(TaskType::textToColumns, splitConfig("1", Preset::comma, {}, "{{vS}}")), "t", "o", high);
    EXPECT_TRUE(suffixHigh.contains("-- Suffix contains {{variable}}; resolved at run time in column names.\n"));
}

TEST(TextToColumnsGenerator, IncompleteConfigurationWritesNoStatement) {
    // Refused here are zero, a count above the maximum of 20, a count that is no number, a custom
    // preset without its delimiter, and an empty configuration.
    for (const QString &config :
         {splitConfig("0"), splitConfig("25"), splitConfig("x"), splitConfig("2", Preset::custom), QString()}) {
        const QList<GenTask> tasks = flowWith(TaskType::textToColumns, config);
        // Without the level argument the text is wholly empty. At high a heading and the reason
        // remain, but still no statement, so no Split table is created.
        EXPECT_EQ(stepSql(generateTextToColumnsSql, tasks, "t", "o"), "") << config.toStdString();
        EXPECT_EQ(stepSql(generateTextToColumnsSql, tasks, "t", "o", high),
                  "-- Task: Split - Text to Columns (split field by delimiter)\n"
                  "-- Text to Columns not fully configured; no SQL generated.\n");
    }
}

TEST(FlattenFileGenerator, OneRowPerPieceInInputOrder) {
    // The parts between the bars are the field to flatten, the other fields to carry along, and
    // the delimiter.
    const QList<GenTask> tasks = flowWith(TaskType::flattenFile, "Tags|Id,Name|;");
    // Rows are numbered before the pieces multiply them, and the final ORDER BY uses that number
    // and then the piece position; without both, the output order would not be settled. The series
    // starts at 1 because DuckDB lists are indexed from 1.
    EXPECT_EQ(stepSql(generateFlattenFileSql, tasks, "t", "o", high),
              "-- Task: Split - Flatten file\n-- Flattening field: Tags\n-- Including other fields: Id, Name\n"
              "-- Delimiter: ;\nCREATE OR REPLACE TABLE \"Split\" AS\nWITH _flatten_src AS (\n    SELECT\n        *,\n"
              "        ROW_NUMBER() OVER (ORDER BY rowid) AS _flatten_src_rn,\n"
              "        STRING_SPLIT(CAST(\"Tags\" AS VARCHAR), ';') AS _flatten_tokens\n    FROM \"People\"\n)\n"
              "SELECT s.\"Id\", s.\"Name\", s.\"Tags\", TRIM(s._flatten_tokens[gs._flatten_pos]) AS \"Tags_Flatten\"\n"
              "FROM _flatten_src AS s,\n     generate_series(1, len(s._flatten_tokens)) AS gs(_flatten_pos)\n"
              "ORDER BY s._flatten_src_rn, gs._flatten_pos;\n");

    ScriptHarness h;
    createPeople(h);
    h.runScript(stepSql(generateFlattenFileSql, tasks, "t", "o"));
    // Tags is kept beside its pieces although the configuration lists only Id and Name as other
    // fields.
    EXPECT_EQ(h.columns("\"Split\""), (QStringList{"Id", "Name", "Tags", "Tags_Flatten"}));
    // A NULL field gives no row, a text without the delimiter one, empty pieces stay as empty texts.
    EXPECT_EQ(h.rows("SELECT \"Id\", \"Tags_Flatten\" FROM \"Split\""),
              (QStringList{"1|red", "1|blue", "3|green", "4|it's", "4|", "4|z"}));
}

// The pieces are text whatever the field holds: a number or a date splits by its text form.
TEST(FlattenFileGenerator, AFieldThatIsNotTextSplitsByItsText) {
    // The NULL integer adds no row, so the first case expects a single piece. The double 2.5
    // splits at its decimal point, and the date parts keep their leading zeros because they are
    // text.
    const struct {
        const char *column;
        const char *values;
        const char *delimiter;
        QStringList pieces;
    } cases[]{{"INTEGER", "(12), (NULL)", ",", {"12"}},
              {"DOUBLE", "(2.5)", ".", {"2", "5"}},
              {"DATE", "(DATE '2024-03-09')", "-", {"2024", "03", "09"}}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.column);
        ScriptHarness h;
        h.run(QStringLiteral("CREATE TABLE \"People\" (\"Id\" %1)").arg(QLatin1String(c.column)));
        h.run(QStringLiteral("INSERT INTO \"People\" VALUES %1").arg(QLatin1String(c.values)));
        h.runScript(stepSql(generateFlattenFileSql,
                            flowWith(TaskType::flattenFile, QStringLiteral("Id||%1").arg(QLatin1String(c.delimiter))),
                            "t", "o"));
        EXPECT_EQ(h.rows("SELECT \"Id_Flatten\" FROM \"Split\""), c.pieces);
    }
}

TEST(FlattenFileGenerator, ConfigurationDefaultsAndQuotedDelimiter) {
    struct Case {
        QString config;
        QString expected;
    };
    // A field on its own falls back to the comma. Blank entries in the list of other fields are
    // dropped, leaving Id and the flattened field. A quote as delimiter is written '''', two to
    // enclose it and two for the escaped quote. More text after the delimiter leaves the output
    // column named after the field.
    const Case cases[] = {
        {"Tags", "STRING_SPLIT(CAST(\"Tags\" AS VARCHAR), ',')"},
        {"Tags|,Id,,|", "SELECT s.\"Id\", s.\"Tags\", TRIM("},
        {"Tags||'", "STRING_SPLIT(CAST(\"Tags\" AS VARCHAR), '''')"},
        {"My Tags||,|\"", "AS \"My Tags_Flatten\"\n"},
    };
    for (const Case &c : cases) {
        const QString sql = stepSql(generateFlattenFileSql, flowWith(TaskType::flattenFile, c.config), "t", "o");
        EXPECT_TRUE(sql.contains(c.expected)) << c.config.toStdString() << "\n" << sql.toStdString();
    }
    // A missing field name turns the step into a plain copy, even when other fields and a
    // delimiter are set. Unlike an incomplete text to columns step, it still creates Split, so a
    // following step has a table to read.
    for (const QString &config : {QString(), QStringLiteral("|Id|;")}) {
        const QList<GenTask> tasks = flowWith(TaskType::flattenFile, config);
        EXPECT_EQ(
            stepSql(generateFlattenFileSql, tasks, "t", "o"),
            "-- No field specified for flattening\nCREATE OR REPLACE TABLE \"Split\" AS\nSELECT * FROM \"People\";\n");
        ScriptHarness h;
        createPeople(h);
        h.runScript(stepSql(generateFlattenFileSql, tasks, "t", "o"));
        EXPECT_EQ(h.rows("SELECT count(*) FROM \"Split\""), QStringList{"4"});
    }
}

// The script generator dispatches each type to its generator, and each step reads the table the one
// before it wrote.
TEST(TextToColumnsGenerator, StepsChainInAGeneratedScript) {
    // The action is given no particular case; the upper case letters expected at the end come from
    // this step.
    const QString cleanse =
        CleanseFieldsConfig(2,
                            {CleanseFieldConfig("Name", "Name", "VARCHAR", {}, {}, {CleanseFieldAction("changeCase")})})
            .serialize();
    // Only the first two tasks are given this layout; the split and flatten tasks carry none.
    const FieldList fields{AclField("Id", "Numeric", 1, 4), AclField("Name", "Character", 2, 20),
                           AclField("Tags", "Character", 3, 20)};
    SqlScriptRequest request;
    // The targets link o to c, c to s and s to f. The flatten task names Name_2, a column that
    // exists only after the split has run, so a wrong order of steps would fail.
    request.tasks = {
        genTask({.id = "o", .type = TaskType::openTable, .inputData = "People", .targets = {"c"}, .fields = fields}),
        genTask({.id = "c",
                 .type = TaskType::cleanseFields,
                 .inputData = cleanse,
                 .targets = {"s"},
                 .position = {0, 1},
                 .name = "Task002",
                 .fields = fields}),
        genTask({.id = "s",
                 .type = TaskType::textToColumns,
                 .inputData = splitConfig("2"),
                 .targets = {"f"},
                 .position = {0, 2},
                 .name = "Task003"}),
        genTask({.id = "f",
                 .type = TaskType::flattenFile,
                 .inputData = "Name_2|Id",
                 .position = {0, 3},
                 .name = "Task004"}),
    };
    // The script runs with its comment lines in it, so a comment that broke the SQL would show up
    // here.
    request.settings.commentDetailLevel = QStringLiteral("high");
    ScriptHarness h;
    createPeople(h);
    h.runScript(SqlGenerator::generateSqlCode(request).text);
    EXPECT_EQ(h.rows("SELECT \"Id\", \"Name_1\", \"Name_2\" FROM \"Task003\" WHERE \"Id\" = 1"), QStringList{"1|A|B"});
    // Each row holds Id, Name_2 and the piece. Rows 2 and 3 have NULL in Name_2, one for want of a
    // name and the other of a second piece, and flattening a NULL gives no row.
    EXPECT_EQ(h.rows("SELECT * FROM \"Task004\""), (QStringList{"1|B|B", "4|Y|Y"}));
}

} // namespace
} // namespace kto
