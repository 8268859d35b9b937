// The Join Table editor without widgets: reading the stored text, the condition section's rules, switching
// the sides and what Save writes or refuses.

#include "editors/join_condition_section_model.h"
#include "editors/join_table_editor_model.h"

#include <gtest/gtest.h>

using namespace kto;

namespace {

FieldList fields(std::initializer_list<const char *> names) {
    FieldList list;
    int position = 1;
    for (const char *name : names)
        list.append(AclField(name, "Character", position++, 20));
    return list;
}

RaruzazizTask openTable(const QString &id, const QString &name, const QString &table, const FieldList &output) {
    RaruzazizTask task({.id = id, .type = "Open Table", .name = name, .inputData = table});
    task.setOutputFields(output);
    return task;
}

class JoinTableEditorModelTest : public ::testing::Test {
protected:
    QList<RaruzazizTask> tasks = {openTable("t1", "Invoices", "INV", fields({"VendorId", "Amount", "Limit"})),
                                  openTable("t2", "Vendors", "VEND", fields({"Code", "Name", "Cap"}))};

    JoinTableEditorModel open(const QString &text, bool quindle = true, const QStringList &connections = {"t1", "t2"}) {
        return JoinTableEditorModel("Join1", text, connections, tasks, quindle);
    }
};

TEST_F(JoinTableEditorModelTest, StoredTextsOpenAndSaveBackAsTheCurrentForm) {
    struct Case {
        const char *stored;
        bool quindle;
        const char *saved;
    };
    const Case cases[] = {
        // The current form with a conditions block is written back unchanged.
        {R"J(VendorId|Code|LEFT|t1|t2|VendorId,Amount|Name|JC1|{"mode":"basic","conditions":[{"left":"VendorId","op":"=","right":"Code"}]})J",
         true,
         R"J(VendorId|Code|LEFT|t1|t2|VendorId,Amount|Name|JC1|{"mode":"basic","conditions":[{"left":"VendorId","op":"=","right":"Code"}]})J"},
        // Key lists without a block open as "=" rows and gain the block in the Korvel mode.
        {"VendorId|Code|INNER|t1|t2||", true,
         R"J(VendorId|Code|INNER|t1|t2|||JC1|{"mode":"basic","conditions":[{"left":"VendorId","op":"=","right":"Code"}]})J"},
        // A block saved again in the ACL mode is dropped: the seven parts alone.
        {R"J(VendorId|Code|INNER|t1|t2|Amount||JC1|{"mode":"basic","conditions":[{"left":"VendorId","op":"=","right":"Code"}]})J",
         false, "VendorId|Code|INNER|t1|t2|Amount|"},
        // The legacy three-part form: keys and type, the inputs in connection order.
        {"VendorId|Code|left", true,
         R"J(VendorId|Code|LEFT|t1|t2|||JC1|{"mode":"basic","conditions":[{"left":"VendorId","op":"=","right":"Code"}]})J"},
        // The legacy form with one key list for both sides.
        {"VendorId|inner|t1|t2", false, "VendorId|VendorId|INNER|t1|t2||"},
        // A stored FULL stays FULL until a card is clicked.
        {"VendorId|Code|FULL|t1|t2||", false, "VendorId|Code|FULL|t1|t2||"},
        // Advanced formulas with a fuzzy condition and its options.
        {R"J(|||t1|t2|||JC1|{"mode":"advanced","conditions":[{"left":"VendorId","op":"=","right":"Code"},{"left":"upper(Name)","op":"Fuzzy","right":"Name","fuzzy":{"method":"levenshtein","strength":"custom","threshold":0.8,"ignoreCase":true,"trimSpaces":false,"includeMatchScore":true}}]})J",
         true,
         R"J(VendorId|Code|INNER|t1|t2|||JC1|{"mode":"advanced","conditions":[{"left":"VendorId","op":"=","right":"Code"},{"left":"upper(Name)","op":"Fuzzy","right":"Name","fuzzy":{"method":"levenshtein","strength":"custom","threshold":0.8,"ignoreCase":true,"trimSpaces":false,"includeMatchScore":true}}]})J"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stored);
        const JoinTableEditorModel model = open(c.stored, c.quindle);
        const TaskEditorSaveOutcome saved = model.save();
        ASSERT_TRUE(saved.accepted()) << saved.refusal.toStdString();
        EXPECT_EQ(saved.result->configuration.toStdString(), c.saved);
        EXPECT_EQ(saved.result->title, "Join1");
    }
}

TEST_F(JoinTableEditorModelTest, StoredTaskIdsDecideWhichInputIsPrimary) {
    const JoinTableEditorModel reversed = open("Code|VendorId|INNER|t2|t1||", false);
    EXPECT_EQ(reversed.inputs().at(0).id, "t2");
    EXPECT_EQ(reversed.tableTitle(0), "Primary Table: Vendors (VEND)");
    // Ids that no longer match an input: connection order.
    const JoinTableEditorModel stale = open("Code|VendorId|INNER|t9|t1|x|y", false);
    EXPECT_EQ(stale.inputs().at(0).id, "t1");
    EXPECT_FALSE(stale.isFieldSelected(0, "x"));
}

TEST_F(JoinTableEditorModelTest, SwitchingSidesSwapsEveryConditionAndMirrorsOrderingOperators) {
    JoinTableEditorModel model = open(
        R"J(VendorId|Code|LEFT|t1|t2|Amount|Name|JC1|{"mode":"advanced","conditions":[{"left":"VendorId","op":"=","right":"Code"},{"left":"Amount","op":"<","right":"Cap"},{"left":"Limit","op":">=","right":"Cap"},{"left":"Name","op":"<>","right":"Name"}]})J");
    model.switchSides();
    EXPECT_EQ(model.inputs().at(0).id, "t2");
    EXPECT_EQ(model.joinType(), "LEFT");
    EXPECT_TRUE(model.isFieldSelected(0, "Name"));
    EXPECT_TRUE(model.isFieldSelected(1, "Amount"));
    const QList<JoinCondition> conditions = model.conditionSection().currentConditions();
    ASSERT_EQ(conditions.size(), 4);
    EXPECT_EQ(conditions[0], JoinCondition("Code", "=", "VendorId"));
    EXPECT_EQ(conditions[1], JoinCondition("Cap", ">", "Amount"));
    EXPECT_EQ(conditions[2], JoinCondition("Cap", "<=", "Limit"));
    EXPECT_EQ(conditions[3], JoinCondition("Name", "<>", "Name"));
    EXPECT_EQ(
        model.configurationText().toStdString(),
        R"J(Code|VendorId|LEFT|t2|t1|Name|Amount|JC1|{"mode":"advanced","conditions":[{"left":"Code","op":"=","right":"VendorId"},{"left":"Cap","op":">","right":"Amount"},{"left":"Cap","op":"<=","right":"Limit"},{"left":"Name","op":"<>","right":"Name"}]})J");
    // Twice brings everything back.
    model.switchSides();
    EXPECT_EQ(
        model.configurationText().toStdString(),
        R"J(VendorId|Code|LEFT|t1|t2|Amount|Name|JC1|{"mode":"advanced","conditions":[{"left":"VendorId","op":"=","right":"Code"},{"left":"Amount","op":"<","right":"Cap"},{"left":"Limit","op":">=","right":"Cap"},{"left":"Name","op":"<>","right":"Name"}]})J");
}

TEST_F(JoinTableEditorModelTest, SwitchingSidesInTheAclModeSwapsTheKeyLists) {
    JoinTableEditorModel model = open("VendorId|Code|INNER|t1|t2||", false);
    model.switchSides();
    EXPECT_EQ(model.keys(0), QStringList{"Code"});
    EXPECT_EQ(model.configurationText(), "Code|VendorId|INNER|t2|t1||");
}

TEST_F(JoinTableEditorModelTest, SaveRefusesWhatTheJoinCannotRun) {
    struct Case {
        const char *stored;
        bool quindle;
        QStringList connections;
        const char *refusal;
    };
    const Case cases[] = {
        {"", true, {"t1", "t2"}, "Add at least one join condition with both sides filled"},
        {R"J(|||t1|t2|||JC1|{"mode":"advanced","conditions":[{"left":"Name","op":"Fuzzy","right":"Name"}]})J",
         true,
         {"t1", "t2"},
         "Fuzzy join requires at least one exact match (=) condition. Add an equality key, then add Fuzzy conditions."},
        {"", false, {"t1", "t2"}, "Select at least one primary and one secondary key field"},
        {"VendorId,Amount|Code|INNER|t1|t2||",
         false,
         {"t1", "t2"},
         "Select the same number of join keys on both tables (2 primary, 1 secondary)."},
        {"", true, {"t1"}, "Close this editor, then drag and drop a second table onto this Join task."},
        {"",
         true,
         {},
         "Close this editor, then connect two tables to this Join task (for example by dragging tables onto it)."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stored);
        const TaskEditorSaveOutcome saved = open(c.stored, c.quindle, c.connections).save();
        EXPECT_FALSE(saved.accepted());
        EXPECT_EQ(saved.refusal.toStdString(), c.refusal);
    }
}

TEST_F(JoinTableEditorModelTest, AclKeysKeepClickOrderAndTheMismatchLineCountsThem) {
    JoinTableEditorModel model = open("", false);
    model.toggleKey(0, "Limit");
    model.toggleKey(0, "VendorId");
    model.toggleKey(1, "Code");
    EXPECT_EQ(model.keyCountMismatchLine(),
              "Primary and Secondary must have the same number of join keys selected (2 on primary, 1 on secondary).");
    model.toggleKey(1, "Cap");
    EXPECT_TRUE(model.keyCountMismatchLine().isEmpty());
    EXPECT_EQ(model.configurationText(), "Limit,VendorId|Code,Cap|INNER|t1|t2||");
}

TEST_F(JoinTableEditorModelTest, SelectedFieldsAreWrittenInFieldOrderAndKeyListsFollowTheConditions) {
    JoinTableEditorModel model = open("Old|Keys|INNER|t1|t2||");
    JoinConditionSectionModel &section = model.conditionSection();
    section.setLeft(0, "VendorId");
    section.setRight(0, "Code");
    model.toggleField(0, "Limit");
    model.toggleField(0, "VendorId");
    model.selectAllFields(1);
    model.toggleField(1, "Name");
    model.chooseJoinType("OUTER");
    EXPECT_EQ(
        model.configurationText().toStdString(),
        R"J(VendorId|Code|OUTER|t1|t2|VendorId,Limit|Code,Cap|JC1|{"mode":"basic","conditions":[{"left":"VendorId","op":"=","right":"Code"}]})J");
    model.clearAllFields(1);
    EXPECT_TRUE(model.configurationText().startsWith("VendorId|Code|OUTER|t1|t2|VendorId,Limit||JC1|"));
}

// The table view's ad hoc join: two project tables instead of two connected tasks.
class JoinTableManualModelTest : public ::testing::Test {
protected:
    JoinTableEditorModel model{"  joined_result ", "||INNER|vt_join_left|vt_join_right||",
                               JoinTableManualPick{{"orders", "regions", "returns"}, "orders", "regions"}, true};
    FieldList orders = fields({"id", "region", "amount"});
    FieldList regions = fields({"code", "manager"});

    void load() { ASSERT_TRUE(model.finishManualReload(model.beginManualReload(), orders, regions)); }
};

TEST_F(JoinTableManualModelTest, LoadedTablesStartWithEveryFieldSelectedAndRunTrimsTheOutputName) {
    EXPECT_TRUE(model.manualLoading()) << "the fields are loaded once the editor shows";
    EXPECT_TRUE(model.missingInputsNotice().isEmpty());
    EXPECT_TRUE(model.offersSave());
    load();
    EXPECT_FALSE(model.manualLoading());
    EXPECT_EQ(model.tableTitle(0), "Left Table: orders");
    model.conditionSection().setLeft(0, "region");
    model.conditionSection().setRight(0, "code");
    const std::optional<JoinManualRun> run = model.manualRun();
    ASSERT_TRUE(run);
    EXPECT_EQ(run->outputTable, "joined_result");
    EXPECT_EQ(run->leftTable, "orders");
    EXPECT_EQ(run->rightTable, "regions");
    EXPECT_EQ(
        run->configuration.toStdString(),
        R"J(region|code|INNER|vt_join_left|vt_join_right|id,region,amount|code,manager|JC1|{"mode":"basic","conditions":[{"left":"region","op":"=","right":"code"}]})J");
}

TEST_F(JoinTableManualModelTest, RunRefusesEqualTablesThenTheJoinChecksThenABlankName) {
    load();
    model.chooseManualTable(1, "orders");
    EXPECT_EQ(model.manualRunProblem(), "Choose two different tables");
    model.chooseManualTable(1, "regions");
    EXPECT_EQ(model.manualRunProblem(), "Add at least one join condition with both sides filled");
    model.conditionSection().setLeft(0, "region");
    model.conditionSection().setRight(0, "code");
    model.setOutputTableName("   ");
    EXPECT_EQ(model.manualRunProblem(), "Enter an output table name");
    EXPECT_FALSE(model.manualRun());
}

TEST_F(JoinTableManualModelTest, SwitchingSwapsTheTablesAndAReloadSelectsEveryFieldAgain) {
    load();
    model.conditionSection().setLeft(0, "region");
    model.conditionSection().setRight(0, "code");
    model.clearAllFields(0);
    model.switchSides();
    EXPECT_EQ(model.manualTable(0), "regions");
    EXPECT_EQ(model.manualTable(1), "orders");
    ASSERT_TRUE(model.finishManualReload(model.beginManualReload(), regions, orders));
    EXPECT_EQ(model.inputs().at(0).id, "vt_join_left") << "the left side keeps its id whatever table it holds";
    EXPECT_TRUE(model.isFieldSelected(1, "id"));
    EXPECT_EQ(model.conditionSection().currentConditions().first(), JoinCondition("code", "=", "region"));
    EXPECT_EQ(model.manualRun()->leftTable, "regions");
}

TEST_F(JoinTableManualModelTest, AFailedLoadEmptiesTheSidesAndAnOvertakenLoadChangesNothing) {
    load();
    const quint64 first = model.beginManualReload();
    const quint64 second = model.beginManualReload();
    EXPECT_FALSE(model.failManualReload(first, "Catalog Error: Table with name gone does not exist!"));
    EXPECT_EQ(model.inputs().size(), 2) << "the sides of the previous load stay while the next one runs";
    EXPECT_TRUE(model.failManualReload(second, "Catalog Error: Table with name gone does not exist!"));
    EXPECT_FALSE(model.manualLoading());
    EXPECT_EQ(model.manualLoadError(), "Catalog Error: Table with name gone does not exist!");
    EXPECT_TRUE(model.inputs().isEmpty());
    // The starting text holds no condition, so Run asks for one.
    EXPECT_EQ(model.manualRunProblem(), "Add at least one join condition with both sides filled");
}

TEST(JoinConditionSectionModelTest, RowsAddRemoveAndReportOnlyCompleteConditions) {
    JoinConditionSectionModel section(JoinConditionMode::basic, {});
    ASSERT_EQ(section.rows().size(), 1);
    EXPECT_TRUE(section.currentConditions().isEmpty());
    section.setLeft(0, " a ");
    EXPECT_TRUE(section.currentConditions().isEmpty());
    section.setRight(0, "b");
    EXPECT_EQ(section.currentConditions(), QList<JoinCondition>{JoinCondition("a", "=", "b")});
    section.switchToAdvanced();
    section.setOperator(0, "<");
    section.removeRow(0); // the only row is cleared, not removed
    ASSERT_EQ(section.rows().size(), 1);
    EXPECT_EQ(section.rows()[0].op, "=");
    EXPECT_TRUE(section.currentConditions().isEmpty());
}

TEST(JoinConditionSectionModelTest, SwitchingToBasicCountsAndDropsWhatBasicCannotKeep) {
    JoinConditionSectionModel section(JoinConditionMode::advanced,
                                      {JoinCondition("a", "=", "b"), JoinCondition("x", "Fuzzy", "y"),
                                       JoinCondition("Order Date", "=", "Order_Date")});
    section.addRow();
    section.setLeft(3, "c"); // incomplete: not counted, dropped all the same
    EXPECT_EQ(section.conditionsBasicCannotKeep(), 2);
    EXPECT_TRUE(
        section.switchToBasicQuestion().startsWith("Advanced Mode has 2 conditions that Basic Mode cannot keep"));
    section.switchToBasic();
    EXPECT_EQ(section.mode(), JoinConditionMode::basic);
    EXPECT_EQ(section.currentConditions(), QList<JoinCondition>{JoinCondition("a", "=", "b")});
    EXPECT_EQ(section.rows().size(), 1);

    JoinConditionSectionModel one(JoinConditionMode::advanced, {JoinCondition("x", "Fuzzy", "y")});
    EXPECT_TRUE(one.switchToBasicQuestion().startsWith("Advanced Mode has 1 condition that"));
    EXPECT_TRUE(one.showsFuzzyWithoutEqualityError());
    one.addRow();
    one.setLeft(1, "k");
    one.setRight(1, "k");
    EXPECT_FALSE(one.showsFuzzyWithoutEqualityError());
}

TEST(JoinConditionSectionModelTest, FuzzyOptionsFollowStrengthAndTypedThreshold) {
    JoinConditionSectionModel section(JoinConditionMode::advanced, {JoinCondition("a", "=", "b")});
    section.setOperator(0, "fuzzy");
    ASSERT_TRUE(section.rows()[0].fuzzy);
    EXPECT_EQ(*section.rows()[0].fuzzy, FuzzyMatchConfig::defaults());
    section.setFuzzyStrength(0, "custom");
    EXPECT_EQ(section.rows()[0].thresholdText, "0.90");
    struct Typed {
        const char *text;
        double threshold;
    };
    for (const Typed &typed :
         {Typed{"0.8", 0.8}, Typed{"", 0.8}, Typed{".", 0.8}, Typed{"7", 1.0}, Typed{"0..5", 1.0}}) {
        section.setThresholdText(0, typed.text);
        EXPECT_DOUBLE_EQ(section.rows()[0].fuzzy->threshold(), typed.threshold) << typed.text;
        EXPECT_EQ(section.rows()[0].thresholdText, typed.text);
    }
    section.setFuzzyStrength(0, "strict");
    EXPECT_EQ(section.rows()[0].thresholdText, "0.95");
    section.setIncludeMatchScore(0, true);
    EXPECT_EQ(fuzzyMatchScoreFieldNames(section.currentConditions()), QStringList{"MatchScore"});
}

TEST(JoinConditionSectionModelTest, LegacyMethodsStayOnOfferOnlyWhileChosen) {
    EXPECT_EQ(FuzzyMatchPresentation::dropdownMethods("jaccard"),
              (QStringList{"jaro_winkler", "levenshtein", "hamming", "jaccard"}));
    EXPECT_EQ(FuzzyMatchPresentation::dropdownMethods("levenshtein").size(), 3);
    EXPECT_EQ(FuzzyMatchPresentation::methodLabel("jaccard"), "Shared characters — Jaccard (legacy)");
    EXPECT_EQ(FuzzyMatchPresentation::methodLabel("osa"), "Typing + swaps — Damerau–Levenshtein (legacy)");
    EXPECT_EQ(FuzzyMatchPresentation::strengthLabel("RECOMMENDED"), "Recommended (90%)");
}

} // namespace
