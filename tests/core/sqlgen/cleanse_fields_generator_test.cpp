#include "model/codecs/flexible_date_parse.h"
#include "project/duckdb_manager.h"
#include "sqlgen/cleanse_fields_generator.h"

#include "core/sqlgen/sqlgen_fixtures.h"

#include <gtest/gtest.h>

#include <utility>

namespace kto {
namespace {

using test::genTask;
using test::GenTask;
using test::ScriptHarness;
using test::stepSql;

const QString high = QStringLiteral("high");

CleanseFieldAction action(const QString &type, Json params = Json::object(), bool enabled = true) {
    return CleanseFieldAction(type, enabled, std::move(params));
}

CleanseFieldAction customNull(const Json &value) {
    return action("replaceNull", {{"replacementMode", "custom"}, {"replacementValue", value}});
}

CleanseFieldConfig fieldConfig(const QString &source, const QString &type, QList<CleanseFieldAction> actions = {},
                               const QString &output = {}, std::optional<int> precision = std::nullopt,
                               std::optional<int> scale = std::nullopt) {
    return CleanseFieldConfig(source, output.isEmpty() ? source : output, type, precision, scale, std::move(actions));
}

QString configText(QList<CleanseFieldConfig> fields, bool removeRows = false, bool removeColumns = false) {
    return CleanseFieldsConfig(2, std::move(fields), removeRows, removeColumns).serialize();
}

QList<GenTask> flowWith(const QString &config, FieldList fields) {
    return {genTask({.id = "o",
                     .type = TaskType::openTable,
                     .inputData = "Raw",
                     .targets = {"c"},
                     .fields = std::move(fields)}),
            genTask({.id = "c", .type = TaskType::cleanseFields, .inputData = config, .name = "Clean"})};
}

QString generated(const QString &config, FieldList fields, const QString &level = QStringLiteral("medium"),
                  const QString &databasePath = {}) {
    const QList<GenTask> tasks = flowWith(config, std::move(fields));
    return generateCleanseFieldsSql({tasks[1], &tasks[0], tasks, level, databasePath, false});
}

const FieldList rawFields{AclField("Name", "Character", 1, 20), AclField("Amount", "Numeric", 2, 12, 2),
                          AclField("Day", "Character", 3, 10), AclField("Code", "Character", 4, 8)};

void createRaw(ScriptHarness &h) {
    h.run("CREATE TABLE \"Raw\" (\"Name\" VARCHAR, \"Amount\" VARCHAR, \"Day\" VARCHAR, \"Code\" VARCHAR, "
          "\"Extra\" INTEGER)");
    h.run("INSERT INTO \"Raw\" VALUES ('  ann   lee ', '12345678901234567.89', '2024-03-05', 'ab-12!', 1), "
          "(NULL, 'n/a', 'not a day', NULL, 2), ('Bob', NULL, NULL, 'X 9', 3)");
}

TEST(CleanseFieldsGenerator, UnconfiguredFieldsPassThroughWithTheWildcardForTheRest) {
    const FieldList ab{AclField("a", "Character", 1, 5), AclField("b", "Numeric", 2, 5)};
    EXPECT_EQ(generated(QString(), ab),
              "CREATE OR REPLACE TABLE \"Clean\" AS\nSELECT\n    \"a\",\n    \"b\",\n    * EXCLUDE (\"a\", \"b\")\n"
              "FROM \"Raw\"\n;\n");
    EXPECT_EQ(generated("not json", {}, high), "-- Task: Clean - Cleanse Fields\n-- No cleanse actions\n"
                                               "-- Warning: no input field metadata; selecting all columns\n"
                                               "CREATE OR REPLACE TABLE \"Clean\" AS\nSELECT * FROM \"Raw\";\n");
    // Without field metadata the configured fields are cleansed and the rest comes through the wildcard.
    EXPECT_EQ(generated(configText({fieldConfig(" a ", "VARCHAR", {action("trim")})}), {}),
              "CREATE OR REPLACE TABLE \"Clean\" AS\nSELECT\n    TRIM(CAST(\" a \" AS VARCHAR)) AS \" a \",\n"
              "    * EXCLUDE (\"a\")\nFROM \"Raw\"\n;\n");
}

TEST(CleanseFieldsGenerator, FieldExpressions) {
    const AclField text("a", "Character", 1, 10);
    const AclField decimal("a", "Numeric", 1, 0);
    struct Case {
        const char *label;
        CleanseFieldConfig config;
        const AclField *source;
        QString expected;
    };
    const Json castMode = {{"conversionMode", "cast"}};
    const Case cases[] = {
        {"rename only", fieldConfig("a", "VARCHAR", {}, "b"), &text, "\"a\" AS \"b\""},
        {"fixed order, conversion innermost",
         fieldConfig("a", "INTEGER", {action("changeCase"), action("trim"), action("convertType", castMode)}), &text,
         "UPPER(CAST(TRIM(CAST(CAST(\"a\" AS INTEGER) AS VARCHAR)) AS VARCHAR)) AS \"a\""},
        {"try-cast by default", fieldConfig("a", "BIGINT", {action("convertType")}), &text,
         "TRY_CAST(\"a\" AS BIGINT) AS \"a\""},
        {"decimal conversion keeps large amounts", fieldConfig("a", "DECIMAL", {action("convertType")}, {}, 18, 4),
         &text, "TRY_CAST(\"a\" AS DECIMAL(38, 4)) AS \"a\""},
        {"null default of text", fieldConfig("a", "VARCHAR", {action("replaceNull")}), &text,
         "COALESCE(\"a\", '') AS \"a\""},
        {"null default of a date target", fieldConfig("a", "DATE", {action("replaceNull")}), &text,
         "COALESCE(\"a\", DATE '1900-01-01') AS \"a\""},
        {"decimal source without length or decimals", fieldConfig("a", "DECIMAL", {action("replaceNull")}), &decimal,
         "COALESCE(\"a\", CAST(0 AS DECIMAL(18, 2))) AS \"a\""},
        {"custom number", fieldConfig("a", "INTEGER", {action("convertType"), customNull(5)}), &text,
         "COALESCE(TRY_CAST(\"a\" AS INTEGER), CAST(5 AS INTEGER)) AS \"a\""},
        {"custom text with a quote", fieldConfig("a", "VARCHAR", {customNull("O'K")}), &text,
         "COALESCE(\"a\", 'O''K') AS \"a\""},
        {"whitespace and characters",
         fieldConfig("a", "VARCHAR",
                     {action("removePunctuation"), action("removeNumbers"), action("removeLetters"),
                      action("removeAllWhitespace"), action("normalizeWhitespace")}),
         &text,
         "REGEXP_REPLACE(CAST(REGEXP_REPLACE(CAST(REGEXP_REPLACE(CAST(REGEXP_REPLACE(CAST(TRIM(REGEXP_REPLACE(CAST("
         "\"a\" AS VARCHAR), '[\\t\\r\\n ]+', ' ', 'g')) AS VARCHAR), '\\s+', '', 'g') AS VARCHAR), '[a-zA-Z]', '', "
         "'g') AS VARCHAR), '[0-9]', '', 'g') AS VARCHAR), '[[:punct:]]', '', 'g') AS \"a\""},
        {"first of a type, disabled and unknown ignored",
         fieldConfig("a", "VARCHAR",
                     {action("changeCase", {{"caseMode", " Title "}}), action("changeCase", {{"caseMode", "lower"}}),
                      action("trim", Json::object(), false), action("sparkle")}),
         &text,
         "list_transform([CAST(\"a\" AS VARCHAR)], lambda s: coalesce(array_to_string(list_transform(range(1, "
         "length(s) + 1), lambda i: CASE WHEN i = 1 OR NOT regexp_matches(substr(s, i - 1, 1), '[\\pL\\pN]') THEN "
         "upper(substr(s, i, 1)) ELSE lower(substr(s, i, 1)) END), ''), s))[1] AS \"a\""},
        {"lower case", fieldConfig("a", "VARCHAR", {action("changeCase", {{"caseMode", "LOWER"}})}), &text,
         "LOWER(CAST(\"a\" AS VARCHAR)) AS \"a\""},
    };
    for (const Case &c : cases) {
        QStringList problems;
        EXPECT_EQ(buildCleanseFieldExpression(c.config, c.source, &problems), c.expected) << c.label;
        EXPECT_TRUE(problems.isEmpty()) << c.label;
    }
}

TEST(CleanseFieldsGenerator, ValuesThatCannotBeWrittenSafelyLeaveTheirActionOut) {
    const AclField number("n", "Numeric", 1, 8);
    struct Case {
        CleanseFieldConfig config;
        QString expected;
        QString problem;
    };
    const Case cases[] = {
        {fieldConfig("n", "INTEGER", {action("convertType"), customNull("1); DROP TABLE x; --")}),
         "TRY_CAST(\"n\" AS INTEGER) AS \"n\"",
         "replaceNull left out for n: The replacement value \"1); DROP TABLE x; --\" is not a number."},
        {fieldConfig("n", "INT); DROP TABLE x; --", {action("convertType"), action("trim")}),
         "TRIM(CAST(\"n\" AS VARCHAR)) AS \"n\"", "convertType left out for n: Unsupported target type"},
        {fieldConfig("n", "DECIMAL", {action("convertType")}, {}, 18, 40), "\"n\" AS \"n\"",
         "convertType left out for n: Invalid decimal type \"DECIMAL(38, 40)\""},
    };
    for (const Case &c : cases) {
        QStringList problems;
        EXPECT_EQ(buildCleanseFieldExpression(c.config, &number, &problems), c.expected);
        ASSERT_EQ(problems.size(), 1) << c.expected.toStdString();
        EXPECT_TRUE(problems.first().startsWith(c.problem)) << problems.first().toStdString();
    }
    // The reason is written into the step at every comment level.
    EXPECT_TRUE(generated(configText({cases[0].config}), {number})
                    .startsWith("-- Warning: replaceNull left out for n: The replacement value \"1); DROP TABLE x; "
                                "--\" is not a number.\nCREATE OR REPLACE TABLE"));
}

TEST(CleanseFieldsGenerator, CleansesAFixtureTable) {
    const Json isoDay = {{"dateParse", {{"mode", "custom"}, {"customPattern", "%Y-%m-%d"}}}};
    const QString config = configText({
        fieldConfig("Name", "VARCHAR",
                    {action("changeCase", {{"caseMode", "title"}}), action("normalizeWhitespace"), customNull("?")},
                    "Full Name"),
        fieldConfig("Amount", "DECIMAL", {action("convertType")}, {}, 18, 2),
        fieldConfig("Day", "DATE", {action("convertType", isoDay)}),
        fieldConfig("Code", "VARCHAR", {action("removePunctuation"), action("removeAllWhitespace")}),
        fieldConfig("Code", "VARCHAR", {action("removeLetters")}), // the later configuration counts
    });
    const QString sql = generated(config, rawFields, high);
    EXPECT_TRUE(sql.startsWith("-- Task: Clean - Cleanse Fields\n-- NULL replacements, 1 rename, 2 type conversions, "
                               "3 string cleanses\n-- Fields processed: 4; renamed: 1; type conversions: 2; string "
                               "cleanses: 2\nCREATE OR REPLACE TABLE \"Clean\" AS\nSELECT\n"))
        << sql.toStdString();
    ScriptHarness h;
    createRaw(h);
    h.runScript(sql);
    EXPECT_EQ(h.columns("\"Clean\""), (QStringList{"Full Name", "Amount", "Day", "Code", "Extra"}));
    EXPECT_EQ(h.rows("SELECT typeof(\"Amount\"), typeof(\"Day\") FROM \"Clean\" LIMIT 1"),
              QStringList{"DECIMAL(38,2)|DATE"});
    EXPECT_EQ(
        h.rows("SELECT * FROM \"Clean\" ORDER BY \"Extra\""),
        (QStringList{"Ann Lee|12345678901234567.89|2024-03-05|-12!|1", "?|NULL|NULL|NULL|2", "Bob|NULL|NULL| 9|3"}));
}

TEST(CleanseFieldsGenerator, RemovesRowsWhoseChangedFieldsAreAllNull) {
    const FieldList xy{AclField("x", "Character", 1, 5), AclField("y", "Character", 2, 5)};
    const QString sql = generated(configText({fieldConfig("x", "VARCHAR", {action("trim")})}, true), xy);
    EXPECT_EQ(sql,
              "CREATE OR REPLACE TABLE \"Clean\" AS\nWITH cleansed AS (\nSELECT\n"
              "    TRIM(CAST(\"x\" AS VARCHAR)) AS \"x\",\n    \"y\",\n    * EXCLUDE (\"x\", \"y\")\nFROM \"Raw\"\n)\n"
              "SELECT \"x\", \"y\"\nFROM cleansed\nWHERE NOT (\"x\" IS NULL)\n;\n");
    ScriptHarness h;
    h.run("CREATE TABLE \"Raw\" AS SELECT * FROM (VALUES (' a ', NULL), (NULL, 'kept y'), (NULL, NULL)) t(x, y)");
    h.runScript(sql);
    EXPECT_EQ(h.rows("SELECT * FROM \"Clean\""), QStringList{"a|NULL"});
    // Nothing changed: no row test.
    EXPECT_FALSE(generated(configText({}, true), xy).contains("WHERE"));
}

TEST(CleanseFieldsGenerator, DropsAllNullColumnsFoundInTheOpenProject) {
    const FieldList fields{AclField("x", "Character", 1, 5), AclField("y", "Character", 2, 5),
                           AclField("z", "Character", 3, 5)};
    const QString both = configText(
        {fieldConfig("x", "VARCHAR", {action("trim")}), fieldConfig("y", "VARCHAR", {action("trim")})}, false, true);
    const QString note = "-- Note: removeNullColumns skipped (no open DB for probe); columns kept. Re-generate SQL at "
                         "run time to drop null columns.\n";
    ASSERT_FALSE(DuckDbManager::instance().isOpen());
    EXPECT_TRUE(generated(both, fields, high).contains(note));
    EXPECT_FALSE(generated(both, fields, high).contains("WITH cleansed"));

    QTemporaryDir dir;
    const QString path = dir.filePath("project.kto");
    DuckDbManager &manager = DuckDbManager::instance();
    manager.openProject(path);
    manager.execute("CREATE TABLE \"Raw\" AS SELECT * FROM (VALUES ('a', NULL, NULL), (NULL, NULL, 'z')) t(x, y, z)");
    const QString dropped = generated(both, fields, high, path);
    EXPECT_TRUE(dropped.contains("-- Dropping all-null columns: y\n")) << dropped.toStdString();
    EXPECT_TRUE(dropped.endsWith("\n)\nSELECT \"x\", \"z\"\nFROM cleansed\n;\n")) << dropped.toStdString();
    // Another project file than the open one: no probe, every column kept.
    EXPECT_FALSE(generated(both, fields, high, dir.filePath("other.kto")).contains("WITH cleansed"));
    // Every changed column empty: the full list stays.
    const QString onlyY = configText({fieldConfig("y", "VARCHAR", {action("trim")})}, false, true);
    const QString kept = generated(onlyY, {fields[1]}, high, path);
    EXPECT_TRUE(kept.contains(
        "-- Dropping all-null columns: y\n-- All selected columns were null; keeping full column list\n"));
    EXPECT_TRUE(kept.endsWith("FROM \"Raw\"\n;\n"));
    // The probe itself: one statement that only counts; an unreadable select drops nothing.
    EXPECT_EQ(probeAllNullCleanseColumns(manager, {"x", "y"}, "SELECT x, y FROM \"Raw\"", path), QStringList{"y"});
    EXPECT_EQ(probeAllNullCleanseColumns(manager, {"y"}, "SELECT y FROM \"Raw\"; DROP TABLE \"Raw\"", path),
              QStringList{});
    EXPECT_EQ(probeAllNullCleanseColumns(manager, {"y"}, "SELECT y FROM \"Missing\"", path), QStringList{});
    EXPECT_EQ(manager.query("SELECT count(*) AS n FROM \"Raw\"").first().value("n").toInt(), 2);
    manager.closeProject();
}

} // namespace
} // namespace kto
