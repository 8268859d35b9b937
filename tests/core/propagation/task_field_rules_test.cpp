/*
 * Checks which output fields a task type yields for given input fields and configuration. Most
 * tests go through one helper that looks up the rules by type and calls them directly, without a
 * workflow or project. The outcome has three forms: no value when the rules give nothing, an empty
 * list, and a list of fields. Define Field is also checked through the task-based path and through
 * the hook that infers an expression's type, which is shared state and has to be reset after use.
 */
#include "propagation/task_field_rules.h"

#include "model/codecs/field_definition.h"
#include "propagation/engine_seams.h"
#include "propagation/field_propagation_rules.h"

#include "propagation_fixtures.h"
#include "text/json.h"

#include <gtest/gtest.h>

namespace kto {

using namespace test;

namespace {

// The optional is passed through untouched so that tests can tell "no value" from an empty list.
// Tests that dereference the result rely on the rules having given a value.
std::optional<FieldList> run(TaskType type, const FieldLists &lists, const Json &config = Json::object()) {
    return TaskFieldRules::getRulesForTaskType(type)->calculateOutputFields(lists, config);
}

// Rules read a task's settings text from the "inputData" key, so a test supplies that text as it
// would be stored.
Json withInputData(const QString &text) { return Json{{"inputData", toStd(text)}}; }

} // namespace

TEST(TaskFieldRules, TypesWithoutOutputOfTheirOwnGiveNothing) {
    for (TaskType type :
         {TaskType::openTable, TaskType::doScript, TaskType::doFlow, TaskType::externalScript, TaskType::exportToExcel,
          TaskType::exportToDelimited, TaskType::exportToPng, TaskType::visualization})
        EXPECT_FALSE(run(type, {fieldsNamed({"A"})})) << taskTypeMemberName(type).toStdString();
}

TEST(TaskFieldRules, PassThroughTypesNeedAFirstInput) {
    for (TaskType type : {TaskType::sortData, TaskType::python, TaskType::count, TaskType::total, TaskType::statistics,
                          TaskType::sample, TaskType::comments}) {
        EXPECT_EQ(names(*run(type, {fieldsNamed({"A", "B"})})), QStringList({"A", "B"}));
        EXPECT_FALSE(run(type, {}));
        // A first input that has no fields counts the same as having no input.
        EXPECT_FALSE(run(type, {FieldList{}}));
    }
    // Comparing the optional with an empty list fails if it holds no value, so this tells the two
    // outcomes apart.
    EXPECT_EQ(run(TaskType::setVariable, {}), FieldList{}); // never nothing
}

TEST(TaskFieldRules, ValidateInputCounts) {
    struct Case {
        TaskType type;
        int lists;
        bool valid;
    };
    const Case cases[] = {{TaskType::openTable, 0, true},   {TaskType::openTable, 1, false},
                          {TaskType::extractData, 1, true}, {TaskType::extractData, 2, false},
                          {TaskType::setVariable, 0, true}, {TaskType::setVariable, 2, false},
                          {TaskType::joinTable, 1, false},  {TaskType::append, 3, true},
                          {TaskType::macro, 1, true},       {TaskType::macroInput, 0, true}};
    for (const Case &c : cases) {
        // Makes c.lists copies of the same one-field list; a count of 0 gives no inputs at all.
        const FieldLists lists(c.lists, fieldsNamed({"A"}));
        EXPECT_EQ(TaskFieldRules::getRulesForTaskType(c.type)->validateInputFields(lists), c.valid)
            << taskTypeMemberName(c.type).toStdString() << " " << c.lists;
    }
    const auto findReplace = TaskFieldRules::getRulesForTaskType(TaskType::findAndReplace);
    // Two inputs are not enough for Find and Replace: the second must have fields too.
    EXPECT_FALSE(findReplace->validateInputFields({fieldsNamed({"A"}), FieldList{}}));
    EXPECT_TRUE(findReplace->validateInputFields({fieldsNamed({"A"}), fieldsNamed({"B"})}));
}

TEST(TaskFieldRules, DescriptionsAndFallback) {
    EXPECT_EQ(TaskFieldRules::getRulesForTaskType(TaskType::summarize)->description(),
              "Summarize: Single input, outputs selected fields");
    // importData answers with the macro rules' description, so it shares the rules whose text
    // starts with "Macro".
    EXPECT_EQ(TaskFieldRules::getRulesForTaskType(TaskType::importData)->description(),
              "Macro: Single optional input; passthrough incoming fields plus Output-created fields");
}

TEST(TaskFieldRules, AppendUnionWithSourceTable) {
    const FieldLists lists = {fieldsNamed({"A", "B"}), fieldsNamed({"B", "C"})};
    // The union is by name in order of first appearance, so B, present in both inputs, is listed
    // once.
    EXPECT_EQ(names(*run(TaskType::append, lists)), QStringList({"A", "B", "C"}));
    // The SOURCETABLE part after the bar adds one more column behind the union, with a fixed
    // length of 50.
    const FieldList withSource = *run(TaskType::append, lists, withInputData("1,2|SOURCETABLE"));
    EXPECT_EQ(withSource.last().name(), "Source_Table");
    EXPECT_EQ(withSource.last().length(), 50);
}

TEST(TaskFieldRules, JoinClashesGetUniqueNames) {
    // The secondary keys are numbered from 1, matching the inputs' positions after the primary
    // one. Names taken by earlier secondaries count as well: the second "Amount" becomes
    // "Amount2", and the third has to pass that one and becomes "Amount3".
    const Json config = {{"primarySelectedFields", {"Amount"}},
                         {"secondarySelectedFields1", {"Amount"}},
                         {"secondarySelectedFields2", {"Amount"}}};
    const FieldLists lists = {fieldsNamed({"Amount"}), fieldsNamed({"Amount"}), fieldsNamed({"Amount"})};
    EXPECT_EQ(names(*run(TaskType::joinTable, lists, config)), QStringList({"Amount", "Amount2", "Amount3"}));
}

TEST(TaskFieldRules, SummarizeRules) {
    const FieldList input = {AclField("OrderDate", "Datetime", 1, 20), AclField("Day", "Date", 21, 10),
                             AclField("Region", "Character", 31, 10), AclField("Amount", "Numeric", 41, 8, 2)};
    struct Case {
        const char *text;
        QStringList expected;
    };
    // The text holds bar-separated sections, with the group fields first. A field in both the
    // first and third section is listed once, as Region shows. The record count column comes last
    // and gives way to an existing name: with a "count" column present it is called "COUNT1".
    const Case cases[] = {
        {"OrderDate:month|Amount", {"OrderDate_Month", "Amount", "COUNT"}},
        {"Day:year||", {"Day", "COUNT"}},
        {"Region:weekday", {"Region", "COUNT"}},
        {"|Amount:sum;Amount:avg|", {"Amount_sum", "Amount_avg"}}, // no group field: no count column
        {"Region|Missing:concat|Region", {"Region", "Missing", "COUNT"}},
        {"Region|count|", {"Region", "count", "COUNT1"}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(names(*run(TaskType::summarize, {input}, withInputData(c.text))), c.expected) << c.text;
    const FieldList month = *run(TaskType::summarize, {input}, withInputData("OrderDate:month"));
    // A date part replaces the Datetime source with a new whole-number field, so start, length and
    // decimals are not copied from OrderDate.
    EXPECT_EQ(month.first(), AclField("OrderDate_Month", "Numeric", 0, 10, 0));
    // A field that is not in the input still gets its column, here as Character of length 12, so
    // the list keeps the configured shape.
    const FieldList missing = *run(TaskType::summarize, {input}, withInputData("Region|Missing:concat|"));
    EXPECT_EQ(missing.at(1).type(), "Character");
    EXPECT_EQ(missing.at(1).length(), 12);
    // Empty settings over a usable input give an empty list, while an input without fields gives
    // no value.
    EXPECT_EQ(run(TaskType::summarize, {input}, withInputData("")), FieldList{});
    EXPECT_FALSE(run(TaskType::summarize, {FieldList{}}, withInputData("Region")));
}

TEST(TaskFieldRules, SelectionAndAddedColumns) {
    const FieldList input = fieldsNamed({"A", "B", "UniqueStatus", "gap_id"});
    // Extract selects its fields in the order chosen, as its SELECT lists them; a name twice or unknown once.
    EXPECT_EQ(names(*run(TaskType::extractData, {input}, {{"selectedFields", {"B", "A", "B", "Z"}}})),
              QStringList({"B", "A"}));
    // The input already has gap_id, so it stays single and only gap_side is appended.
    EXPECT_EQ(names(*run(TaskType::sequence, {input})), QStringList({"A", "B", "UniqueStatus", "gap_id", "gap_side"}));
    // UniqueStatus is already among the input fields and is not listed a second time.
    EXPECT_EQ(names(*run(TaskType::unique, {input}, withInputData("A|all"))),
              QStringList({"A", "B", "UniqueStatus", "gap_id"}));
    EXPECT_EQ(run(TaskType::unique, {input}, withInputData("")), FieldList{});
    // Row fields and subtotal fields both reach the output; the two input fields named in neither
    // setting drop out.
    EXPECT_EQ(names(*run(TaskType::crosstab, {input}, {{"rowFields", {"B"}}, {"subtotalFields", {"A"}}})),
              QStringList({"A", "B"}));
}

TEST(TaskFieldRules, RunningTotalsAndFlattenFile) {
    const FieldList input = {field("Id"), AclField("Amount", "Numeric", 11, 8, 2)};
    // The blank entry between the commas is skipped. Qty is not an input field but still gets a
    // total column.
    const FieldList totals = *run(TaskType::runningTotals, {input}, withInputData("fields:Amount, ,Qty;order:Id"));
    EXPECT_EQ(names(totals), QStringList({"Id", "Amount", "RunningTotal_Amount", "RunningTotal_Qty"}));
    // A total over a known field takes over its start, length and decimals; the unknown Qty gets
    // 0, 12 and 2 instead.
    EXPECT_EQ(totals.at(2), AclField("RunningTotal_Amount", "Numeric", 11, 8, 2));
    EXPECT_EQ(totals.at(3), AclField("RunningTotal_Qty", "Numeric", 0, 12, 2));

    struct Case {
        const char *text;
        QStringList expected;
    };
    // Before the bar stands the field to flatten, after it the fields to keep. The kept ones come
    // first, then the flattened field unless it was kept already, then its "_Flatten" column. With
    // "Id|Id,Name", Id therefore appears once. Names absent from the input, such as Address, are
    // listed all the same.
    const Case cases[] = {{"Address|Id,Name", {"Id", "Name", "Address", "Address_Flatten"}},
                          {"Id|Id,Name", {"Id", "Name", "Id_Flatten"}},
                          {"Zip", {"Zip", "Zip_Flatten"}}};
    for (const Case &c : cases)
        EXPECT_EQ(names(*run(TaskType::flattenFile, {input}, withInputData(c.text))), c.expected) << c.text;
    EXPECT_EQ(run(TaskType::flattenFile, {input}, withInputData("Zip"))->last(),
              AclField("Zip_Flatten", "Character", 0, 10, 0));
}

TEST(TaskFieldRules, DefineFieldTypesAndUpsert) {
    const FieldList input = {field("total", "Numeric"), field("Price", "Numeric"), field("Name")};
    struct Case {
        const char *text;
        const char *type;
        qint64 length;
    };
    // Length follows the inferred type: 15 for Numeric, 50 for Character, 20 for Datetime and 1
    // for Logical. A type stated after DFTYPE beats inference: "Price" alone refers to a Numeric
    // field, yet C becomes Character.
    const Case cases[] = {
        {"Total|Price * 2", "Numeric", 15}, // the field name occurs in the formula
        {"Flag|UPPER(x)", "Character", 50}, // not in the case-sensitive function table
        {"R|Round(x, 2)", "Numeric", 15},   {"D|Today()", "Datetime", 20},
        {"T|'abc'", "Character", 50},       {"B|yes", "Logical", 1},
        {"N|12.5", "Numeric", 15},          {"C|Price|DFTYPE|Character", "Character", 50},
    };
    for (const Case &c : cases) {
        // The defined field is always read from the end of the list, which is where a new or
        // replaced field goes.
        const FieldList out = *run(TaskType::defineField, {input}, withInputData(c.text));
        EXPECT_EQ(out.last().type(), c.type) << c.text;
        EXPECT_EQ(out.last().length(), c.length) << c.text;
    }
    // "Total" matches the existing "total" without regard to case. The old field is removed and
    // the new one is appended, so it moves from first to last place and takes the new spelling.
    const FieldList upsert = *run(TaskType::defineField, {input}, withInputData("Total|Price * 2"));
    EXPECT_EQ(names(upsert), QStringList({"Price", "Name", "Total"}));
    EXPECT_EQ(upsert.last().decimals(), 2);
}

// Definitions whose parts hold "|" (DuckDB's || operator, a condition with a "|" text) are stored as JSON;
// both rule paths take the name the generator creates.
TEST(TaskFieldRules, DefineFieldStoredAsJsonNamesTheFieldTheGeneratorMakes) {
    const FieldList input = {field("First"), field("Last"), field("Amount", "Numeric")};
    const QString concatenated = FieldDefinition("Full", "First || ' ' || Last").toString();
    // Here the formula "'low'" has no bar; the one inside the condition's text is enough to switch
    // to JSON.
    const QString conditional =
        FieldDefinition("Band", "'low'", true, false, std::nullopt, true, {{"Last = 'a|b'", "'high'"}}).toString();
    for (const QString &text : {concatenated, conditional}) {
        // Guards the premise of the test: if the definition were stored in the bar-separated form,
        // the checks below would pass through other parsing code.
        ASSERT_TRUE(text.startsWith(QLatin1Char('{'))) << text.toStdString();
        // The expected name comes from parsing the stored text back, not from a literal, so
        // prediction is compared with what the codec reads.
        const QString generated = FieldDefinition::fromString(text)->fieldName();
        const FieldList byRules = *run(TaskType::defineField, {input}, withInputData(text));
        EXPECT_EQ(names(byRules), QStringList({"First", "Last", "Amount", generated})) << text.toStdString();
        EXPECT_EQ(byRules.last().type(), "Character") << text.toStdString();
        // The second path takes a whole task and a single field list instead of a type and a
        // configuration; the two must agree for the same stored text.
        const FieldList byTask =
            FieldPropagationRules::calculateOutputFields(makeTask("d", "Define Field", {}, text), input);
        EXPECT_EQ(names(byTask), QStringList({"First", "Last", "Amount", generated})) << text.toStdString();
    }
    // A JSON text that names no field leaves the input as it is.
    const QString unnamed = R"({"type":"calculate_field","fieldName":"","formula":"a || b"})";
    EXPECT_EQ(names(*run(TaskType::defineField, {input}, withInputData(unnamed))), names(input));
    EXPECT_EQ(names(FieldPropagationRules::calculateOutputFields(makeTask("d", "Define Field", {}, unnamed), input)),
              names(input));
}

// The engine's typing: obvious cases without DuckDB, the rest as DuckDB binds it over the input fields.
TEST(TaskFieldRules, DuckDbExpressionCategories) {
    // "Unit Price" contains a space, so it can only be used as a quoted identifier, which is how
    // the formulas below write it.
    const FieldList input = {field("Booked", "Date"), field("Amount", "Numeric"), field("Unit Price", "Numeric")};
    const struct {
        const char *formula;
        std::optional<QString> category;
    } cases[] = {
        {"Booked + 30", QString("Datetime")},
        {"Amount > 100", QString("Logical")},
        {"\"Unit Price\" * 2", QString("Numeric")},
        {"\"Amount\"", QString("Numeric")}, // a double-quoted name is the field, not a text
        {"'x' || Amount", QString("Character")},
        {"no_such_function(Amount)", std::nullopt},
        {"1; SELECT 2", std::nullopt},
    };
    // The last two rows expect no category: an unknown function cannot be bound, and "1; SELECT 2"
    // is not a single expression. A date plus days is reported as Datetime even though the input
    // field is a Date.
    for (const auto &c : cases)
        EXPECT_EQ(duckDbExpressionCategory(c.formula, input), c.category) << c.formula;
}

TEST(TaskFieldRules, ExpressionCategoryInferenceIsInjectable) {
    // "anything" names no input field and is not an obvious case, so the Logical type can only
    // come from the installed function.
    setExpressionCategoryInference([](const QString &, const FieldList &) { return QStringLiteral("Logical"); });
    const FieldList out = *run(TaskType::defineField, {fieldsNamed({"A"})}, withInputData("X|anything"));
    // The hook outlives this test; an empty function clears it so that later tests do not get
    // Logical for their formulas.
    setExpressionCategoryInference({});
    EXPECT_EQ(out.last().type(), "Logical");
    // A quoted name is matched to a field without regard to case, so "Price" finds "price" and
    // takes its type.
    EXPECT_EQ(*obviousExpressionCategory("\"Price\"", {field("price", "Numeric")}), "Numeric");
    // With no fields to look a and b up in, the shortcut gives no answer and leaves the decision
    // to the fuller inference.
    EXPECT_FALSE(obviousExpressionCategory("a + b", {}));
}

} // namespace kto
