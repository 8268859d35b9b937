/*
 * Exercises replacing {{name.TaskId}} and {{name}} references in a text with values from a project
 * database. The tests share the result tables made in SetUp, often add session variables, and then
 * resolve a text in SQL or plain mode. Some compare the resolved text itself. Others run it on the
 * same manager and compare the outcome with getvariable, so that the database judges whether a
 * literal has kept its value and type.
 */
#include "../model/qt_print.h"
#include "../project/project_fixture.h"
#include "variables/task_variable_placeholder_resolver.h"

#include <gtest/gtest.h>

namespace kto {
namespace {

using Resolver = TaskVariablePlaceholderResolver;
using Mode = TaskVariableResolveMode;

class PlaceholderResolver : public testing::ProjectFixture {
protected:
    void SetUp() override {
        // The base set-up runs first, because the statements below need the manager that the base
        // class supplies.
        ProjectFixture::SetUp();
        manager.execute("CREATE TABLE Task002 AS SELECT 42::BIGINT AS record_count");
        // One row per total, picked by variable_name. The column has two decimals, which is why
        // 10.5 comes back as 10.50.
        manager.execute("CREATE TABLE Task005 (variable_name VARCHAR, \"Sum\" DECIMAL(12,2));"
                        "INSERT INTO Task005 VALUES ('vTotal1', 10.5), ('vTotal2', 1234.25)");
        manager.execute("CREATE TABLE Task006 AS SELECT 7.25::DOUBLE AS median_value");
        // The condition keeps the column but yields no rows, which gives the "has no rows" failure
        // something to meet.
        manager.execute("CREATE TABLE Task007 AS SELECT 1 AS record_count WHERE false");
        // vNull has a row whose value is NULL, so a variable that is found but empty can be told
        // from one that is absent.
        manager.execute("CREATE TABLE Task004 (variable_name VARCHAR, variable_value VARCHAR);"
                        "INSERT INTO Task004 VALUES ('vFromTable', 'tabled'), ('vNull', NULL)");
    }
    QString sql(const QString &text) { return Resolver::resolve(text, manager, Mode::sql); }
    QString plain(const QString &text) { return Resolver::resolve(text, manager, Mode::plain); }
    // Returns the message so that a test can compare it as text. A text that resolves gives "no
    // failure", which then fails the comparison; an exception of another type passes through to
    // the test.
    QString failure(const QString &text) {
        try {
            sql(text);
        } catch (const TaskVariableResolutionException &error) {
            return error.message;
        }
        return "no failure";
    }
};

TEST_F(PlaceholderResolver, LeavesTextsWithoutPlaceholdersAlone) {
    // Braces with nothing between them are ordinary text. Braces around blanks do count as a
    // placeholder, and are reported as an empty reference in a later test.
    EXPECT_FALSE(Resolver::containsPlaceholders("SELECT '{{}}' , {x}"));
    EXPECT_TRUE(Resolver::containsPlaceholders("a {{ b }}"));
    EXPECT_EQ(sql("SELECT '{{}}' , {x}"), "SELECT '{{}}' , {x}");
}

TEST_F(PlaceholderResolver, ReadsTaskResultTables) {
    EXPECT_EQ(sql("SELECT * FROM t LIMIT {{ vCount.Task002 }}"), "SELECT * FROM t LIMIT 42");
    // The totals are asked for in the reverse of their row order, so a lookup that took the first
    // row would give the wrong number.
    EXPECT_EQ(sql("{{vTotal2.Task005}} / {{vTotal1.Task005}}"), "1234.25 / 10.50");
    EXPECT_EQ(sql("{{vMedian.Task006}}"), "7.25");
    EXPECT_EQ(plain("n={{vCount.Task002}}"), "n=42");
}

TEST_F(PlaceholderResolver, ReadsSetVariableAndSessionValuesInLookupOrder) {
    // The qualified vLimit.Task004 holds 5 and the bare vLimit holds 99, so the result shows which
    // one a task reference takes. vBare has no qualified form and is found by its bare name, while
    // vFromTable is held only in the result table.
    manager.execute("SET VARIABLE \"vLimit.Task004\" = 5; SET VARIABLE vLimit = 99; SET VARIABLE vBare = 3");
    EXPECT_EQ(sql("{{vLimit.Task004}}"), "5");
    EXPECT_EQ(sql("{{vBare.Task004}}"), "3");
    EXPECT_EQ(sql("{{vFromTable.Task004}}"), "'tabled'");
    EXPECT_EQ(sql("{{vNull.Task004}}"), "NULL");
    // In plain mode NULL becomes an empty text, where SQL mode writes the keyword.
    EXPECT_EQ(plain("[{{vNull.Task004}}]"), "[]");
    EXPECT_EQ(sql("{{vLimit}}"), "99");
}

TEST_F(PlaceholderResolver, FindsSessionVariablesOfOtherLetterCase) {
    // The placeholder is written in lower case, so a lookup by exact spelling would find nothing.
    manager.execute("SET VARIABLE \"MixedCase\" = 'm'");
    EXPECT_EQ(sql("{{mixedcase}}"), "'m'");
}

TEST_F(PlaceholderResolver, FormatsValuesByTypeAndMode) {
    manager.execute("SET VARIABLE vName = 'O''Brien'; SET VARIABLE vDay = DATE '2024-03-01';"
                    "SET VARIABLE vAt = TIMESTAMP '2024-03-01 13:45:06.5'; SET VARIABLE vOk = true;"
                    "SET VARIABLE vSpan = INTERVAL 2 DAY; SET VARIABLE vRatio = 1e-7::DOUBLE;"
                    "SET VARIABLE vWhole = 3::DOUBLE; SET VARIABLE vNothing = NULL::VARCHAR");
    struct Case {
        QString text, sqlForm, plainForm;
    };
    // SQL mode doubles the quote in O'Brien and gives dates and timestamps a typed literal, while
    // plain mode writes bare text and cuts the timestamp to its date. A boolean goes into SQL as
    // quoted text, and a whole DOUBLE keeps its decimal point: 3 becomes 3.0.
    const QList<Case> cases = {
        {"{{vName}}", "'O''Brien'", "O'Brien"},
        {"{{vDay}}", "DATE '2024-03-01'", "2024-03-01"},
        {"{{vAt}}", "TIMESTAMP '2024-03-01 13:45:06.5'", "2024-03-01"},
        {"{{vOk}}", "'true'", "true"},
        {"{{vRatio}}", "1e-7", "1e-7"},
        {"{{vWhole}}", "3.0", "3.0"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(sql(c.text), c.sqlForm) << c.text.toStdString();
        EXPECT_EQ(plain(c.text), c.plainForm) << c.text.toStdString();
    }
    // An interval is no number: it never goes in bare.
    EXPECT_EQ(sql("{{vSpan}}"), "CAST('2 days' AS INTERVAL)");
    // The SQL forms are what the database reads back.
    EXPECT_EQ(scalar(sql("SELECT {{vAt}} = getvariable('vAt')")), QVariant(true));
    EXPECT_EQ(scalar(sql("SELECT {{vDay}} = getvariable('vDay')")), QVariant(true));
}

TEST_F(PlaceholderResolver, EveryEngineTypeGoesInAsItsExactLiteral) {
    // The type must exist before the loop, whose first value is cast to it.
    manager.execute("CREATE TYPE mood AS ENUM ('North', 'South')");
    // These are SQL expressions, evaluated by SET VARIABLE. The HUGEINT and UBIGINT values are the
    // largest of their types, 2^127-1 and 2^64-1, so a detour through a signed 64-bit integer or a
    // double would change them.
    const QStringList values = {
        "'North'::mood",
        "'South'::ENUM('North', 'South', 'it''s')",
        "'5f3f8a5e-2c1b-4d2e-9a7b-1c2d3e4f5a6b'::UUID",
        "[1, 2, 3]",
        "['a''b', NULL, 'c']",
        "{'id': 7, 'name': 'x y', 'at': DATE '2024-01-02'}",
        "TIMESTAMPTZ '2024-03-01 13:45:06.123456+02'",
        "170141183460469231731687303715884105727::HUGEINT",
        "TIMESTAMP '2024-03-01 13:45:06.123456'",
        "TIMESTAMP_NS '2024-03-01 13:45:06.123456789'",
        "TIME '13:45:06.654321'",
        "MAP {'k': 1}",
        "'\\xAA\\x00'::BLOB",
        "123456789012.345678::DECIMAL(18,6)",
        // A bare number would read as DECIMAL(2,1) and as HUGEINT.
        "0.1::FLOAT",
        "18446744073709551615::UBIGINT",
        // A union's text alone would be an INTEGER, or the first member it fits.
        "union_value(i := 1)::UNION(i INTEGER, s VARCHAR)",
        "union_value(s := '1')::UNION(i INTEGER, s VARCHAR)",
        "union_value(\"my tag\" := 0.1::FLOAT)::UNION(n INTEGER, \"my tag\" FLOAT)",
    };
    for (const QString &value : values) {
        SCOPED_TRACE(value.toStdString());
        manager.execute("SET VARIABLE vX = " + value);
        // The same value is stored under a qualified name too, so both forms of reference must
        // give an equally exact literal. Each round overwrites both variables.
        manager.execute("SET VARIABLE \"vX.Task009\" = " + value);
        for (const QString &reference : {QStringLiteral("{{vX}}"), QStringLiteral("{{vX.Task009}}")}) {
            const QString literal = sql(reference);
            // The type is compared apart from the value, since a literal of another type can still
            // compare equal. The value check uses IS NOT DISTINCT FROM, which answers true or
            // false even where NULL is involved.
            EXPECT_EQ(scalar("SELECT typeof(" + literal + ") = typeof(getvariable('vX'))"), QVariant(true))
                << literal.toStdString();
            EXPECT_EQ(scalar("SELECT (" + literal + ") IS NOT DISTINCT FROM getvariable('vX')"), QVariant(true))
                << literal.toStdString();
        }
        // Inside quotes the value is its exact text.
        EXPECT_EQ(scalar(sql("SELECT '{{vX}}' = CAST(getvariable('vX') AS VARCHAR)")), QVariant(true));
    }

    // A Set Variable result row holding a union keeps its member.
    manager.execute("CREATE TABLE Task010 (variable_name VARCHAR, variable_value UNION(i INTEGER, s VARCHAR));"
                    "INSERT INTO Task010 VALUES ('vQ', union_value(s := '7'))");
    // The text 7 would also fit the INTEGER member i, so the tag "s" shows that the member was
    // carried along with the value.
    EXPECT_EQ(scalar(sql("SELECT union_tag({{vQ.Task010}})")), QVariant("s"));

    // A session variable holding NULL is NULL, not the text the variable listing writes for it.
    manager.execute("SET VARIABLE vN = NULL::INTEGER");
    EXPECT_EQ(sql("{{vN}}"), "NULL");
    EXPECT_EQ(scalar(sql("SELECT {{vN}} IS NULL")), QVariant(true));

    // A filter on a task's ENUM result finds its rows, not none.
    manager.execute("CREATE TABLE Regions AS SELECT * FROM (VALUES ('North'), ('South'), ('North')) t(Region)");
    manager.execute("SET VARIABLE \"vE.Task002\" = 'North'::mood");
    // Two of the three rows are North. A literal that failed to match the VARCHAR column would
    // count 0.
    EXPECT_EQ(scalar(sql("SELECT count(*) FROM Regions WHERE Region = {{vE.Task002}}")), QVariant(qint64(2)));
    EXPECT_EQ(plain("{{vE.Task002}}"), "North");
    manager.execute("SET VARIABLE vZ = TIMESTAMPTZ '2024-03-01 23:30:00+00'");
    // The expected text is asked of the database because the day shown for a TIMESTAMPTZ depends
    // on the session's time zone: 23:30 UTC can already be the next day. The first ten characters
    // are the date.
    EXPECT_EQ(plain("{{vZ}}"), scalar("SELECT CAST(getvariable('vZ') AS VARCHAR)").toString().left(10));
}

TEST_F(PlaceholderResolver, HostileValuesStayData) {
    manager.execute("CREATE TABLE people (name VARCHAR); INSERT INTO people VALUES ('x')");
    manager.execute(R"(SET VARIABLE vEvil = 'x''; DROP TABLE people; --{{vEvil}}'||chr(10)||'*/"')");
    const QString evil = scalar("SELECT getvariable('vEvil')").toString();
    // The placeholder stands bare, as a whole string, inside a string, as an identifier, in a line
    // comment and in a block comment.
    for (const QString &statement :
         {QStringLiteral("SELECT {{vEvil}} AS v"), QStringLiteral("SELECT '{{vEvil}}' AS v"),
          QStringLiteral("SELECT 'a{{vEvil}}b' AS v"), QStringLiteral("SELECT 1 AS \"{{vEvil}}\""),
          QStringLiteral("SELECT 1 AS v -- note {{vEvil}}\n"), QStringLiteral("SELECT 1 AS v /* {{vEvil}} */")}) {
        const QString resolved = sql(statement);
        EXPECT_NO_THROW(manager.query(resolved)) << resolved.toStdString();
        // people must still exist with its one row after each statement; a DROP that took effect
        // would make this query throw.
        EXPECT_EQ(scalar("SELECT count(*) FROM people"), QVariant(qint64(1))) << resolved.toStdString();
    }
    // Running without an error is not enough: the value must come back unchanged, alone and
    // between other characters.
    EXPECT_EQ(scalar(sql("SELECT {{vEvil}}")).toString(), evil);
    EXPECT_EQ(scalar(sql("SELECT 'a{{vEvil}}b'")).toString(), "a" + evil + "b");
    // As part of a column alias, the double quote in the value must be escaped for the name to
    // come back whole.
    const ResultRows rows = manager.query(sql("SELECT 1 AS \"col_{{vEvil}}\""));
    EXPECT_EQ(rows.first().names().first(), "col_" + evil);
}

TEST_F(PlaceholderResolver, SubstitutesByPositionNeverResolvingValuesAgain) {
    manager.execute("SET VARIABLE vBraces = '{{vSecond}}'; SET VARIABLE vSecond = 'second'");
    // The value of vBraces looks like a reference to a variable that exists. Replacing by repeated
    // text search would turn it into "second", so it must stay as it is while the real reference
    // beside it is resolved.
    EXPECT_EQ(plain("{{vBraces}} and {{vSecond}}"), "{{vSecond}} and second");
    EXPECT_EQ(sql("{{vBraces}}, {{ vBraces }}"), "'{{vSecond}}', '{{vSecond}}'");
}

TEST_F(PlaceholderResolver, ReportsUnresolvablePlaceholders) {
    // References are shown trimmed in the messages, whatever blanks were typed. Task007 exists but
    // is empty, Task004 has no row for vMissing, and an unknown name with an unknown table gives
    // the plain "not found" text.
    const QList<std::pair<QString, QString>> cases = {
        {"x {{   }}", "Empty variable reference: {{}}"},
        {"{{.Task1}}", "Invalid variable reference: {{.Task1}} (use {{name.TaskId}} or {{sessionVariable}})"},
        {"{{vX.}}", "Invalid variable reference: {{vX.}} (use {{name.TaskId}} or {{sessionVariable}})"},
        {"{{vCount.Task007}}", "Variable source has no rows: {{vCount.Task007}}"},
        {"{{vMissing.Task004}}", "Variable not found: {{vMissing.Task004}}"},
        {"{{vMissing.NoTable}}", "Variable not found: {{vMissing.NoTable}}"},
        {"{{ nothingHere }}", "Variable not found: {{nothingHere}}"},
    };
    for (const auto &[text, message] : cases)
        EXPECT_EQ(failure(text), message) << text.toStdString();
    // vCount is a known variable with its own source column, so the missing table is mentioned
    // here. Only the start is compared; the detail in the brackets is left open.
    EXPECT_TRUE(
        failure("{{vCount.NoTable}}").startsWith("Variable not found or source table missing: {{vCount.NoTable}} ("));
    // The first failure ends the whole resolution.
    EXPECT_EQ(failure("{{vCount.Task002}} {{nope}}"), "Variable not found: {{nope}}");
}

} // namespace
} // namespace kto
