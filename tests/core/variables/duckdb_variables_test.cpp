// The session variables as the variables dialog and the insert picker show them, and Delete all on a
// real project's session.

#include "../project/project_fixture.h"
#include "variables/duckdb_variables.h"

using namespace kto;
using kto::testing::ProjectFixture;

namespace {

// Builds a row that has all three columns, with null where no value is given. A null column and a
// missing one are different inputs, and the tests cover both.
ResultRow variable(const QVariant &name, const QVariant &value = QVariant(), const QVariant &type = QVariant()) {
    ResultRow row;
    row.insert("name", name);
    row.insert("value", value);
    row.insert("type", type);
    return row;
}

// A row without a usable name still adds a placeholder, so the list stays as long as the rows and
// a nameless row that slipped through a filter shows up in the comparison.
QStringList namesOf(const ResultRows &rows) {
    QStringList names;
    for (const ResultRow &row : rows)
        names << variableNameFromRow(row).value_or("<none>");
    return names;
}

} // namespace

TEST(DuckDbVariables, NamesRowsAndFlowQualifiedNames) {
    struct NameCase {
        QString raw, normalized;
    } names[] = {{"  vTotal ", "vTotal"}, {"\"vtotal\"", "vtotal"}, {"\"a\"\"b\"", "a\"b"}, {"\"", "\""}, {"\"\"", ""}};
    // Outer spaces and one pair of enclosing double quotes go, and doubled quotes inside become
    // single. Letter case is kept, and a lone quote is not a pair, so it stays.
    for (const NameCase &c : names)
        EXPECT_EQ(normalizeVariableName(c.raw), c.normalized) << c.raw.toStdString();

    ResultRow upper;
    upper.insert("NAME", "x");
    upper.insert("Value", QVariant());
    EXPECT_EQ(variableNameFromRow(upper), "x") << "columns found without case";
    EXPECT_EQ(variableValuePreviewFromRow(upper), std::nullopt) << "null reads as absent";
    EXPECT_EQ(variableTypeFromRow(upper), std::nullopt) << "missing column";

    // Both sides are normalized and compared without case, so a quoted featured name in another
    // case still matches.
    EXPECT_TRUE(rowMatchesFeaturedSet(variable("vTotal"), {"\"vtotal\""}));
    EXPECT_FALSE(rowMatchesFeaturedSet(variable(QVariant()), {"vTotal"}));
    EXPECT_FALSE(rowMatchesFeaturedSet(variable("vCount"), {"vTotal"}));

    // A name is flow-qualified when its part after the dot is Task with digits, in either case,
    // repeatable with underscores as in task003_Task004. No digits (vAvg.Task) or a trailing
    // letter (x.Task2y) makes it an ordinary name. Rows with a blank or null name are dropped as
    // well.
    const ResultRows rows{variable("vAvg.Task002"), variable("vCount.task003_Task004"),
                          variable("a_b"),          variable("  "),
                          variable(QVariant()),     variable("vAvg.Task"),
                          variable("x.Task2y")};
    EXPECT_EQ(namesOf(rowsExcludingFlowQualified(rows)), (QStringList{"a_b", "vAvg.Task", "x.Task2y"}));
}

TEST(DuckDbVariables, TableColumnsHeadingsAndNumbers) {
    ResultRow engine;
    for (const char *key : {"Type", "extra", "value", "NAME"})
        engine.insert(key, 1);
    // Known columns come in the fixed order name, value, type, whatever their case, and the extra
    // column is left out. Only a row with none of them, like the next one, shows all its keys.
    EXPECT_EQ(keysInDisplayOrder(engine), (QStringList{"NAME", "value", "Type"}));
    ResultRow other;
    other.insert("a", 1);
    other.insert("b", 2);
    other.insert("c", 3);
    other.insert("d", 4);
    const QStringList keys = keysInDisplayOrder(other);
    EXPECT_EQ(keys, (QStringList{"a", "b", "c", "d"}));
    EXPECT_EQ(variablesColumnFlexes(keys), (QList<int>{32, 46, 22, 22})) << "name and value by position without names";
    EXPECT_EQ(variablesColumnFlexes({}), QList<int>{});
    QStringList headings;
    for (int i = 0; i < 4; ++i)
        headings << headingForVariablesColumn(i);
    EXPECT_EQ(headings, (QStringList{"Variable", "Value", "Data Type", "Column 4"}));

    // Whole values lose their fraction (3.0 gives 3) and others get two decimals (2.5 gives 2.50).
    // Text that is not a finite decimal number comes back untouched, even with its spaces, while a
    // number is trimmed.
    struct NumberCase {
        QString in, out;
    } numbers[] = {{"1234567", "1,234,567"}, {"1234.5", "1,234.50"}, {"1e3", "1,000"}, {"3.0", "3"},   {"2.5", "2.50"},
                   {"-9876", "-9,876"},      {"0x1F", "0x1F"},       {"TRUE", "TRUE"}, {"abc", "abc"}, {"", ""},
                   {" null ", " null "},     {"NaN", "NaN"},         {"inf", "inf"},   {" 42 ", "42"}};
    for (const NumberCase &c : numbers)
        EXPECT_EQ(formatNumericWithThousandsSeparators(c.in), c.out) << c.in.toStdString();
}

TEST(DuckDbVariables, WhatTheDialogShowsForFeaturedNames) {
    const ResultRows rows{variable("vTotal", "5"), variable("vCount", "2"), variable("other", "x")};
    struct Case {
        const char *what;
        ResultRows rows;
        QStringList featured;
        bool prefer;
        QString title;
        bool notice, showAll;
        QStringList displayed;
        bool canExpand;
    } cases[] = {
        {"from the Edit menu", rows, {}, false, "System variables", false, true, {"vTotal", "vCount", "other"}, false},
        {"none of the run's names exist",
         rows,
         {"vMissing"},
         true,
         "System variables",
         true,
         true,
         {"vTotal", "vCount", "other"},
         false},
        {"some exist: only those, more on request",
         rows,
         {"\"VTOTAL\"", "vCount"},
         true,
         "Variables from this run",
         false,
         false,
         {"vTotal", "vCount"},
         true},
        {"highlighting without preferring",
         rows,
         {"vTotal"},
         false,
         "System variables",
         false,
         true,
         {"vTotal", "vCount", "other"},
         false},
        {"an empty session", {}, {"vTotal"}, true, "System variables", false, false, {}, false},
    };
    // The view's initialShowAll is passed on to the row filter and the expand check, as the three
    // must agree. With names preferred and two of three rows matching, it is false, two rows show
    // and expanding is offered. When none match, all rows show with a notice, but an empty session
    // gives no notice.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const VariablesDialogView view = variablesDialogView(c.rows, c.featured, c.prefer);
        EXPECT_EQ(view.title, c.title);
        EXPECT_EQ(view.notice.has_value(), c.notice);
        EXPECT_EQ(view.initialShowAll, c.showAll);
        EXPECT_EQ(namesOf(variablesDisplayRows(c.rows, c.featured, view.initialShowAll)), c.displayed);
        EXPECT_EQ(canExpandToAllVariables(c.rows, c.featured, view.initialShowAll), c.canExpand);
    }
    // Six names are listed and the rest counted, so seven names end in one more.
    EXPECT_EQ(variablesDialogView(rows, {"a", "b", "c", "d", "e", "f", "g"}, false).subtitle,
              "a, b, c, d, e, f … (+1 more)");
    EXPECT_EQ(variablesDialogView(rows, {}, false).subtitle, "");
}

// A plain identifier is written bare. A space, a quote or a leading digit forces double quotes,
// with inner quotes doubled, as the statement would not parse otherwise.
TEST(DuckDbVariables, ResetStatementsAndFailureNotice) {
    EXPECT_EQ(resetVariableSqlForName("a_b"), "RESET VARIABLE a_b");
    EXPECT_EQ(resetVariableSqlForName("My Var"), "RESET VARIABLE \"My Var\"");
    EXPECT_EQ(resetVariableSqlForName("say\"hi"), "RESET VARIABLE \"say\"\"hi\"");
    EXPECT_EQ(resetVariableSqlForName("9lives"), "RESET VARIABLE \"9lives\"");
    EXPECT_EQ(resetFailuresNotice({}), "");
    // The first three failures are spelled out and the other two only counted.
    EXPECT_EQ(resetFailuresNotice({"a: x", "b: y", "c: z", "d: w", "e: v"}),
              "Some variables could not be reset: a: x; b: y; c: z (+2 more)");
    EXPECT_EQ(resetFailuresNotice({"a: x"}), "Some variables could not be reset: a: x");
}

TEST(DuckDbVariables, PickRowsOnePerNameSortedAndSearchable) {
    // The word needle starts past the 72 characters that the detail line shows, so finding it
    // proves that the search reads the whole value and not the preview.
    const QString longValue = QString(80, 'a') + " needle";
    const ResultRows rows{variable("vTotal", "5", "INTEGER"),
                          variable("VTOTAL", "6", "INTEGER"),
                          variable("alpha", longValue, "VARCHAR"),
                          variable("vAvg.Task002", "1"),
                          variable("\"Quoted\"", QVariant(), QVariant()),
                          variable(" ")};
    // Names that differ only in case give one pick and the first row wins, so vTotal keeps 5 and
    // not 6. Sorting ignores case, which puts alpha before Quoted, and flow-qualified and blank
    // names are left out.
    const QList<VariablePickRow> picks = variablePickRows(rows);
    EXPECT_EQ(picks, (QList<VariablePickRow>{
                         {"alpha", "VARCHAR", longValue}, {"Quoted", "", ""}, {"vTotal", "INTEGER", "5"}}));
    EXPECT_EQ(variablePickRowDetail(picks.at(0)), "VARCHAR · " + QString(72, 'a') + "…");
    // With neither type nor value, the separator is dropped too.
    EXPECT_EQ(variablePickRowDetail(picks.at(1)), "");
    EXPECT_EQ(filterVariablePickRows(picks, " NEEDLE ").size(), 1) << "the full value is searched";
    EXPECT_EQ(filterVariablePickRows(picks, "integer").size(), 1);
    EXPECT_EQ(filterVariablePickRows(picks, "").size(), 3);
    EXPECT_TRUE(filterVariablePickRows(picks, "zzz").isEmpty());
}

// A suite of its own is needed because GoogleTest does not allow TEST and TEST_F under one suite
// name.
class DuckDbVariablesSessionTest : public ProjectFixture {};

TEST_F(DuckDbVariablesSessionTest, DeleteAllResetsOnlyPlainSessionNames) {
    manager.execute("SET VARIABLE a_b = 1234567");
    manager.execute("SET VARIABLE \"My Var\" = 'x'");
    manager.execute("SET VARIABLE \"say\"\"hi\" = 2.5");
    manager.execute("SET VARIABLE \"vAvg.Task002\" = 7");
    const ResultRows listed = loadSessionVariableRows(manager, path);
    QStringList names = namesOf(listed);
    // Sorting makes the check independent of the order in which the session lists its variables.
    // Capitals sort first here, hence My Var before a_b.
    names.sort();
    EXPECT_EQ(names, (QStringList{"My Var", "a_b", "say\"hi"}));

    const VariableResetOutcome outcome = resetAllSessionVariables(manager, path);
    EXPECT_TRUE(outcome.failures.isEmpty()) << outcome.failures.join("; ").toStdString();
    EXPECT_EQ(outcome.reset.size(), 3);
    EXPECT_TRUE(loadSessionVariableRows(manager, path).isEmpty());
    // The listing hides flow variables, so its being empty says nothing about this one. It is read
    // directly, and since an unset variable gives null, which converts to 0, the 7 proves that it
    // survived.
    EXPECT_EQ(scalar("SELECT getvariable('vAvg.Task002')").toInt(), 7) << "flow variables are left alone";
}
