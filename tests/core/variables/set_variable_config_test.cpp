/*
 * Checks how Set Variable settings are read and written, and how the short form "vName = Field
 * FROM Table" becomes DuckDB SQL. Stored text is parsed into entries from either a pipe-separated
 * form or a JSON array, and entries are written back as JSON. An entry or a typed statement is
 * then recognised as a field assignment, which expands to a query for the first row's value. Text
 * that is not recognised yields no assignment and passes through expansion unchanged.
 */
#include "variables/korvel_field_variable_shorthand.h"
#include "variables/set_variable_config.h"

#include "../model/qt_print.h"

#include <gtest/gtest.h>

namespace kto {
namespace {

using Shorthand = KorvelFieldVariableShorthand;
using Assign = KorvelFieldVariableAssign;

TEST(SetVariableConfig, ReadsTheOlderForm) {
    EXPECT_TRUE(parseSetVariableConfig("   ").isEmpty());
    EXPECT_EQ(parseSetVariableConfig(" vA "), QList<SetVariableEntry>({{"vA", ""}}));
    // Only the first pipe separates name from value, so later pipes belong to the value, quoted or
    // not.
    EXPECT_EQ(parseSetVariableConfig(" vA | 'x|y' | z "), QList<SetVariableEntry>({{"vA", "'x|y' | z"}}));
    // Text that does not parse as a JSON array falls back to the older form, even a valid JSON
    // object as in the next check.
    EXPECT_EQ(parseSetVariableConfig("[not json"), QList<SetVariableEntry>({{"[not json", ""}}));
    EXPECT_EQ(parseSetVariableConfig("{\"name\":\"vA\"}|1"), QList<SetVariableEntry>({{"{\"name\":\"vA\"}", "1"}}));
}

TEST(SetVariableConfig, ReadsTheJsonForm) {
    // The 7 is skipped because it is not an object, while the empty object still gives an entry,
    // only an incomplete one. Numbers and booleans become text, and a blank data type reads as
    // absent. The name keeps its spaces at this stage.
    const QList<SetVariableEntry> entries = parseSetVariableConfig(
        R"([7, {"name":" vA ","value":100,"dataType":"  "}, {"name":"vB","value":true,"dataType":" Integer "}, {}])");
    ASSERT_EQ(entries.size(), 3);
    EXPECT_EQ(entries.at(0), (SetVariableEntry{" vA ", "100", std::nullopt}));
    EXPECT_EQ(entries.at(1), (SetVariableEntry{"vB", "true", QString("Integer")}));
    EXPECT_EQ(entries.at(2), (SetVariableEntry{"", "", std::nullopt}));
    EXPECT_FALSE(entries.at(2).isComplete());
    EXPECT_TRUE(entries.at(0).isComplete());
}

TEST(SetVariableConfig, WritesCompactJsonThatReadsBack) {
    const QList<SetVariableEntry> entries = {{" vNote ", " 'Line\n\"two\" {{x}} \\ é' ", QString(" ")},
                                             {"vN", "42", QString("Integer")},
                                             {"", "", std::nullopt}};
    // Writing trims names and values and omits a blank data type, so what reads back can differ
    // from the original entries. Incomplete entries are written too, which keeps the count at
    // three.
    const QString text = serializeSetVariableConfig(entries);
    EXPECT_EQ(text, QString::fromUtf8(R"([{"name":"vNote","value":"'Line\n\"two\" {{x}} \\ é'"},)"
                                      R"({"name":"vN","value":"42","dataType":"Integer"},{"name":"","value":""}])"));
    const QList<SetVariableEntry> back = parseSetVariableConfig(text);
    ASSERT_EQ(back.size(), 3);
    EXPECT_EQ(back.at(0).value, QString::fromUtf8("'Line\n\"two\" {{x}} \\ é'"));
    EXPECT_EQ(back.at(1).dataType, QString("Integer"));
}

TEST(FieldVariableShorthand, ParsesTheGrammar) {
    struct Case {
        QString statement;
        std::optional<Assign> expected;
    };
    // The variable name must begin with v, and a capital V is lowered. The right side must be a
    // single field, bare or quoted, so expressions, numbers, empty quotes and a FROM without a
    // table give no result. Trailing semicolons are ignored.
    const QList<Case> cases = {
        {"vTotal = Amount;;", Assign{"vTotal", "Amount", std::nullopt}},
        {"VTotal = Amount from Sales", Assign{"vTotal", "Amount", QString("Sales")}},
        {"vName=\"First Name\" FROM \"My Table\";", Assign{"vName", "First Name", QString("My Table")}},
        {"vName = amount FROM 'My Table'", Assign{"vName", "amount", QString("My Table")}},
        // Single quotes name a field here, not a text value.
        {"vLabel = 'Region'", Assign{"vLabel", "Region", std::nullopt}},
        {"vName = 'First Name' from Sales;", Assign{"vName", "First Name", QString("Sales")}},
        {"vName = \"\"", std::nullopt},
        {"vName = ''", std::nullopt},
        {"vName = 'it''s'", std::nullopt},
        {"total = Amount", std::nullopt},
        {"vX = Amount * 2", std::nullopt},
        {"vX = 42", std::nullopt},
        {"vX = Amount FROM", std::nullopt},
        {"  ;; ", std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Shorthand::tryParse(c.statement), c.expected) << c.statement.toStdString();
}

TEST(FieldVariableShorthand, BareFieldReferences) {
    // Any word shaped like an identifier counts as a field, even TRUE. Other characters, such as a
    // space, need quotes around the name.
    for (const char *yes : {"Amount", " \"First Name\" ", "TRUE", "_x1", "'Region'", " 'First Name' "})
        EXPECT_TRUE(Shorthand::isBareFieldReference(yes)) << yes;
    for (const char *no : {"", "Amount * 2", "42", "\"\"", "''", "'a' || 'b'", "vA = B", "a-b"})
        EXPECT_FALSE(Shorthand::isBareFieldReference(no)) << no;
}

TEST(FieldVariableShorthand, FromSetVariableEntry) {
    // The arguments are the upstream table, the value and the variable name. Outer spaces are
    // trimmed, but the capital V stays, unlike in a parsed statement.
    EXPECT_EQ(Shorthand::fromSetVariableEntry(" Sales ", "Amount", " VLabel "),
              (Assign{"VLabel", "Amount", QString("Sales")}));
    EXPECT_EQ(Shorthand::fromSetVariableEntry("Sales", "\"First Name\"", "vName"),
              (Assign{"vName", "First Name", QString("Sales")}));
    EXPECT_EQ(Shorthand::fromSetVariableEntry("  ", "Amount", "vA"), (Assign{"vA", "Amount", std::nullopt}));
    // A shorthand value keeps its own table and ignores the entry's name.
    EXPECT_EQ(Shorthand::fromSetVariableEntry("Sales", "vOther = Qty FROM Stock", "x"),
              (Assign{"vOther", "Qty", QString("Stock")}));
    // Without a FROM of its own, the shorthand value takes the entry's table.
    EXPECT_EQ(Shorthand::fromSetVariableEntry("Sales", "vOther = Qty", "x"),
              (Assign{"vOther", "Qty", QString("Sales")}));
    EXPECT_EQ(Shorthand::fromSetVariableEntry("Sales", "'Region'", "vLabel"),
              (Assign{"vLabel", "Region", QString("Sales")}));
    // The name decides how the value is read: under vLabel the quoted word is a field, under label
    // there is no assignment.
    EXPECT_EQ(Shorthand::fromSetVariableEntry("Sales", "'Region'", "label"), std::nullopt);
    EXPECT_EQ(Shorthand::fromSetVariableEntry("Sales", "Amount * 2", "vA"), std::nullopt);
    EXPECT_EQ(Shorthand::fromSetVariableEntry("Sales", "Amount", "total"), std::nullopt);
}

TEST(FieldVariableShorthand, FormatsAndExpands) {
    EXPECT_EQ(Shorthand::formatShorthandStatement({"vName", "First Name", QString("My Table")}),
              "vName = \"First Name\" FROM \"My Table\";");
    const QString hyphen = Shorthand::formatShorthandStatement({"vA", "a-b", std::nullopt});
    EXPECT_EQ(hyphen, "vA = a-b;");
    EXPECT_EQ(Shorthand::tryParse(hyphen), std::nullopt);

    // The task name is added after a dot inside the quoted variable name, so equal names in
    // different tasks stay apart. Ordering by rowid with a limit of one makes the value that of
    // the table's first row.
    EXPECT_EQ(Shorthand::expandStatementIfShorthand("vTotal = Amount FROM Sales;", "Task004"),
              "SET VARIABLE \"vTotal.Task004\" = (SELECT \"Amount\" FROM \"Sales\" ORDER BY rowid LIMIT 1);");
    EXPECT_EQ(Shorthand::expandStatementIfShorthand("vX = \"a\"\"b\" FROM t", ""), "vX = \"a\"\"b\" FROM t");
    // Ordinary SQL comes back as it was, so a caller can pass any statement through.
    EXPECT_EQ(Shorthand::expandStatementIfShorthand("SELECT 1", "Task1"), "SELECT 1");
    EXPECT_EQ(Shorthand::expandStatementIfShorthand("vLabel = 'Region' FROM Sales", "Task1"),
              "SET VARIABLE \"vLabel.Task1\" = (SELECT \"Region\" FROM \"Sales\" ORDER BY rowid LIMIT 1);");
    // The error is caught by hand because its message is compared as well as its type. FAIL covers
    // the case where nothing is thrown.
    try {
        Shorthand::expandStatementIfShorthand("vTotal = Amount;", "Task1");
        FAIL() << "no error";
    } catch (const ShorthandFormatError &error) {
        EXPECT_EQ(error.message, "Korvel variable shorthand requires a source table: use FROM \"TableName\" in SQL "
                                 "scripts, or connect an upstream task in Set Variable.");
    }
    // A table name of spaces counts as missing. This message differs from the one above, as the
    // subquery is built without a whole statement.
    try {
        Shorthand::firstRowSubquery("Amount", "  ");
        FAIL() << "no error";
    } catch (const ShorthandFormatError &error) {
        EXPECT_EQ(error.message, "Korvel variable shorthand requires a source table (connect an upstream task or add "
                                 "FROM \"TableName\").");
    }
}

TEST(FieldVariableShorthand, TypeProbeReadsAVirtualUpstreamRow) {
    // The probe needs only column types, so the upstream table is replaced by one row of typed
    // nulls: Numeric becomes DOUBLE, and Character of length 20 becomes VARCHAR(20). The constant
    // rowid is there so that the usual ORDER BY rowid still resolves.
    const QList<AclField> fields = {AclField("Amount", "Numeric", 1, 10, 2),
                                    AclField("First Name", "Character", 11, 20)};
    // An expression is not a field reference, so it is only trimmed and gets no subquery.
    EXPECT_EQ(Shorthand::expandRhsForTypeProbe(fields, " Amount * 2 ", "vA"), "Amount * 2");
    EXPECT_EQ(Shorthand::expandRhsForTypeProbe(fields, "'Hello'", "label"), "'Hello'");
    EXPECT_EQ(
        Shorthand::expandRhsForTypeProbe(fields, "'First Name'", "vA"),
        "(SELECT \"First Name\" FROM (SELECT\n    CAST(0 AS BIGINT) AS rowid,\n    CAST(NULL AS DOUBLE) AS Amount,\n"
        "    CAST(NULL AS VARCHAR(20)) AS \"First Name\") AS __kto_src ORDER BY rowid LIMIT 1)");
    EXPECT_EQ(Shorthand::expandRhsForTypeProbe(fields, "Amount", "vA"),
              "(SELECT \"Amount\" FROM (SELECT\n    CAST(0 AS BIGINT) AS rowid,\n    CAST(NULL AS DOUBLE) AS Amount,\n"
              "    CAST(NULL AS VARCHAR(20)) AS \"First Name\") AS __kto_src ORDER BY rowid LIMIT 1)");
}

} // namespace
} // namespace kto
