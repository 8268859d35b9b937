// The Count, Extract Data and Comments editors' models: stored filters read and written back.

#include "editors/comments_editor_model.h"
#include "editors/count_editor_model.h"
#include "editors/extract_data_editor_model.h"

#include <gtest/gtest.h>

using namespace kto;

namespace {

TEST(CountEditorModelTest, TheFirstNTokenIsKeptAndWrittenFirst) {
    struct Case {
        const char *stored;
        const char *expression; // as the editor shows it
        const char *saved;      // saved unchanged
    } cases[] = {
        {"AMOUNT > 1000", "AMOUNT > 1000", "AMOUNT > 1000"},
        {"FIRSTX:10", "", "FIRSTX:10"},
        {"FIRSTX:500 AMOUNT > 1000", "AMOUNT > 1000", "FIRSTX:500 AMOUNT > 1000"},
        {"AMOUNT > 1000 FIRSTX:500", "AMOUNT > 1000", "FIRSTX:500 AMOUNT > 1000"},
        {"FIRSTX:7 A = 1 FIRSTX:7", "A = 1", "FIRSTX:7 A = 1"},
        // A placeholder count is no token: it stays in the expression untouched.
        {"FIRSTX:{{vN}} A = 1", "FIRSTX:{{vN}} A = 1", "FIRSTX:{{vN}} A = 1"},
        {"  ", "", ""},
    };
    for (const Case &c : cases) {
        const CountEditorModel model("Count1", c.stored);
        EXPECT_EQ(model.expression(), c.expression) << c.stored;
        const TaskEditorSaveOutcome outcome = model.save();
        ASSERT_TRUE(outcome.accepted());
        EXPECT_EQ(outcome.result->filter.value_or("?"), c.saved) << c.stored;
        EXPECT_EQ(outcome.result->title, "Count1");
        EXPECT_EQ(model.captureForViewTables().value("filter").toString(), c.saved);
    }
}

TEST(CountEditorModelTest, ClearingTheExpressionKeepsTheToken) {
    CountEditorModel model("Count1", "FIRSTX:25 A > 2");
    model.setExpression("   ");
    EXPECT_EQ(model.filterText(), "FIRSTX:25");
    model.setExpression(" B < 3 ");
    EXPECT_EQ(model.filterText(), "FIRSTX:25 B < 3");
}

ExtractDataEditorModel extract(const QString &filter, const QString &selection = {}, const QString &output = {},
                               bool quindle = true) {
    return ExtractDataEditorModel(
        {.taskName = "Task3",
         .storedFilter = filter,
         .storedSelection = selection,
         .storedOutputTable = output,
         .inputFields = {AclField("AMOUNT", "Numeric", 1, 8, 2), AclField("NAME", "Character", 9, 20),
                         AclField("DATE", "Date", 29, 10)},
         .quindleMode = quindle});
}

TEST(ExtractDataEditorModelTest, StoredFiltersOpenAndSaveBack) {
    struct Case {
        const char *filter;
        const char *output;
        const char *expression;
        bool allRecords;
        const char *count;
        bool append, tempView, autoNumber;
        const char *saved;
    } cases[] = {
        {"AMOUNT > 1000 FIRSTX:50 EXTRACT_APPEND", "Big", "AMOUNT > 1000", false, "50", true, false, false,
         "AMOUNT > 1000 FIRSTX:50 EXTRACT_APPEND"},
        {"FIRSTX:25", "", "", false, "25", false, false, true, "FIRSTX:25"},
        // Append to the task's own name is no append: auto-numbering, and the mark goes.
        {"A = 1 EXTRACT_APPEND", "Task3", "A = 1", true, "100", false, false, true, "A = 1"},
        {"EXTRACT_TEMP_VIEW A = 1", "", "A = 1", true, "100", false, true, true, "A = 1 EXTRACT_TEMP_VIEW"},
        // Both marks: the view wins.
        {"A = 1 EXTRACT_APPEND EXTRACT_TEMP_VIEW", "Big", "A = 1", true, "100", false, true, false,
         "A = 1 EXTRACT_TEMP_VIEW"},
    };
    for (const Case &c : cases) {
        const ExtractDataEditorModel model = extract(c.filter, {}, c.output);
        EXPECT_EQ(model.expression(), c.expression) << c.filter;
        EXPECT_EQ(model.allRecords(), c.allRecords) << c.filter;
        EXPECT_EQ(model.firstCount(), c.count) << c.filter;
        EXPECT_EQ(model.append(), c.append) << c.filter;
        EXPECT_EQ(model.tempView(), c.tempView) << c.filter;
        EXPECT_EQ(model.autoNumber(), c.autoNumber) << c.filter;
        EXPECT_EQ(model.filterText(), c.saved) << c.filter;
    }
}

TEST(ExtractDataEditorModelTest, TheAclModeNeverWritesTheDestinationMarks) {
    const ExtractDataEditorModel model = extract("A = 1 EXTRACT_APPEND", {}, "Big", false);
    EXPECT_EQ(model.filterText(), "A = 1");
    EXPECT_EQ(model.resolvedOutputTableName(), "Big");
    EXPECT_EQ(extract("A = 1 EXTRACT_TEMP_VIEW", {}, {}, false).filterText(), "A = 1");
}

TEST(ExtractDataEditorModelTest, TheAclModeRefusesTableNamesAclCannotRead) {
    const struct {
        const char *name;
        bool acl;
        const char *refusal; // empty: saved
    } cases[] = {
        {"High Value", true,
         "ACL cannot take the table name \"High Value\": use letters, digits and underscores "
         "only, beginning with a letter, for example \"High_Value\"."},
        {"Big.Ones", true,
         "ACL cannot take the table name \"Big.Ones\": use letters, digits and underscores "
         "only, beginning with a letter, for example \"Big_Ones\"."},
        {"High_Value", true, ""},
        {"  Big  ", true, ""},
        {"High Value", false, ""}, // Korvel quotes its table names
    };
    for (const auto &c : cases) {
        ExtractDataEditorModel model = extract("", {}, c.name, !c.acl);
        const TaskEditorSaveOutcome outcome = model.save();
        EXPECT_EQ(outcome.refusal, c.refusal) << c.name;
        EXPECT_EQ(outcome.accepted(), outcome.refusal.isEmpty()) << c.name;
        model.setAutoNumber(true); // the task's own name is used then
        EXPECT_TRUE(model.save().accepted()) << c.name;
    }
}

TEST(ExtractDataEditorModelTest, TheTemporaryViewSwitchesAppendOffAndNeedsAName) {
    ExtractDataEditorModel model = extract("A = 1", {}, "Big");
    model.setAppend(true);
    EXPECT_EQ(model.filterText(), "A = 1 EXTRACT_APPEND");
    model.setTempView(true);
    EXPECT_FALSE(model.append());
    model.setAppend(true); // unavailable while a view is chosen
    EXPECT_FALSE(model.append());
    EXPECT_FALSE(model.autoNumber());
    EXPECT_EQ(model.filterText(), "A = 1 EXTRACT_TEMP_VIEW");
    model.setOutputTableName("  ");
    EXPECT_EQ(model.save().refusal, "Enter an output table name, or turn auto-numbering on.");
    model.setTempView(false);
    model.setAppend(true);
    EXPECT_EQ(model.save().refusal, "Enter a table name to append to.");
    model.setOutputTableName(" Target ");
    const TaskEditorSaveOutcome saved = model.save();
    ASSERT_TRUE(saved.accepted());
    EXPECT_EQ(saved.result->outputTableName, "Target");
    EXPECT_EQ(saved.result->filter, "A = 1 EXTRACT_APPEND");
}

TEST(ExtractDataEditorModelTest, TheSelectionKeepsItsOrderAndUnknownFields) {
    ExtractDataEditorModel model = extract("", "NAME,GONE");
    EXPECT_FALSE(model.allFields());
    EXPECT_EQ(model.fieldType("GONE"), "Unknown");
    EXPECT_EQ(model.availableFields().size(), 2);
    model.addField("AMOUNT");
    model.addField("AMOUNT");
    EXPECT_EQ(model.selectionText(), "NAME,GONE,AMOUNT");
    model.moveField(0, 3); // dragged down below the last row
    EXPECT_EQ(model.selection(), (QStringList{"GONE", "AMOUNT", "NAME"}));
    model.moveField(2, 0);
    EXPECT_EQ(model.selection(), (QStringList{"NAME", "GONE", "AMOUNT"}));
    model.removeField("GONE");
    EXPECT_EQ(model.captureForViewTables().value("selectedFields").toStringList(), (QStringList{"NAME", "AMOUNT"}));
    EXPECT_TRUE(model.captureForViewTables().value("useFieldSelection").toBool());
    model.deselectAll();
    EXPECT_EQ(model.save().result->configuration, "");
    model.selectAll();
    EXPECT_EQ(model.selectionText(), "AMOUNT,NAME,DATE");
    model.setAllFields(true);
    EXPECT_EQ(model.selectionText(), "");
    model.setAllFields(false);
    EXPECT_TRUE(model.selection().isEmpty());
}

TEST(ExtractDataEditorModelTest, AFirstNCountIsWrittenTrimmedAndOnlyWhenOn) {
    ExtractDataEditorModel model = extract("A = 1");
    model.setFirstCount(" 30 ");
    EXPECT_EQ(model.filterText(), "A = 1");
    model.setAllRecords(false);
    EXPECT_EQ(model.filterText(), "A = 1 FIRSTX:30");
    model.setFirstCount("");
    EXPECT_EQ(model.filterText(), "A = 1");
}

TEST(CommentsEditorModelTest, TheTextIsStoredExactlyAsTyped) {
    CommentsEditorModel model("Notes", "\n  keep {{vCount.Task2}}  \n\n");
    EXPECT_EQ(model.save().result->configuration, "\n  keep {{vCount.Task2}}  \n\n");
    model.setText("");
    EXPECT_TRUE(model.save().accepted());
    EXPECT_EQ(model.captureForViewTables(), (QVariantMap{{"commentText", ""}}));
}

} // namespace
