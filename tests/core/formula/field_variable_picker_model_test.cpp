// What the F2 picker lists: fields, propagated variables with their live types and values, and the
// project's plain session variables; its search, its insert texts and what it says when empty.

#include "../model/qt_print.h"
#include "../project/project_fixture.h"
#include "formula/field_variable_picker_model.h"

#include <gtest/gtest.h>

namespace kto {
namespace {

using Model = FieldVariablePickerModel;

// The second member joins base and task, so variable("vCount", "Task002", "Integer") carries
// "vCount.Task002". A session variable must have exactly this name to refine the entry.
TaskScalarVariable variable(const QString &base, const QString &task, const QString &type,
                            const QString &column = "record_count") {
    return {base, base + "." + task, task, task, column, type};
}

// Gathers the labels of the sections with this heading in view order. The result is empty both
// when the section is missing and when it has no entries.
QStringList labels(const FieldVariablePickerView &view, const QString &heading) {
    QStringList out;
    for (const FieldVariablePickerSection &section : view.sections)
        if (section.heading == heading)
            for (const FieldVariablePickerEntry &entry : section.entries)
                out << entry.label;
    return out;
}

// Flattens all sections in view order, so comparing the result also checks the order of the
// sections and of the entries within them.
QStringList inserts(const FieldVariablePickerView &view) {
    QStringList out;
    for (const FieldVariablePickerSection &section : view.sections)
        for (const FieldVariablePickerEntry &entry : section.entries)
            out << entry.insertText;
    return out;
}

class FieldVariablePickerSessionTest : public testing::ProjectFixture {};

// One session read feeds two models, so the braces form and the ACL form are checked against the
// same values.
TEST_F(FieldVariablePickerSessionTest, TheSessionRefinesPropagatedVariablesAndListsThePlainOnes) {
    // The name holds a dot, so it must be quoted to stay one identifier. It equals the qualified
    // name of the propagated variable below, which is how 42 and BIGINT reach that entry.
    manager.execute("SET VARIABLE \"vCount.Task002\" = 42::BIGINT");
    // Set so that its absence can be seen: it is a plain variable too, yet the session section
    // below lists only vThreshold.
    manager.execute("SET VARIABLE vGroupField = 'Region'");
    // The cast fixes the type. A bare 10.5 is a DECIMAL in DuckDB, and the DOUBLE expected below
    // would not match.
    manager.execute("SET VARIABLE vThreshold = 10.5::DOUBLE");

    // The blanks around the path check that the read trims it before opening the project.
    const FieldVariablePickerSession session = FieldVariablePickerSession::read(manager, " " + path + " ");
    // The message reads the error text only when the assertion fails, which is exactly when the
    // optional holds a value.
    ASSERT_FALSE(session.error) << session.error->toStdString();
    EXPECT_TRUE(manager.isOpen()) << "the project stays open";
    Model model(
        {.fields = {AclField("amount", "Numeric", 1, 8, 2)}, .variables = {variable("vCount", "Task002", "Integer")}});
    model.setSession(session);
    const FieldVariablePickerView view = model.view("");
    // This has to stop the test on failure, because the loop further down indexes sections 0 to 2.
    ASSERT_EQ(view.sections.size(), 3);
    EXPECT_EQ(labels(view, "Fields"), QStringList{"amount    Field, Numeric"});
    // The variable was declared as Integer. The session's BIGINT replaces that type, and its value
    // follows after the dot.
    EXPECT_EQ(labels(view, "Variables"), QStringList{"vCount.Task002    Variable, BIGINT · 42"});
    EXPECT_EQ(labels(view, "Session variables"), QStringList{"vThreshold    Session variable, DOUBLE · 10.5"});
    // Fields are inserted bare and variables in double braces. The propagated variable comes
    // before the plain session one.
    EXPECT_EQ(inserts(view), (QStringList{"amount", "{{vCount.Task002}}", "{{vThreshold}}"}));
    EXPECT_TRUE(view.emptyText.isEmpty());

    // Each section is a table: its column headings and one cell per column in every row.
    const struct {
        QStringList columns;
        QStringList cells;
    } tables[] = {
        {{"Field", "Data Type"}, {"amount", "Numeric, 2 decimals"}},
        {{"Variable", "Value", "Data Type"}, {"vCount.Task002", "42", "BIGINT"}},
        {{"Variable", "Value", "Data Type"}, {"vThreshold", "10.5", "DOUBLE"}},
    };
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(view.sections[i].columns, tables[i].columns) << view.sections[i].heading.toStdString();
        // Only the first row is compared. The last AclField argument, 2, appears here as "2
        // decimals", while the label above says just "Numeric".
        EXPECT_EQ(view.sections[i].entries.first().cells, tables[i].cells);
    }
    // The ACL form shows no value column and inserts between "%" signs.
    Model acl({.variables = {variable("vCount", "Task002", "Integer")}, .aclMode = true});
    acl.setSession(session);
    // The view is a temporary, so the section is copied out of it. With no fields given there is
    // no empty "Fields" section in front, and the first one is "Variables".
    const FieldVariablePickerSection aclVariables = acl.view("").sections.first();
    EXPECT_EQ(aclVariables.columns, (QStringList{"Variable", "Data Type"}));
    EXPECT_EQ(aclVariables.entries.first().cells, (QStringList{"vCount.Task002", "BIGINT"}));
    EXPECT_EQ(aclVariables.entries.first().insertText, "%vCount.Task002%");

    // The session's reference form finds it; the source hint finds a Set Variable task's variables.
    EXPECT_EQ(inserts(model.view("{{vthr")), QStringList{"{{vThreshold}}"});
    // The two variables differ in their source column. "variable_value" answers to the search "set
    // variable", and the default "record_count" does not, so vCount drops out. No session is set
    // here, as the hint comes from the propagated variable alone.
    Model set({.variables = {variable("vRate", "Task004", "Decimal", "variable_value"),
                             variable("vCount", "Task002", "Integer")}});
    EXPECT_EQ(inserts(set.view("set variable")), QStringList{"{{vRate.Task004}}"});
}

TEST_F(FieldVariablePickerSessionTest, AFailedReadIsSaidOnlyWhenNothingElseIsListed) {
    // The parent folder does not exist, so the project cannot be opened and the read reports an
    // error instead of variables.
    const FieldVariablePickerSession broken =
        FieldVariablePickerSession::read(manager, dir.filePath("no/such/dir/p.kto"));
    ASSERT_TRUE(broken.error);
    // With no variables at all, the error takes the place of the usual "No variables." text.
    Model empty({.variablesOnly = true});
    empty.setSession(broken);
    EXPECT_TRUE(empty.view("").sections.isEmpty());
    EXPECT_EQ(empty.view("").emptyText, "Could not load session variables:\n" + *broken.error);

    Model withVariable({.variables = {variable("vCount", "Task002", "Integer")}});
    withVariable.setSession(broken);
    // The failed read leaves the declared type, Integer, in the label and adds no value after it.
    EXPECT_EQ(labels(withVariable.view(""), "Variables"), QStringList{"vCount.Task002    Variable, Integer"})
        << "no value preview without a session";
}

TEST(FieldVariablePickerModel, InsertTextsSearchAndEmptyTexts) {
    // Both lists are given out of order, so the first case shows that the model sorts. "Amount"
    // goes before "region" because upper-case letters have lower code units.
    const QList<AclField> fields{AclField("region", "Character", 1, 10), AclField("Amount", "Numeric", 11, 8, 2)};
    const QList<TaskScalarVariable> variables{variable("vTotal", "Task010", "Decimal"),
                                              variable("vCount", "Task002", "Integer")};
    struct Case {
        const char *what;
        bool variablesOnly;
        bool acl;
        QString search;
        QStringList inserted;
        QString emptyText;
    };
    const Case cases[] = {
        {"fields by name in code-unit order, then variables by task",
         false,
         false,
         "",
         {"Amount", "region", "{{vCount.Task002}}", "{{vTotal.Task010}}"},
         ""},
        {"the ACL spelling", false, true, "vcount", {"%vCount.Task002%"}, ""},
        {"a field's type category matches", false, false, "character", {"region"}, ""},
        {"variables only hides matching fields", true, false, "amount", {}, "No matches."},
        {"a search that finds nothing", false, false, "zzz", {}, "No matches."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const Model model(
            {.fields = fields, .variables = variables, .variablesOnly = c.variablesOnly, .aclMode = c.acl});
        // Each search is upper-cased and padded, so every case also checks trimming and case
        // folding: "vcount" arrives as "  VCOUNT ". The empty search arrives as three blanks and
        // must still list everything.
        const FieldVariablePickerView view = model.view("  " + c.search.toUpper() + " ");
        EXPECT_EQ(inserts(view), c.inserted);
        EXPECT_EQ(view.emptyText, c.emptyText);
    }
    // Without a search the text names what is lacking. "No matches." is kept for a search that
    // finds nothing.
    EXPECT_EQ(Model({.variablesOnly = true}).view("").emptyText, "No variables.");
    // The fields exist but are hidden by variablesOnly, so the text speaks of variables alone.
    EXPECT_EQ(Model({.fields = fields, .variablesOnly = true}).view("").emptyText, "No variables.");
    EXPECT_EQ(Model({}).view("").emptyText, "No fields or variables.");
}

} // namespace
} // namespace kto
