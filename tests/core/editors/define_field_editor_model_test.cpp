// The Define Field editor without widgets: the formula check against the probe database, the entry texts
// it reads and writes, and what Save refuses.

#include "../project/project_fixture.h"
#include "editors/define_field_editor_model.h"
#include "editors/set_variable_editor_model.h"
#include "project/duckdb_type_inference.h"

#include <gtest/gtest.h>

using namespace kto;

namespace {

// The fields lie end to end: each start is the previous start plus its length, as in 1 + 10 = 11
// and 11 + 8 = 19. The order matters too, because a static field with no usable source takes the
// first input field, and the tests expect that to be Amount.
const FieldList kFields = {AclField("Amount", "Numeric", 1, 10, 2), AclField("Discount", "Numeric", 11, 8, 2),
                           AclField("Qty", "Numeric", 19, 4, 0), AclField("Region", "Character", 23, 20),
                           AclField("Booked", "Date", 43, 10)};

// Builds a variable from its qualified name alone. The helpers split the name at the task suffix,
// so "vCount.Task12" gives the base name vCount and the task Task12. A name without a suffix
// serves whole as both the source task id and the source table name.
TaskScalarVariable variable(const QString &qualified, const QString &type) {
    TaskScalarVariable v;
    v.qualifiedName = qualified;
    v.baseVariableName = baseNameFromQualifiedOrPlain(qualified);
    v.sourceTaskId = v.sourceTableName = taskKeySuffixFromQualifiedName(qualified).value_or(qualified);
    v.sourceColumnName = QStringLiteral("variable_value");
    v.dataType = type;
    return v;
}

// Two tasks share the base name vCount with different types, and the shorter qualified name stands
// first. A bare {{vCount}} must still resolve to vCount.Task001, the Integer one, so a lookup that
// simply took the first entry would fail the {{vCount}} + 1 case.
const QList<TaskScalarVariable> kVariables = {variable("vCount.Task12", "Text"), variable("vCount.Task001", "Integer"),
                                              variable("vFlag.Task004", "Logical")};

// Runs the check without a project manager, so formulas are typed in the private database, where
// project tables are unknown. The defaults give an unconditional formula, the shared variables and
// an empty session reader. Pass a reader to have unlisted variables typed by a session.
DefineFieldFormulaCheckResult check(const QString &formula, bool conditional = false,
                                    const QList<FieldCondition> &conditions = {},
                                    const QList<TaskScalarVariable> &variables = kVariables,
                                    const SessionVariableTypeReader &sessionTypes = {}) {
    return checkDefineFieldFormula({conditions, formula, kFields, conditional, variables}, sessionTypes);
}

TEST(DefineFieldFormulaCheckTest, RefusalsAndTypesOfFormulas) {
    const QList<FieldCondition> bands = {{"Amount > 1000", "'High'"}, {"Amount > 100", "'Medium'"}};
    // An empty category or duckType means the result carries no such value, since the loop turns
    // an absent optional into an empty string before comparing.
    struct Case {
        const char *formula;
        bool conditional;
        QList<FieldCondition> conditions;
        bool ok;
        const char *message; // the whole message, or its start when it ends in "…"
        const char *category;
        const char *duckType; // "" when the fallback rules typed it
    };
    // The first row also breaks the no-conditions rule, so its message shows that an empty formula
    // is reported first. The two-placeholder row expects the names in alphabetical order, not in
    // the order they appear. Quoted, the same word is ordinary text and passes. The last row fails
    // because vCount.Task12 is a Text variable and its typed constant cannot be added to 1.
    const QList<Case> cases = {
        {"   ", true, {}, false, "Enter a default formula first.", "", ""},
        {"Amount", true, {}, false, "Conditional field is on but no conditions have been added.", "", ""},
        {"UPPER(stringToConvert)", false, {}, false, "Replace placeholder: stringToConvert", "", ""},
        {"SUBSTRING(stringToConvert, startPosition, 2)",
         false,
         {},
         false,
         "Replace placeholders: startPosition, stringToConvert",
         "",
         ""},
        {"UPPER('stringToConvert')",
         false,
         {},
         true,
         "Formula OK. Inferred field type: Character (VARCHAR).",
         "Character",
         "VARCHAR"},
        {"Amount * 1.08", false, {}, true, "Formula OK. Inferred field type: Numeric (DOUBLE).", "Numeric", "DOUBLE"},
        {"Qty + 1", false, {}, true, "Formula OK. Inferred field type: Numeric (BIGINT).", "Numeric", "BIGINT"},
        {"Booked + 30", false, {}, true, "Formula OK. Inferred field type: Datetime (DATE).", "Datetime", "DATE"},
        {"CASE WHEN Amount > 1000 THEN 'High' ELSE 'Low' END",
         false,
         {},
         true,
         "Formula OK. Inferred field type: Character (VARCHAR).",
         "Character",
         "VARCHAR"},
        {"'Low'", true, bands, true, "Formula OK. Inferred field type: Character (VARCHAR).", "Character", "VARCHAR"},
        // The conditions are part of what is checked.
        {"'Low'", true, {{"Amout > 1000", "'High'"}}, false, "Formula not valid.", "", ""},
        {"NoSuchField + 1", false, {}, false, "Formula not valid.", "", ""},
        {"Region = \"North\"", false, {}, false, "Formula not valid.", "", ""},
        // Variables become typed constants; the longer qualified name takes the bare {{vCount}} first.
        {"{{vCount}} + 1", false, {}, true, "Formula OK. Inferred field type: Numeric (BIGINT).", "Numeric", "BIGINT"},
        {"{{vCount.Task12}} || '!'",
         false,
         {},
         true,
         "Formula OK. Inferred field type: Character (VARCHAR).",
         "Character",
         "VARCHAR"},
        // Blanks inside the braces: not the variable, so the integer stand-in.
        {"{{ vCount.Task12 }} + 1",
         false,
         {},
         true,
         "Formula OK. Inferred field type: Numeric (BIGINT).",
         "Numeric",
         "BIGINT"},
        {"{{vUnknown.Task009}} + {{vOther.Task010}}",
         false,
         {},
         true,
         "Formula OK. Inferred field type: Numeric (BIGINT).",
         "Numeric",
         "BIGINT"},
        // DuckDB cannot add two booleans; a formula made only of references is typed by its variables.
        {"{{vFlag.Task004}} + {{vFlag.Task004}}",
         false,
         {},
         true,
         "Formula OK. Inferred field type: Logical (BOOLEAN).",
         "Logical",
         ""},
        {"{{vCount.Task12}} + 1", false, {}, false, "Formula not valid.", "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.formula);
        const DefineFieldFormulaCheckResult result = check(c.formula, c.conditional, c.conditions);
        EXPECT_EQ(result.ok, c.ok);
        // The table's texts are UTF-8, where the ellipsis takes several bytes. Decoded to a
        // QString it is a single character, so endsWith finds it and chopped(1) removes exactly
        // that mark before the prefix comparison.
        const QString message = QString::fromUtf8(c.message);
        if (message.endsWith(u'…'))
            EXPECT_TRUE(result.message.startsWith(message.chopped(1))) << result.message.toStdString();
        else
            EXPECT_EQ(result.message, message);
        EXPECT_EQ(result.aclCategory.value_or(QString()), c.category);
        EXPECT_EQ(result.duckDbType.value_or(QString()), c.duckType);
    }
}

TEST(DefineFieldFormulaCheckTest, AFailedFormulaIsNotValidWithoutTheEnginesText) {
    EXPECT_EQ(check("NoSuchField + 1").message, "Formula not valid.");
    // A second statement cannot ride along: the probe prepares exactly one.
    EXPECT_FALSE(check("1); CREATE TABLE t AS SELECT 1; SELECT (1").ok);
    // Nor a second column, which the probe's statement would take but the run refuses.
    EXPECT_EQ(check("Amount), (Qty").message, "Formula not valid.");
    // Placed into the CASE, this value closes it after 'High' and opens another, which the model's
    // own ELSE and END then complete. The outcome would be two well-formed columns, so a test for
    // syntax errors over the whole statement would not catch it.
    EXPECT_EQ(check("'Low'", true, {{"Amount > 1", "'High' END, CASE WHEN Qty > 1 THEN 'Mid'"}}).message,
              "Formula not valid.");
}

TEST(DefineFieldFormulaCheckTest, TheParserFindsThePartThatIsNotOneExpression) {
    // The conditional switch follows from whether conditions are given, and no variables are
    // passed, so placeholders in these formulas have no known type to draw on.
    const auto refusal = [](const QString &formula, const QList<FieldCondition> &conditions = {}) {
        return defineFieldSyntaxRefusal({conditions, formula, kFields, !conditions.isEmpty(), {}});
    };
    // Builds the expected refusal. Condition 0 stands for the default formula and conditions count
    // from 1; isValue tells the result value from the condition text. So (2, false) is the test of
    // the second condition and (1, true) the value of the first.
    const auto at = [](qsizetype condition, bool isValue, const QString &reason) {
        return std::optional(DefineFieldSyntaxRefusal{{condition, isValue, {}}, reason});
    };
    // The refusal also carries the SQL of the part. It is blanked here so that the comparisons
    // cover only which part is at fault and why, matching the empty text that the at helper puts
    // there.
    const auto withoutSql = [](std::optional<DefineFieldSyntaxRefusal> found) {
        if (found)
            found->part.sql.clear();
        return found;
    };
    const QString nearParen = "syntax error at or near \")\"";
    // This reason is for text that parses by itself but does not stay within its place: a trailing
    // comment or a LIMIT clause, for instance. Text that fails to parse keeps the parser's own
    // message instead.
    const QString rest = "it would end the statement that holds it, add another statement or clause to it, or "
                         "comment out the rest";
    EXPECT_EQ(withoutSql(refusal("COPY Sales TO 'x.csv'")), at(0, false, "syntax error at or near \"TO\""));
    // The first closing parenthesis has no partner inside the formula, so the refusal names that
    // character and not the DROP that follows it.
    EXPECT_EQ(withoutSql(refusal("1); DROP TABLE Sales; --")), at(0, false, nearParen));
    EXPECT_EQ(withoutSql(refusal("Amount -- the rest")), at(0, false, rest));
    EXPECT_EQ(withoutSql(refusal("'Low'", {{"Amount > 1", "'High'"}, {"Qty > 1 --", "'Mid'"}})), at(2, false, rest));
    EXPECT_EQ(withoutSql(refusal("'Low'", {{"Amount > 1", "'High')"}})), at(1, true, nearParen));
    // The conditions here are fine, so the refusal has to point at part 0, the default formula,
    // even though the field is conditional.
    EXPECT_EQ(withoutSql(refusal("'Low' LIMIT 1", {{"Amount > 1", "'High'"}})), at(0, false, rest));
    // Names and types are not the parser's concern; placeholders stand for one value.
    EXPECT_EQ(refusal("NoSuchField + {{vCount}}"), std::nullopt);
    // Text joined to a number is a matter of types, and an unknown field a matter of names. Both
    // get no refusal here and are left to the probe, as the NoSuchField case of the formula check
    // shows.
    EXPECT_EQ(refusal("Region || 1"), std::nullopt);
}

TEST(DefineFieldFormulaCheckTest, UnknownVariablesTakeTheSessionsType) {
    QStringList asked;
    // Records each name it is asked for, so the test can see which variables were looked up and
    // not just how they were typed. Any name but vThreshold gets no type.
    const SessionVariableTypeReader session = [&](const QString &name) -> std::optional<QString> {
        asked.append(name);
        if (name == "vThreshold")
            return QStringLiteral("DOUBLE");
        return std::nullopt;
    };
    // vThreshold is missing from kVariables and takes DOUBLE from the session, which makes the
    // whole sum DOUBLE. The other two names both resolve to the listed vCount.Task001, one by its
    // base name and one despite its different letter case.
    const DefineFieldFormulaCheckResult result =
        check("{{vThreshold}} * Qty + {{vCount}} + {{VCOUNT.task001}}", false, {}, kVariables, session);
    EXPECT_EQ(result.sqlType, "DOUBLE");
    EXPECT_EQ(asked, QStringList{"vThreshold"}); // known names, in any letter case, are not asked for

    // Four placeholders yield two variables. Blanks around vX.Task7 are trimmed from the name,
    // vthreshold repeats vThreshold in another letter case, and the empty braces name nothing.
    const QList<TaskScalarVariable> added =
        variablesForFormulaCheck("{{ vX.Task7 }} {{vThreshold}} {{vthreshold}} {{}}", {}, session);
    ASSERT_EQ(added.size(), 2);
    EXPECT_EQ(added[0].qualifiedName, "vX.Task7");
    EXPECT_EQ(added[0].baseVariableName, "vX");
    EXPECT_EQ(added[0].sourceTaskId, "Task7");
    EXPECT_EQ(added[0].sourceColumnName, "variable_value");
    // The reader has no type for this name, so Integer is the fallback. That is the type behind
    // the BIGINT results of formulas over unknown variables.
    EXPECT_EQ(added[0].dataType, "Integer");
    // With no task suffix to split off, the whole name becomes the source task id. The session's
    // DOUBLE is stored under the variable type Decimal.
    EXPECT_EQ(added[1].sourceTaskId, "vThreshold");
    EXPECT_EQ(added[1].dataType, "Decimal");
}

// Gives each test a project database through the inherited manager, which the formula check and
// the type probe take as the place to bind project tables, macros and session variables.
class DefineFieldSessionVariableTest : public kto::testing::ProjectFixture {};

// What the project cannot describe (here a macro of the project stands in a built-in's way) is asked of the
// empty in-memory database; what only the project can type (its tables) is typed there first.
TEST_F(DefineFieldSessionVariableTest, AFormulaTheProjectCannotDescribeIsTypedInMemory) {
    // With this macro in place, upper(Region) in the project means text plus 1, which cannot be
    // typed. The expected VARCHAR can therefore only come from the built-in function in the
    // in-memory database.
    manager.execute("CREATE MACRO upper(x) AS x + 1");
    manager.execute("CREATE TABLE limits AS SELECT 5 AS n");
    const auto checked = [this](const QString &formula) {
        return checkDefineFieldFormula({{}, formula, kFields, false, {}}, {}, &manager);
    };
    EXPECT_EQ(checked("upper(Region)").message, "Formula OK. Inferred field type: Character (VARCHAR).");
    // The table limits exists in the project alone, so this formula has to be typed there. Going
    // to the in-memory database first, or only, would refuse it.
    EXPECT_EQ(checked("(SELECT max(n) FROM limits) + Qty").sqlType, "BIGINT");
    // Neither database knows this function, so the fallback ends in the ordinary refusal.
    EXPECT_EQ(checked("nosuchfunction(Region)").message, "Formula not valid.");

    SetVariableEditorModel model("SetVar1", "", kFields, {}, false);
    // The probe has to be set before save, which uses it to type the values. Without it the model
    // would have no link to this project's database.
    model.setTypeProbe(SetVariableEditorModel::projectTypeProbe(manager));
    model.setName(0, "myText");
    model.setValue(0, "upper('a')");
    const TaskEditorSaveOutcome saved = model.save();
    // An assertion that stops the test, because the next line dereferences saved.result, which
    // holds a value only when Save accepted.
    ASSERT_TRUE(saved.accepted()) << saved.refusal.toStdString();
    EXPECT_EQ(parseSetVariableConfig(saved.result->configuration).at(0).dataType, "Text");
}

TEST_F(DefineFieldSessionVariableTest, TheProjectsSessionTypesAVariableNoTaskPropagates) {
    // The cast matters: DuckDB reads a bare 10.5 as a DECIMAL, and the test expects DOUBLE. The
    // variable lives in the session and not in a table, so it has to be read back through the same
    // manager.
    manager.execute("SET VARIABLE vThreshold = 10.5::DOUBLE");
    manager.execute("SET VARIABLE vLabel = 'x'");
    const SessionVariableTypeReader session = [this](const QString &name) {
        return DuckDbTypeInference::readSessionVariableDuckType(manager, path, name);
    };
    // The variable list is passed empty here, so the type can come only from the session reader.
    // vNever, set nowhere, shows the integer fallback in the same setting.
    EXPECT_EQ(check("{{vThreshold}} + 1", false, {}, {}, session).sqlType, "DOUBLE");
    EXPECT_EQ(check("{{vLabel}} || '!'", false, {}, {}, session).sqlType, "VARCHAR");
    EXPECT_EQ(check("{{vNever}} + 1", false, {}, {}, session).sqlType, "BIGINT");
}

// Both checks read a formula or value that names a project table in the project itself, and never run
// a second statement hidden in it.
TEST_F(DefineFieldSessionVariableTest, ChecksBindInTheProjectAndRunNoSecondStatement) {
    manager.execute("CREATE TABLE Sales AS SELECT 12.5::DOUBLE AS Amount");
    const QString reading = "(SELECT MAX(Amount) FROM Sales)";
    // The outer parentheses are left open on purpose. Wrapped as one value, the text becomes (1);
    // DROP TABLE Sales; SELECT (1), three balanced statements, so only a check for a single
    // statement or expression stops it.
    const QString smuggled = "1); DROP TABLE Sales; SELECT (1";
    EXPECT_FALSE(checkDefineFieldFormula({{}, reading, kFields, false, {}}, {}).ok); // no such table in private
    const DefineFieldFormulaCheckResult inProject =
        checkDefineFieldFormula({{}, reading, kFields, false, {}}, {}, &manager);
    EXPECT_TRUE(inProject.ok) << inProject.message.toStdString();
    EXPECT_EQ(inProject.sqlType, "DOUBLE");
    EXPECT_FALSE(checkDefineFieldFormula({{}, smuggled, kFields, false, {}}, {}, &manager).ok);

    // Opens the Set Variable editor on a stored "name|value" text and saves it at once, with the
    // project probe attached. It lets this editor face the same two texts as the formula check
    // above.
    const auto saveSetVariable = [&](const QString &value) {
        SetVariableEditorModel model("SetVar1", "vTop|" + value, kFields, {}, false);
        model.setTypeProbe(SetVariableEditorModel::projectTypeProbe(manager));
        return model.save();
    };
    const TaskEditorSaveOutcome saved = saveSetVariable(reading);
    ASSERT_TRUE(saved.accepted()) << saved.refusal.toStdString();
    EXPECT_EQ(parseSetVariableConfig(saved.result->configuration).at(0).dataType, "Decimal");
    EXPECT_FALSE(saveSetVariable(smuggled).accepted());
    // The table still answers with its one row after both editors were given the DROP, so neither
    // refusal came after the statement had already run.
    EXPECT_EQ(scalar("SELECT count(*) FROM Sales").toInt(), 1);
}

TEST(DefineFieldFormulaCheckTest, PlaceholderOnlyFormulasTakeTheirVariablesCategory) {
    const QList<TaskScalarVariable> vars = {variable("vCount.Task001", "Integer"), variable("vTotal.Task002", "Text"),
                                            variable("vDay.Task003", "Date"), variable("vFlag.Task004", "Logical")};
    struct Case {
        const char *formula;
        const char *category; // "" for none
    };
    // The rows fix the precedence between mixed categories: Integer with Text gives Numeric, and
    // Date with Text gives Character. Names match in any letter case and by base name. Another
    // operator and operand, as in * 2, an unknown variable or a blank formula yields no category.
    for (const Case &c :
         {Case{"{{vCount.Task001}} + {{vTotal.Task002}}", "Numeric"},
          Case{"{{vDay.Task003}} + {{vTotal.Task002}}", "Character"}, Case{"{{vFlag.Task004}}", "Logical"},
          Case{"{{vflag.task004}} + {{vFlag}}", "Logical"}, Case{"{{vDay.Task003}}+{{vDay}}", "Datetime"},
          Case{"{{vCount.Task001}} * 2", ""}, Case{"{{vNope.Task009}}", ""}, Case{"  ", ""}}) {
        SCOPED_TRACE(c.formula);
        EXPECT_EQ(aclCategoryFromPlaceholderOnlyFormula(c.formula, vars).value_or(QString()), c.category);
    }
}

TEST(DefineFieldFormulaCheckTest, AclFormulasAreNotAskedOfTheEngine) {
    // The ACL counterpart of the check helper. It takes no session reader or manager, since
    // nothing is sent to DuckDB.
    const auto accept = [](const QString &formula, bool conditional = false) {
        return acceptAclDefineFieldFormula({{}, formula, kFields, conditional, {}});
    };
    EXPECT_EQ(accept(" "), DefineFieldFormulaCheckResult::enterFormulaFirst());
    EXPECT_EQ(accept("Amount", true), DefineFieldFormulaCheckResult::noConditions());
    // ACL's own functions, which DuckDB does not know, are no refusal; the category only where obvious.
    const DefineFieldFormulaCheckResult acl = accept("SUBSTR(Region, 1, 3) + ALLTRIM(stringToConvert)");
    // The formula still holds the placeholder stringToConvert, which the DuckDB check would
    // refuse. In ACL mode it is accepted, with no category because the type of a function call is
    // not obvious.
    EXPECT_TRUE(acl.ok);
    EXPECT_EQ(acl.aclCategory, std::nullopt);
    // Double quotes mark a text literal in ACL, whereas DuckDB reads them as an identifier and
    // refuses Region = "North" above. The same characters therefore need a different reading in
    // each mode.
    EXPECT_EQ(accept("\"High\"").aclCategory, "Character");
    EXPECT_EQ(accept("Qty").aclCategory, "Numeric");
}

// The task name carries blanks on both sides so that the save tests can see it trimmed to
// "Define1". The two mode flags are opposites here: quindle = false gives the ACL mode.
DefineFieldEditorModel makeModel(const QString &configuration, bool quindle = true, FieldList fields = kFields) {
    return DefineFieldEditorModel({.taskName = " Define1 ",
                                   .configuration = configuration,
                                   .inputFields = std::move(fields),
                                   .variables = kVariables,
                                   .quindleMode = quindle,
                                   .aclMode = !quindle});
}

TEST(DefineFieldEditorModelTest, StoredEntriesOpenInTheirMode) {
    struct Case {
        const char *stored;
        const char *name, *formula;
        bool conditional, isStatic;
        const char *source; // "" for none
        int conditions;
    };
    // A stored entry starts with the name and the default formula. Then comes either a 1 with
    // pairs of condition and value, or STATIC with the source field and a flag. A closing DFTYPE
    // pair holds the confirmed type and must not be counted as a condition.
    for (const Case &c :
         {Case{"", "", "", false, false, "", 0},
          Case{"Net|Amount - Discount|DFTYPE|Numeric", "Net", "Amount - Discount", false, false, "", 0},
          Case{"Band|'Low'|1|Amount > 1000|'High'|DFTYPE|Character", "Band", "'Low'", true, false, "", 1},
          Case{"Last||STATIC|Region|0", "Last", "", false, true, "Region", 0},
          // A source that is no longer an input gives way to the first input field.
          Case{"Last||STATIC|Gone|1", "Last", "", false, true, "Amount", 0},
          // Unreadable: its first two parts, in the basic mode.
          Case{"|Amount * 2", "", "Amount * 2", false, false, "", 0}}) {
        SCOPED_TRACE(c.stored);
        const DefineFieldEditorModel model = makeModel(c.stored);
        EXPECT_EQ(model.fieldName(), c.name);
        EXPECT_EQ(model.formula(), c.formula);
        EXPECT_EQ(model.isConditional(), c.conditional);
        EXPECT_EQ(model.isStatic(), c.isStatic);
        EXPECT_EQ(model.staticSource().value_or(QString()), c.source);
        EXPECT_EQ(model.conditions().size(), c.conditions);
        // There is something to check on opening only when a formula was stored, so static entries
        // and the blank one skip it.
        EXPECT_EQ(model.checksOnOpen(), !QString(c.formula).isEmpty());
    }
    // With no input fields there is no first field to fall back on, and the vanished source is not
    // kept either.
    EXPECT_EQ(makeModel("Last||STATIC|Gone|1", true, {}).staticSource(), std::nullopt);
}

TEST(DefineFieldEditorModelTest, SaveWritesTheEntryWithTheCheckedType) {
    struct Case {
        const char *stored;
        bool quindle;
        const char *saved; // "" when Save refuses
        const char *refusal;
        const char *fieldType; // "" when no field is returned
    };
    // Late is stored as Character but saved as Datetime: the type comes from the fresh check, not
    // from the stored text. LastRegion goes from flag 0 to 1, as Save writes 1 for a static field.
    // The ACL rows without an obvious type are saved without a DFTYPE pair and return no field.
    for (const Case &c : {
             Case{"Net|Amount - Discount|DFTYPE|Numeric", true, "Net|Amount - Discount|DFTYPE|Numeric", "", "Numeric"},
             Case{"Band|'Low'|1|Amount > 1000|'High'|Amount > 100|'Medium'", true,
                  "Band|'Low'|1|Amount > 1000|'High'|Amount > 100|'Medium'|DFTYPE|Character", "", "Character"},
             Case{"LastRegion||STATIC|Region|0", true, "LastRegion||STATIC|Region|1|DFTYPE|Character", "", "Character"},
             Case{"Carry||STATIC|Amount|1", true, "Carry||STATIC|Amount|1|DFTYPE|Numeric", "", "Numeric"},
             Case{"Late|Booked + 30|DFTYPE|Character", true, "Late|Booked + 30|DFTYPE|Datetime", "", "Datetime"},
             // No name: no check, no type, no field.
             Case{"|Amount * 2", true, "|Amount * 2", "", ""},
             Case{"Band|'Low'|1|", true, "", "Conditional field is on but no conditions have been added.", ""},
             Case{"Up|UPPER(stringToConvert)", true, "", "Replace placeholder: stringToConvert", ""},
             Case{"Bad|NoSuchField * 2", true, "", "Formula not valid.", ""},
             // The ACL mode asks nothing of DuckDB: an ACL function is stored, typed where it is obvious.
             Case{"Short|SUBSTR(Region, 1, 3)", false, "Short|SUBSTR(Region, 1, 3)", "", ""},
             Case{"Flag|T", false, "Flag|T", "", ""},
             Case{"Label|\"High\"", false, "Label|\"High\"|DFTYPE|Character", "", "Character"},
         }) {
        SCOPED_TRACE(c.stored);
        const TaskEditorSaveOutcome outcome = makeModel(c.stored, c.quindle).save();
        ASSERT_EQ(outcome.accepted(), QString(c.refusal).isEmpty()) << outcome.refusal.toStdString();
        if (!outcome.accepted()) {
            const QString refusal = QString::fromUtf8(c.refusal);
            EXPECT_TRUE(refusal.endsWith(u'…') ? outcome.refusal.startsWith(refusal.chopped(1))
                                               : outcome.refusal == refusal)
                << outcome.refusal.toStdString();
            // A refused save has no result to look into, so the remaining checks would dereference
            // an empty optional.
            continue;
        }
        EXPECT_EQ(outcome.result->title, "Define1");
        EXPECT_EQ(outcome.result->configuration, c.saved);
        // A field is handed on only when its type is known. An entry without a name or type is
        // still stored, but yields an empty list.
        ASSERT_EQ(outcome.result->fields.size(), QString(c.fieldType).isEmpty() ? 0 : 1);
        if (!outcome.result->fields.isEmpty()) {
            EXPECT_EQ(outcome.result->fields[0].type(), c.fieldType);
            EXPECT_EQ(outcome.result->fields[0].decimals(), QString(c.fieldType) == "Numeric" ? 2 : 0);
        }
    }
}

TEST(DefineFieldEditorModelTest, RefusalsOfTheFormAndTheStaticSource) {
    DefineFieldEditorModel model = makeModel("");
    model.setFieldName("Net");
    EXPECT_EQ(model.save().refusal, "Enter a formula before saving.");
    DefineFieldEditorModel acl = makeModel("", false);
    acl.setFieldName("Net");
    EXPECT_EQ(acl.save().refusal, "Enter a formula before saving.");
    // Without input fields, switching to static cannot preselect a source, which is what makes
    // this refusal reachable.
    DefineFieldEditorModel noSource = makeModel("", true, {});
    noSource.setFieldName("Last");
    noSource.setStatic(true);
    EXPECT_EQ(noSource.save().refusal, "Select a source field for Static Field.");
    // A source that is not an input field is kept, typed as text.
    DefineFieldEditorModel gone = makeModel("", true, {});
    gone.setFieldName("Last");
    gone.setStatic(true);
    gone.setStaticSource(QStringLiteral("Elsewhere"));
    EXPECT_EQ(gone.save().result->configuration, "Last||STATIC|Elsewhere|1|DFTYPE|Character");
}

TEST(DefineFieldEditorModelTest, SaveUsesTheEditorsCheckOnlyWhileItIsCurrent) {
    DefineFieldEditorModel model = makeModel("Net|Amount - Discount");
    // Amount - Discount is really Numeric. The deliberately different Logical makes it visible in
    // the saved text whether Save took this result or ran its own check.
    const DefineFieldFormulaCheckResult logical{true, "ok", QStringLiteral("Logical"), QStringLiteral("BOOLEAN"), {}};
    // The result is stored together with the input it was computed from. Save compares that input
    // with the present one, which is how a result that arrives after an edit is kept from being
    // used.
    model.setCheckResult(logical, model.checkInput());
    EXPECT_EQ(model.save().result->configuration, "Net|Amount - Discount|DFTYPE|Logical");
    model.setCheckResult(logical, model.checkInput());
    model.setConditional(true);
    model.addCondition({"Amount > 0", "Amount"});
    // The conditions changed since that check: Save checks again.
    EXPECT_EQ(model.save().result->configuration, "Net|Amount - Discount|1|Amount > 0|Amount|DFTYPE|Numeric");
    // Editing the formula makes the held result out of date, so the getter returns nothing instead
    // of the type of the earlier text.
    model.setFormula("Amount");
    EXPECT_EQ(model.checkResult(), std::nullopt);
}

TEST(DefineFieldEditorModelTest, SwitchesExcludeEachOtherAndConditionsMoveByDrop) {
    DefineFieldEditorModel model = makeModel("Band|'Low'|1|a|1|b|2|c|3");
    // Joins the condition texts into one string, so that an order can be compared at a glance: the
    // stored entry starts as "abc".
    const auto order = [&] {
        QString text;
        for (const FieldCondition &c : model.conditions())
            text += c.condition;
        return text;
    };
    struct Move {
        int from, to;
        const char *order;
    };
    // The moves build on each other. The target is a gap counted before the item is taken out: on
    // "abc", 0 to 3 drops a behind c for "bca"; then 0 to 2 puts b between c and a for "cba". A
    // drop on itself and a source index out of range change nothing.
    for (const Move &m :
         {Move{0, 3, "bca"}, Move{0, 2, "cba"}, Move{2, 0, "acb"}, Move{1, 1, "acb"}, Move{5, 0, "acb"}}) {
        model.moveCondition(m.from, m.to);
        EXPECT_EQ(order(), m.order) << m.from << "->" << m.to;
    }
    // From "acb", replacing the first gives "zcb" and removing index 1 takes out c.
    model.replaceCondition(0, {"z", "9"});
    model.removeCondition(1);
    EXPECT_EQ(order(), "zb");
    // Turning on static discards the conditions and picks the first input field as source. Turning
    // conditional on again drops that source, so leftovers of one mode cannot reach the other's
    // stored entry.
    model.setStatic(true);
    EXPECT_FALSE(model.isConditional());
    EXPECT_TRUE(model.conditions().isEmpty());
    EXPECT_EQ(model.staticSource(), "Amount");
    model.setConditional(true);
    EXPECT_FALSE(model.isStatic());
    EXPECT_EQ(model.staticSource(), std::nullopt);
    model.addCondition({"Region = 'North'", "'N'"});
    model.setConditional(false);
    EXPECT_TRUE(model.conditions().isEmpty());
}

TEST(DefineFieldEditorModelTest, TextsHoldingABarStayWholeAndTheViewerGetsNoType) {
    DefineFieldEditorModel model = makeModel("");
    model.setFieldName("Full");
    // The SQL operator || is made of the same character that separates the parts of a stored
    // entry. The test therefore reads the saved text back through FieldDefinition, which must
    // return the formula whole, and does not split it by hand.
    model.setFormula("Region || ' / ' || Region");
    const TaskEditorSaveOutcome saved = model.save();
    ASSERT_TRUE(saved.accepted()) << saved.refusal.toStdString();
    const std::optional<FieldDefinition> back = FieldDefinition::fromString(saved.result->configuration);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->fieldName(), "Full");
    EXPECT_EQ(back->formula(), "Region || ' / ' || Region");
    EXPECT_EQ(back->confirmedAclType(), "Character");
    // The viewer's capture leaves out the DFTYPE pair, while the name and the formula stay as
    // stored.
    EXPECT_EQ(makeModel("Net|Amount - Discount|DFTYPE|Numeric").captureForViewTables(),
              (QVariantMap{{"fieldConfig", "Net|Amount - Discount"}}));
}

} // namespace
