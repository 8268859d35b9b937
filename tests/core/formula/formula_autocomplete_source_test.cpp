// The suggestions of the formula field: catalogue functions, fields, propagated task variables and the
// project's session variables, their filter and their grouping.

#include "../model/qt_print.h"
#include "../project/project_fixture.h"
#include "formula/formula_autocomplete_source.h"

#include <gtest/gtest.h>

namespace kto {
namespace {

using Source = FormulaAutocompleteSource;
using Suggestion = FormulaAutocompleteSuggestion;

TaskScalarVariable variable(const QString &base, const QString &task, const QString &type) {
    return {base, base + "." + task, task, task, "record_count", type};
}

// Keeps the order of the full list, so first() on the result checks the sorting within a group. An
// unknown group gives an empty list.
QList<Suggestion> inGroup(const QList<Suggestion> &all, const QString &group) {
    QList<Suggestion> kept;
    for (const Suggestion &s : all)
        if (s.group == group)
            kept << s;
    return kept;
}

// The first two fields leave out the decimals argument, while RATE passes 0, so "not given" and
// "zero decimals" can be told apart. The order is deliberately unsorted.
const QList<AclField> kFields{AclField("amount_low", "Numeric", 0, 0), AclField("SUMMARY", "Character", 0, 0),
                              AclField("AMOUNT", "Numeric", 0, 0, 2), AclField("RATE", "Numeric", 0, 0, 0)};

TEST(FormulaAutocompleteSource, WithoutAProjectOffersFunctionsFieldsAndPropagatedVariables) {
    // The missing project path limits the source to the catalogue functions, these fields and
    // these variables.
    Source source(kFields, {variable("vTotal", "Task003", "Decimal"), variable("vCount", "Task002", "Integer")},
                  std::nullopt);
    DuckDbManager unused; // never opened: a source without a project does not touch it
    source.loadSessionVariables(unused);
    EXPECT_FALSE(unused.isOpen());
    EXPECT_FALSE(source.isLoading());
    const QList<Suggestion> all = source.buildAllSuggestions();
    // 65 catalogue functions, 4 fields and 2 variables. Stopping here on failure protects the
    // first() call that follows.
    ASSERT_EQ(all.size(), 65 + 4 + 2);
    // The members are group, label, detail and insert text. The label keeps the tight parentheses,
    // and the inserted text has blanks inside them.
    EXPECT_EQ(all.first(), (Suggestion{"Functions", "UPPER(stringToConvert)", "Converts text to uppercase",
                                       "UPPER( stringToConvert )"}));
    const QList<Suggestion> fields = inGroup(all, "Fields");
    QStringList details;
    for (const Suggestion &s : fields)
        details << s.label + "=" + s.detail;
    // Code-unit order puts upper-case names first; a decimals value of 0 still shows.
    EXPECT_EQ(details, (QStringList{"AMOUNT=Numeric, 2 decimals", "RATE=Numeric, 0 decimals", "SUMMARY=Character",
                                    "amount_low=Numeric"}));
    const QList<Suggestion> tasks = inGroup(all, "Task variables");
    ASSERT_EQ(tasks.size(), 2);
    // vCount comes first although vTotal was passed first, so the variables are sorted. Without a
    // session the declared Integer is shown.
    EXPECT_EQ(tasks.first(), (Suggestion{"Task variables", "vCount.Task002", "Shows as {{vCount.Task002}} · Integer",
                                         "{{vCount.Task002}}"}));
}

class FormulaAutocompleteSession : public testing::ProjectFixture {};

TEST_F(FormulaAutocompleteSession, SessionVariablesRefineTypesAndAddGlobals) {
    manager.execute("SET VARIABLE \"vCount.Task002\" = 42::BIGINT");
    // Has the task-qualified form but is not passed to the source below. It counts as a task
    // session variable and is still not offered.
    manager.execute("SET VARIABLE \"vOther.Task009\" = 1");
    manager.execute("SET VARIABLE vThreshold = 10.5::DOUBLE");
    manager.execute("SET VARIABLE vGroupField = 'x'");
    // Written in another case than the name checked below, so leaving it out must not depend on
    // case.
    manager.execute("SET VARIABLE VGROUPLOOPORD = 1");
    manager.execute("SET VARIABLE \"\"\"a\"\"\"\"b\"\"\" = 'q'"); // named "a""b", quotes included
    // A NULL value among the rows must not keep the other variables from being read.
    manager.execute("SET VARIABLE vNothing = NULL");

    // The padded path checks trimming. With no fields given, only functions and variables are
    // suggested.
    Source source({}, {variable("vCount", "Task002", "Integer")}, "  " + path + "  ");
    // Loading must come before the lists are read or built, because the session's types and global
    // names enter the source here.
    source.loadSessionVariables(manager);
    EXPECT_TRUE(manager.isOpen()) << "the project stays open";
    QStringList globals;
    for (const FormulaSessionVariableRow &row : source.globalSessionVariables())
        globals << row.name;
    // A containment check, since the quoted name set above is among the globals as well.
    EXPECT_TRUE(globals.contains("vThreshold"));
    EXPECT_FALSE(globals.contains("vGroupField", Qt::CaseInsensitive));
    EXPECT_FALSE(globals.contains("vGroupLoopOrd", Qt::CaseInsensitive));
    // These are vCount.Task002 and vOther.Task009, the two names that carry a task after the dot.
    EXPECT_EQ(source.taskSessionVariables().size(), 2);

    const QList<Suggestion> all = source.buildAllSuggestions();
    const QList<Suggestion> tasks = inGroup(all, "Task variables");
    ASSERT_EQ(tasks.size(), 1) << "a task-qualified session variable that was not propagated is not offered";
    EXPECT_EQ(tasks.first().detail, "Shows as {{vCount.Task002}} · BIGINT");
    const QList<Suggestion> global = inGroup(all, "Global variables");
    // An unknown label gives an empty suggestion, so a missing variable fails the comparison
    // instead of ending the test.
    const auto find = [&global](const QString &label) {
        for (const Suggestion &s : global)
            if (s.label == label)
                return s;
        return Suggestion{};
    };
    EXPECT_EQ(find("vThreshold"),
              (Suggestion{"Global variables", "vThreshold", "Shows as {{vThreshold}} · DOUBLE", "{{vThreshold}}"}));
    // The stored name "a""b" first loses its outer quotes, leaving a""b, and then each doubled
    // quote becomes one, giving a"b.
    EXPECT_EQ(find("a\"b").insertText, "{{a\"b}}") << "outer quotes gone, inner pair halved";
}

TEST_F(FormulaAutocompleteSession, FirstOfTwoNamesDifferingInCaseWinsAndAFailureLeavesNothing) {
    // A project without session variables reads as an empty list, which gives the count of 1 below
    // its starting point.
    const FormulaSessionVariables read = Source::readSessionVariables(manager, path);
    EXPECT_TRUE(read.global.isEmpty());
    manager.execute("SET VARIABLE \"vLimit\" = 1");
    manager.execute("SET VARIABLE \"VLIMIT\" = 2");
    // The two names differ only in case and must count as one variable, so two SET statements
    // leave a single entry.
    EXPECT_EQ(Source::readSessionVariables(manager, path).global.size(), 1);

    Source broken({}, {}, dir.filePath("no/such/folder/p.kto"));
    // A manager of its own keeps the failing read away from the fixture's project.
    DuckDbManager other;
    broken.loadSessionVariables(other);
    EXPECT_TRUE(broken.globalSessionVariables().isEmpty());
    // The loading state must also end when the read fails, or the source would look busy for good.
    EXPECT_FALSE(broken.isLoading());
}

TEST(FormulaAutocompleteSource, FiltersOnEveryTextAndGroupsInFixedOrder) {
    Source source(kFields, {variable("vCount", "Task002", "Integer")}, std::nullopt);
    const QList<Suggestion> all = source.buildAllSuggestions();
    QStringList labels;
    // The query is trimmed and matched in any case. "sum" is found in a function and in a field
    // name, and the order of the full list is kept.
    for (const Suggestion &s : Source::filterSuggestions(all, "  Sum "))
        labels << s.label;
    EXPECT_EQ(labels, (QStringList{"SUM(numericColumn)", "SUMMARY"}));
    EXPECT_EQ(Source::filterSuggestions(all, "fields").size(), 4) << "the group name matches";
    // "fun" occurs in the group name "Functions", so all 65 functions match through it and nothing
    // else does.
    EXPECT_EQ(Source::filterSuggestions(all, "fun").size(), 65);
    // A blank query suggests nothing here, unlike the F2 picker, where a blank search lists
    // everything.
    EXPECT_TRUE(Source::filterSuggestions(all, "   ").isEmpty());

    const Suggestion global{"Global variables", "vX", "", "{{vX}}"};
    // "Other" is not one of the known groups, so its suggestion is dropped and a single group
    // remains.
    const auto groups = Source::groupSuggestions({global, {"Other", "o", "", "o"}});
    ASSERT_EQ(groups.size(), 1);
    EXPECT_EQ(groups.first().first, "Global variables");
    QStringList order;
    // The input runs backwards: global, then task variable (the last of the full list), then
    // function (the first). The result follows the fixed order, and "Fields", which has no member
    // here, gets no entry.
    for (const auto &[name, members] : Source::groupSuggestions({global, all.last(), all.first()}))
        order << name;
    EXPECT_EQ(order, (QStringList{"Functions", "Task variables", "Global variables"}));
}

} // namespace
} // namespace kto
