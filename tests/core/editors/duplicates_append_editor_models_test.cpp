// The Duplicates and Append editors' models over their stored texts.

#include "editors/append_editor_model.h"
#include "editors/duplicates_editor_model.h"
#include "model/task/raruzaziz_task.h"

#include <gtest/gtest.h>

using namespace kto;

namespace {

// One numeric and one date field, because the fuzzy methods on offer depend on the kind, and two
// text fields, so that one stays free when the other is in a rule.
const FieldList kFields{AclField("VendorName", "Character", 1, 30), AclField("Amount", "Numeric", 31, 8, 2),
                        AclField("InvoiceDate", "Date", 39, 10), AclField("Notes", "Character", 49, 40)};

// The text holds the rule fields, the reference fields, the mark DR and the rules as JSON. The
// tests compare it character by character, so key order and number forms such as 1.0 are part of
// what must survive a save.
const QString kRuleForm =
    R"(VendorName,Amount|InvoiceDate|DR|{"rules":[{"field":"VendorName","compareType":"fuzzy","fuzzy":{"method":"jaro_winkler","minMatchPercent":90,"withinAbs":1.0,"withinPercent":1.0,"withinDays":1,"ignoreCase":true,"trimSpaces":true,"ignoreRepeatedSpaces":true,"ignorePunctuation":true,"ignoreCompanySuffixes":false}},{"field":"Amount","compareType":"exact"}],"includeFieldMatchScores":true})";

TEST(DuplicatesEditorModelTest, TheRuleFormReadsAndSavesBackUnchanged) {
    const DuplicatesEditorModel model("Dups", kRuleForm, kFields);
    ASSERT_EQ(model.rules().size(), 2);
    EXPECT_EQ(model.rules().at(0).compareType(), "fuzzy");
    EXPECT_EQ(model.references(), QStringList{"InvoiceDate"});
    EXPECT_TRUE(model.includeScores());
    EXPECT_EQ(model.save().result->configuration, kRuleForm);
    EXPECT_EQ(model.captureForViewTables().value("fieldConfig").toString(), kRuleForm);
    // Four input fields less two in rules and one reference leave just Notes to choose from.
    EXPECT_EQ(model.availableFields().size(), 1);
    EXPECT_EQ(model.notice(), "");
}

TEST(DuplicatesEditorModelTest, ATwoListTextOpensAsExactRulesAndIsSavedInTheRuleForm) {
    // Without the DR part, each name in the first list opens as an exact rule and the second list
    // becomes the references. Exact rules are written without a fuzzy block, and the scores flag
    // comes out false.
    DuplicatesEditorModel model("Dups", "VendorName,Amount|Notes", kFields);
    EXPECT_EQ(
        model.save().result->configuration,
        R"(VendorName,Amount|Notes|DR|{"rules":[{"field":"VendorName","compareType":"exact"},{"field":"Amount","compareType":"exact"}],"includeFieldMatchScores":false})");
    // No rules still stores the rule form, with its notice shown.
    DuplicatesEditorModel empty("Dups", "", kFields);
    EXPECT_EQ(empty.notice(), "No Duplicate Rules selected. Add at least one field to detect duplicates.");
    EXPECT_EQ(empty.save().result->configuration, R"(||DR|{"rules":[],"includeFieldMatchScores":false})");
    // One rule that is set to no_match replaces the first notice with another: the list is no
    // longer empty, yet nothing in it can form a group.
    empty.addRule("Notes");
    empty.setCompareType(0, "no_match");
    EXPECT_EQ(empty.notice(),
              "Add at least one Exact Match or Fuzzy Match rule. No Match alone cannot form duplicate groups.");
}

TEST(DuplicatesEditorModelTest, RulesAndReferenceFieldsExcludeEachOther) {
    DuplicatesEditorModel model("Dups", "", kFields);
    model.addReference("Amount");
    // Adding a field to one side takes it from the other, so it is never both compared and merely
    // shown. The next two steps prove the reverse direction.
    model.addRule("Amount");
    EXPECT_TRUE(model.references().isEmpty());
    model.addReference("Amount");
    EXPECT_TRUE(model.rules().isEmpty());
    model.selectAllReferences();
    // Amount was already a reference and keeps its place at the front; the other fields follow in
    // input order.
    EXPECT_EQ(model.references(), (QStringList{"Amount", "VendorName", "InvoiceDate", "Notes"}));
    EXPECT_TRUE(model.availableFields().isEmpty());
    // The target is a gap, so 4 means behind the last of the four entries. That puts Amount at
    // index 3, which is the entry removed below.
    model.moveReference(0, 4);
    EXPECT_EQ(model.references().last(), "Amount");
    model.removeReference(3);
    EXPECT_EQ(model.availableFields().size(), 1);
    model.clearReferences();
    EXPECT_EQ(model.availableFields().size(), 4);
}

TEST(DuplicatesEditorModelTest, FuzzyOptionsFollowTheFieldKind) {
    DuplicatesEditorModel model("Dups", "", kFields);
    model.addRule("VendorName");
    model.addRule("Amount");
    model.addRule("InvoiceDate");
    for (int i = 0; i < 3; ++i)
        model.setCompareType(i, "fuzzy");
    EXPECT_EQ(model.methodChoices(0), (QStringList{"jaro_winkler", "levenshtein", "hamming"}));
    // mid(3) skips the first three choices and leaves those that belong to the field's kind.
    EXPECT_EQ(model.methodChoices(1).mid(3), (QStringList{"numeric_abs", "numeric_pct"}));
    EXPECT_EQ(model.methodChoices(2).mid(3), QStringList{"date_within_days"});
    // A numeric method on a text field shows as the default but stays stored until one is chosen.
    DuplicatesEditorModel stored(
        "Dups",
        R"(VendorName||DR|{"rules":[{"field":"VendorName","compareType":"fuzzy","fuzzy":{"method":"numeric_pct"}}]})",
        kFields);
    EXPECT_EQ(stored.shownMethod(0), "jaro_winkler");
    // Changing another option must not write the shown default over the stored method.
    stored.setFlag(0, DuplicatesEditorModel::FuzzyFlag::ignoreCompanySuffixes, true);
    EXPECT_EQ(stored.rules().at(0).fuzzyOrDefault().method(), "numeric_pct");
    stored.setMethod(0, "levenshtein");
    EXPECT_EQ(stored.rules().at(0).fuzzyOrDefault().method(), "levenshtein");
    // Away from fuzzy and back: the defaults.
    model.setMethod(0, "hamming");
    model.setCompareType(0, "exact");
    // Leaving fuzzy discards its options, which is why the hamming chosen above does not return.
    EXPECT_FALSE(model.rules().at(0).fuzzy().has_value());
    model.setCompareType(0, "fuzzy");
    EXPECT_EQ(model.rules().at(0).fuzzyOrDefault(), DuplicateFuzzyOptions::defaults());
}

TEST(DuplicatesEditorModelTest, FuzzyValuesAreBoundedWhileTypingAndDefaultedWhenLeft) {
    using V = DuplicatesEditorModel::FuzzyValue;
    DuplicatesEditorModel model("Dups", "", kFields);
    model.addRule("Amount");
    model.setCompareType(0, "fuzzy");
    // The rows share one rule and run in order, so an empty text while typing shows the value of
    // the row before: after 150 is capped to 100, "" still shows 100, and leaving the box turns it
    // into the default 90. The minimum match stays within 1 to 100, and -3 becomes 0.
    struct Case {
        V which;
        const char *typed;
        const char *shownWhileTyping;
        const char *shownWhenLeft;
    } cases[] = {
        {V::minMatch, "0", "1", "1"},         {V::minMatch, "150", "100", "100"}, {V::minMatch, "", "100", "90"},
        {V::withinAbs, "2.50", "2.5", "2.5"}, {V::withinAbs, "", "2.5", "1"},     {V::withinAbs, "-3", "0", "0"},
        {V::withinPercent, "x", "1", "1"},    {V::withinDays, "7", "7", "7"},     {V::withinDays, "", "7", "1"},
    };
    for (const Case &c : cases) {
        model.typeValue(0, c.which, c.typed);
        EXPECT_EQ(model.valueText(0, c.which), c.shownWhileTyping) << c.typed;
        EXPECT_EQ(model.finishValue(0, c.which, c.typed), c.shownWhenLeft) << c.typed;
    }
    EXPECT_EQ(DuplicatesEditorModel::formatNumber(25.0), "25");
    EXPECT_EQ(DuplicatesEditorModel::formatNumber(2.75), "2.75");
}

TEST(DuplicatesEditorModelTest, ANameTheStoredTextCannotCarryIsRefused) {
    FieldList fields = kFields;
    // The stored form joins field names with commas, so this name would be read back as two
    // fields, a and b. Save has to refuse it and say why.
    fields.append(AclField("a,b", "Character", 90, 4));
    DuplicatesEditorModel model("Dups", "", fields);
    model.addRule("a,b");
    EXPECT_FALSE(model.save().accepted());
    EXPECT_FALSE(model.save().refusal.isEmpty());
}

TEST(DuplicatesTwoListModelTest, TheAclFormKeepsItemsAsTheyStandAndDropsTheRules) {
    // Opened from the rule form, this model keeps the two lists alone, so saving drops DR, the
    // compare types and the fuzzy options.
    const DuplicatesTwoListModel rules("Dups", kRuleForm, kFields);
    EXPECT_EQ(rules.duplicateFields(), (QStringList{"VendorName", "Amount"}));
    EXPECT_EQ(rules.save().result->configuration, "VendorName,Amount|InvoiceDate");
    // The empty item between the commas is kept in place, both in the list and in the saved text.
    const DuplicatesTwoListModel gap("Dups", "A,,B|", kFields);
    EXPECT_EQ(gap.duplicateFields(), (QStringList{"A", "", "B"}));
    EXPECT_EQ(gap.save().result->configuration, "A,,B|");
    DuplicatesTwoListModel model("Dups", "", kFields);
    model.addOtherField("Amount");
    model.addDuplicateField("Amount");
    EXPECT_TRUE(model.otherFields().isEmpty());
    // Every step here moves fields across. Adding Amount to the others takes it out of the
    // duplicates, and adding Notes to the duplicates takes it out of the others. Once the others
    // are cleared, Notes is what remains.
    model.selectAllOthers();
    model.addOtherField("Amount");
    model.addDuplicateField("Notes");
    model.clearOthers();
    EXPECT_TRUE(model.otherFields().isEmpty());
    EXPECT_EQ(model.save().result->configuration, "Notes|");
}

// Feb has no output table name, so its row has to be labelled with the task name instead.
QList<RaruzazizTask> appendTasks() {
    QList<RaruzazizTask> tasks;
    tasks.append(RaruzazizTask({.id = "a", .type = "Open Table", .name = "Jan", .outputTableName = "Jan2024"}));
    tasks.append(RaruzazizTask({.id = "b", .type = "Extract Data", .name = "Feb"}));
    tasks.append(RaruzazizTask({.id = "c", .type = "Open Table", .name = "Mar", .outputTableName = "Mar2024"}));
    return tasks;
}

// The connections decide which tasks are in the list, and the stored text decides their order.
// Connected ids that the text does not mention go to the end.
TEST(AppendEditorModelTest, TheStoredOrderIsReconciledWithTheConnections) {
    const QList<RaruzazizTask> tasks = appendTasks();
    struct Case {
        const char *stored;
        QStringList connections;
        const char *saved;
    } cases[] = {
        {"", {"a", "b"}, "a,b|"},
        {"b,a|SOURCETABLE", {"a", "b"}, "b,a|SOURCETABLE"},
        {"c,gone,a|", {"a", "b", "c"}, "c,a,b|"}, // a dropped id goes, a new connection comes last
        {"b,b,a|", {"a", "b"}, "b,a|"},           // read as the run reads it: once
        {"|SOURCETABLE", {}, "|SOURCETABLE"},
    };
    for (const Case &c : cases) {
        const AppendEditorModel model("Append1", c.stored, c.connections, tasks);
        EXPECT_EQ(model.save().result->configuration, c.saved) << c.stored;
    }
    // zz is connected but matches no task; it keeps its row under a general label.
    const AppendEditorModel labels("Append1", "", {"a", "b", "zz"}, tasks);
    QStringList shown;
    for (const AppendEditorModel::Row &row : labels.rows())
        shown << row.label;
    EXPECT_EQ(shown, (QStringList{"Jan2024", "Feb", "Unknown Task"}));
}

TEST(AppendEditorModelTest, ReorderingAndTheFlag) {
    AppendEditorModel model(" Append1 ", "", {"a", "b", "c"}, appendTasks());
    // The target is a gap counted before the move, so 3 puts a behind c, giving b,c,a.
    model.reorder(0, 3);
    model.setIncludeSourceTable(true);
    const TaskEditResult saved = *model.save().result;
    EXPECT_EQ(saved.configuration, "b,c,a|SOURCETABLE");
    EXPECT_EQ(saved.title, "Append1");
    model.reorder(2, 0);
    // currentValues shows the edited state without a save, and the flag set earlier is still in it
    // after the reorder.
    EXPECT_EQ(model.currentValues().configuration, "a,b,c|SOURCETABLE");
}

} // namespace
