// The Sort Data and Set Variable editors without widgets: stored texts, directions, the engine's type
// probe and what Save refuses.

#include "editors/set_variable_editor_model.h"
#include "editors/sort_data_editor_model.h"

#include <gtest/gtest.h>

using namespace kto;

namespace {

// The Sort Data and Set Variable tests share these two fields. The case that sets a variable to
// Amount expects Decimal, so the type and decimals given here take part in that result.
const FieldList kFields = {AclField("Amount", "Numeric", 1, 10, 2), AclField("Vendor", "Character", 11, 20)};

// Builds the model from a stored text and reads it back through currentValues without an edit in
// between, so a difference between the two columns comes from parsing and writing alone.
TEST(SortDataEditorModelTest, StoredTextsReadAndWriteBack) {
    struct Case {
        const char *stored, *saved;
    };
    // An entry without a direction is written with ASC, and the blank after a comma goes. A
    // direction already present keeps its spelling, so "desc" stays lower case. The empty part in
    // "A ASC,,B DESC" stays an entry with an empty name, which is why " ASC" appears between the
    // commas. Gone is not in kFields and is still kept, so opening a task whose field has
    // disappeared loses nothing.
    for (const Case &c :
         {Case{"", ""}, Case{"Amount DESC, Vendor", "Amount DESC,Vendor ASC"}, Case{"Amount desc", "Amount desc"},
          Case{"A ASC,,B DESC", "A ASC, ASC,B DESC"}, Case{"A  DESC", "A DESC"}, Case{"Gone DESC", "Gone DESC"},
          Case{"Vendor ASC DICTIONARY", "Vendor ASC DICTIONARY"}}) {
        SCOPED_TRACE(c.stored);
        const SortDataEditorModel model("Sort1", c.stored, kFields);
        EXPECT_EQ(model.currentValues().configuration.toStdString(), c.saved);
    }
}

TEST(SortDataEditorModelTest, EditsAndTheRefusalOfNamesTheTextCannotKeep) {
    SortDataEditorModel model(" Sort1 ", "Amount desc", kFields);
    // The lower-case "desc" counts as descending although it is written back as it stands, so the
    // toggle gives ASC.
    model.toggleDirection(0);
    EXPECT_EQ(model.entries()[0].direction, "ASC");
    model.addField("Vendor");
    // Adding a field twice has no effect: the saved text below holds Vendor once. Other is
    // accepted although kFields lacks it, and its type then reads as empty.
    model.addField("Vendor");
    model.addField("Other");
    model.toggleDirection(1);
    // The target is an insertion position counted before the entry is taken out. With Amount,
    // Vendor, Other, moving 0 to 3 puts Amount last; 3 equals the size of the list and is valid.
    model.reorder(0, 3);
    EXPECT_EQ(model.fieldType("Other"), "");
    const TaskEditorSaveOutcome saved = model.save();
    ASSERT_TRUE(saved.accepted());
    EXPECT_EQ(saved.result->configuration, "Vendor DESC,Other ASC,Amount ASC");
    // The title goes out with its blanks, while the name captured for view tables is trimmed. A
    // change to one must not be carried over to the other.
    EXPECT_EQ(saved.result->title, " Sort1 ");
    EXPECT_EQ(model.captureForViewTables().value("name"), "Sort1");

    // A direction changed in the editor keeps the entry's dictionary order.
    SortDataEditorModel dictionary("Sort1", "Vendor ASC DICTIONARY", kFields);
    dictionary.toggleDirection(0);
    EXPECT_EQ(dictionary.save().result->configuration, "Vendor DESC DICTIONARY");

    // A blank separates the name from the direction in the stored text, so "First Name ASC" could
    // not be read back as one field. Adding the field works; it is save that refuses it.
    SortDataEditorModel spaced("Sort1", "", {AclField("First Name", "Character", 1, 10)});
    spaced.addField("First Name");
    EXPECT_EQ(spaced.save().refusal,
              "The name \"First Name\" cannot be saved in this configuration because it contains a blank.");
}

// No type probe is set here, so save uses the model's own. The test reads the type from the saved
// configuration rather than from the row.
TEST(SetVariableEditorModelTest, TheEngineTypesEachValueAndSaveRefusesWhatItCannotType) {
    struct Case {
        const char *name, *value, *type;
    };
    for (const Case &c : {Case{"vLimit", "42", "Integer"}, Case{"vLimit", "100.5", "Decimal"},
                          Case{"vLimit", "Amount", "Decimal"}, Case{"myText", "'abc'", "Text"}}) {
        SCOPED_TRACE(c.value);
        // An empty stored text still gives one blank row, which is why row 0 can be filled without
        // addRow.
        SetVariableEditorModel model("SetVar1", "", kFields, {}, false);
        model.setName(0, c.name);
        model.setValue(0, c.value);
        const TaskEditorSaveOutcome saved = model.save();
        ASSERT_TRUE(saved.accepted()) << saved.refusal.toStdString();
        EXPECT_EQ(parseSetVariableConfig(saved.result->configuration).at(0).dataType, QString(c.type));
    }
    // The value 'abc' was saved as Text under the name myText above. Under vText it is refused, so
    // the name takes part in the decision and not just the expression.
    SetVariableEditorModel blocked("SetVar1", "", kFields, {}, false);
    blocked.setName(0, "vText");
    blocked.setValue(0, "'abc'");
    EXPECT_EQ(blocked.save().refusal, "Could not determine type for \"vText\". Fix the expression before saving.");
    // A second statement never reaches the engine as one.
    blocked.setValue(0, "1; DROP TABLE x");
    EXPECT_FALSE(blocked.save().accepted());
}

// Save goes through the rows in order and stops at the first one it cannot accept, so a faulty
// second row is reported after the first has been probed.
TEST(SetVariableEditorModelTest, HalfFilledRowsAreRefusedBeforeAnyProbe) {
    int probes = 0;
    // A stored text of the form name|value reads as one row, here vLimit with 1000. Saving turns
    // it into the JSON list.
    SetVariableEditorModel model("SetVar1", "vLimit|1000", kFields, {}, false);
    // Replaces the engine with a counter. The capture is by reference, so probes must outlive the
    // model's last save.
    model.setTypeProbe([&](const FieldList &, const QString &, const QList<TaskScalarVariable> &) {
        ++probes;
        return std::optional<QString>("INTEGER");
    });
    ASSERT_EQ(model.rows().size(), 1);
    EXPECT_EQ(model.rows()[0].value, "1000");
    model.addRow();
    model.setValue(1, "5");
    // The new row has a value but no name. Below it gets a name and loses its value, so both
    // halves of an incomplete row have their own message.
    EXPECT_EQ(model.save().refusal, "Enter a variable name before saving.");
    model.setName(1, "vB");
    model.setValue(1, "");
    EXPECT_EQ(model.save().refusal, "Enter a value for \"vB\" before saving.");
    EXPECT_EQ(probes, 2); // each attempt probed the complete first row and stopped at the second
    model.removeRow(1);
    // INTEGER from the probe is stored as Integer: the model translates the engine's type name
    // before writing it.
    EXPECT_EQ(model.save().result->configuration, R"([{"name":"vLimit","value":"1000","dataType":"Integer"}])");

    SetVariableEditorModel empty("SetVar1", "", kFields, {}, false);
    // Removing the last row leaves a blank one, so the editor has a row to type into. A wholly
    // blank row is no error, unlike a half-filled one: it is left out and the list saves empty.
    empty.removeRow(0);
    EXPECT_EQ(empty.rows().size(), 1);
    EXPECT_EQ(empty.save().result->configuration, "[]");
}

// The last constructor argument turns ACL mode on. Names then carry a suffix built from the task's
// title, which the rows hide and save puts back.
TEST(SetVariableEditorModelTest, AclModeHidesTheTaskSuffixAndRunsNoProbe) {
    int probes = 0;
    SetVariableEditorModel model("Summary", R"([{"name":"vLimit_Summary","value":"5","dataType":"Integer"}])", kFields,
                                 {}, true);
    // The probe answers with no type, yet the save below goes through, because in this mode the
    // model does not ask it.
    model.setTypeProbe([&](const FieldList &, const QString &, const QList<TaskScalarVariable> &) {
        ++probes;
        return std::optional<QString>();
    });
    EXPECT_EQ(model.rows()[0].name, "vLimit");
    EXPECT_EQ(model.aclSuffix(), "_Summary");
    // The type shown comes from the stored text, not from a check of the value.
    EXPECT_EQ(SetVariableEditorModel::typeLine(model.rows()[0]),
              "Type: Integer · Shorthand: vName = FieldName (first row by rowid)");
    model.addRow();
    // This name already ends in another task's suffix. It is saved as it stands and does not
    // become vCount_Task002_Summary.
    model.setName(1, "vCount_Task002");
    model.setValue(1, "COUNT1");
    // Changing the value drops the stored type, since Integer was confirmed for 5 and not for 6.
    // The saved entry for vLimit therefore has no dataType.
    model.setValue(0, "6");
    EXPECT_FALSE(model.rows()[0].confirmedType);
    const TaskEditorSaveOutcome saved = model.save();
    ASSERT_TRUE(saved.accepted());
    EXPECT_EQ(saved.result->configuration,
              R"([{"name":"vLimit_Summary","value":"6"},{"name":"vCount_Task002","value":"COUNT1"}])");
    EXPECT_EQ(probes, 0);
}

} // namespace

#include "editors/unique_editor_model.h"

namespace {

// The stored text is the key list, the mode and an optional order, separated by pipes. The order
// of the keys matters and is kept.
TEST(UniqueEditorModelTest, StoredTextsKeyOrderAndTheRefusalWithoutKeys) {
    const FieldList fields = {AclField("a", "Character", 1, 5), AclField("b", "Character", 6, 5),
                              AclField("c", "Character", 11, 5)};
    const UniqueEditorModel stored("U1", "a,b|duplicates", fields);
    EXPECT_EQ(stored.keyFields(), (QStringList{"a", "b"}));
    EXPECT_EQ(stored.mode(), UniqueMode::duplicatesOnly);
    // A text without a mode part reads as mode all.
    EXPECT_EQ(UniqueEditorModel("U1", "a,b", fields).mode(), UniqueMode::all);
    // The key gone is not among the fields and survives the save, so a missing input field does
    // not silently change the task.
    EXPECT_EQ(UniqueEditorModel("U1", "gone|all", fields).save().result->configuration, "gone|all");
    // A converted workflow's Unique keeps its input order through an edit of its keys.
    UniqueEditorModel converted("U1", "a|duplicates|input", fields);
    converted.addKey("b");
    EXPECT_EQ(converted.save().result->configuration, "a,b|duplicates|input");

    UniqueEditorModel model("U1", "", fields);
    EXPECT_FALSE(model.canSave()) << "greyed out, and Save re-checks";
    EXPECT_EQ(model.save().refusal, "Select at least one key field.");
    model.addKey("c");
    EXPECT_TRUE(model.canSave());
    model.addKey("a");
    model.addKey("b");
    // The keys are c, a, b at this point. Moving index 2 to 0 gives b, c, a, the order expected in
    // the saved text.
    model.reorderKeys(2, 0);
    model.chooseMode(UniqueMode::uniqueOnly);
    // A field chosen as key is no longer offered, and all three are keys now.
    EXPECT_EQ(model.availableFields().size(), 0);
    EXPECT_EQ(model.save().result->configuration, "b,c,a|unique");
}

} // namespace

#include "editors/unpivot_editor_model.h"

namespace {

TEST(UnpivotEditorModelTest, ListsTypesAndWhatSaveRefuses) {
    const FieldList fields = {AclField("Region", "Character", 1, 10), AclField("Jan", "Numeric", 11, 8, 2),
                              AclField("Feb", "Numeric", 19, 8, 2), AclField("Note", "Character", 27, 20)};
    // The parts are the detail fields, the unpivoted fields, the attribute column, the value
    // column and the two flags for skipping nulls and presorting. Mar is not an input field and is
    // kept all the same.
    EXPECT_EQ(UnpivotEditorModel("U", "Region|Jan,Feb,Mar|Month|Sales|1|1", fields).save().result->configuration,
              "Region|Jan,Feb,Mar|Month|Sales|1|1");
    UnpivotEditorModel model("U", "", fields);
    struct Step {
        std::function<void()> act;
        const char *message;
    };
    // The steps build on one another: each runs on the model the one before left behind, so their
    // order is the order in which save checks. Column names are compared after trimming, so "
    // Month " and "Month" clash, but with regard to case, so "month" passes.
    const Step steps[] = {
        {[] {}, "Select at least one detail field."},
        {[&] { model.addDetail("Region"); }, "Select at least one field to unpivot."},
        {[&] {
             model.addUnpivot("Jan");
             model.addUnpivot("Region");
         },
         "Enter a name for the attribute column."},
        {[&] { model.attributeColumn = " Month "; }, "Enter a name for the value column."},
        {[&] { model.valueColumn = "Month"; }, "Attribute and value column names must be different."},
        {[&] { model.valueColumn = "month"; }, ""},
    };
    for (const Step &step : steps) {
        step.act();
        EXPECT_EQ(model.save().refusal.toStdString(), step.message);
        EXPECT_EQ(model.canSave(), *step.message == '\0') << "Save is greyed out while a message shows";
    }
    EXPECT_EQ(model.unpivotFields(), QStringList{"Jan"}); // Region is already a detail field
    // The value column takes the common type of the unpivoted fields. Jan alone gives Numeric;
    // once Note joins, the types are mixed and the column becomes Character, which can hold both.
    EXPECT_EQ(model.inferredValueType(), "Numeric");
    EXPECT_FALSE(model.hasMixedUnpivotTypes());
    model.addUnpivot("Note");
    EXPECT_TRUE(model.hasMixedUnpivotTypes());
    EXPECT_EQ(model.inferredValueType(), "Character");
    model.skipNulls = false;
    model.presort = false;
    // Position 2 is the end of the two-entry list, so Jan moves behind Note.
    model.reorderUnpivot(0, 2);
    // The attribute name was set with blanks around it and is saved trimmed.
    EXPECT_EQ(model.save().result->configuration, "Region|Note,Jan|Month|month|0|0");
}

} // namespace

#include "editors/text_to_columns_editor_model.h"

namespace {

TEST(TextToColumnsEditorModelTest, TextFieldsPreviewMessagesAndStoredText) {
    // A field without a type counts as text, so it can still be split. The comparison covers
    // print, which does not count as text, and ascii, which does.
    for (const auto &[type, textLike] :
         {std::pair{"Character", true}, std::pair{"Numeric", false}, std::pair{"Datetime", false},
          std::pair{"print", false}, std::pair{"ascii", true}, std::pair{"", true}})
        EXPECT_EQ(TextToColumnsEditorModel::isTextLikeField(AclField("f", type, 1, 1)), textLike) << type;

    const FieldList fields = {AclField("Amount", "Numeric", 1, 8), AclField("Address", "Character", 9, 40)};
    TextToColumnsEditorModel model("T", "", fields);
    // An empty configuration picks the first text field. Amount comes earlier in the list but is
    // Numeric, so Address is chosen.
    EXPECT_EQ(model.sourceField, "Address");
    EXPECT_EQ(model.previewNames(), "Address_1, Address_2, Address_3");
    EXPECT_EQ(model.save().result->configuration, "Address|_|comma|3||");
    struct Case {
        const char *count;
        const char *preview;
        const char *message;
    };
    // Up to four names are listed in full; from five on the preview shows three, an ellipsis and
    // the last. A count of 25 is refused, yet its preview stops at 20. "3.0" is no whole number,
    // so the preview falls back to three names. A variable's value is not known here, so the
    // preview shows the maximum of 20 and save accepts it.
    for (const Case &c :
         {Case{"5", "Address_1, Address_2, Address_3, … Address_5", ""},
          Case{"4", "Address_1, Address_2, Address_3, Address_4", ""},
          Case{"25", "Address_1, Address_2, Address_3, … Address_20",
               "Number of columns must be 1–20, or a {{variable}}."},
          Case{"3.0", "Address_1, Address_2, Address_3", "Number of columns must be 1–20, or a {{variable}}."},
          Case{"{{vCols}}", "Address_1, Address_2, Address_3, … Address_20", ""}}) {
        model.columnCount = c.count;
        EXPECT_EQ(model.previewNames().toStdString(), c.preview) << c.count;
        EXPECT_EQ(model.validationMessage().toStdString(), c.message) << c.count;
        EXPECT_EQ(model.canSave(), *c.message == '\0') << c.count;
    }
    model.columnCount = " ";
    model.preset = TextToColumnsDelimiterPreset::custom;
    // A blank count saves as 3, yet the message names the count before the missing delimiter.
    EXPECT_EQ(model.validationMessage(), "Enter number of columns (1–20) or a {{variable}}.");
    model.preset = TextToColumnsDelimiterPreset::tab;
    // With a delimiter that needs no text of its own, the blank count is no obstacle and is
    // written as 3.
    EXPECT_EQ(model.save().result->configuration, "Address|_|tab|3||");
    model.preset = TextToColumnsDelimiterPreset::custom;
    model.columnCount = "2";
    EXPECT_EQ(model.validationMessage(), "Enter a custom delimiter.");
    // Pipes separate the parts of the configuration, so those in the delimiter are
    // percent-encoded: "||" becomes %7C%7C.
    model.customDelimiter = "||";
    EXPECT_EQ(model.save().result->configuration, "Address|_|custom|2||%7C%7C");
    // A pipe in the suffix is refused and not encoded as in the delimiter.
    model.suffix = "a|b";
    EXPECT_FALSE(model.save().accepted());
}

} // namespace

#include "editors/flatten_file_editor_model.h"

namespace {

TEST(FlattenFileEditorModelTest, StoredTextsEditsAndRefusals) {
    const FieldList fields = {AclField("Id", "Numeric", 1, 4), AclField("Name", "Character", 5, 20),
                              AclField("Tags", "Character", 25, 40), AclField("Date", "Date", 65, 10)};
    struct Case {
        const char *stored, *saved;
    };
    // An empty text saves with a comma and a double quote as defaults. Delimiter and quote are one
    // character each, so ";;" is cut to ";" and "ab" to "a".
    for (const Case &c : {Case{"", "||,|\""}, Case{"Tags", "Tags||,|\""}, Case{"Tags|Id,Name|;|'", "Tags|Id,Name|;|'"},
                          Case{"Tags|Gone|;;|ab", "Tags|Gone|;|a"}}) {
        SCOPED_TRACE(c.stored);
        EXPECT_EQ(FlattenFileEditorModel("F", c.stored, fields).save().result->configuration.toStdString(), c.saved);
    }
    FlattenFileEditorModel model("F", "Tags|Id,Name,Date|,|\"", fields);
    EXPECT_EQ(model.fieldType("Gone"), "Unknown");
    // Tags is the field being flattened and the other three are already chosen, so nothing is left
    // to offer.
    EXPECT_TRUE(model.availableOtherFields().isEmpty());
    model.reorderOthers(0, 3);
    // An empty delimiter falls back to the comma, while a pipe is refused below because it
    // separates the parts of the stored text.
    model.delimiterText = "";
    EXPECT_EQ(model.save().result->configuration, "Tags|Name,Date,Id|,|\"");
    model.delimiterText = "|";
    EXPECT_FALSE(model.save().accepted());
    model.delimiterText = "tab";
    EXPECT_EQ(model.save().result->configuration, "Tags|Name,Date,Id|t|\"");
}

} // namespace

#include "editors/find_replace_editor_model.h"

namespace {

// Gives a task the output fields that the model offers as choices for the port it is connected to.
RaruzazizTask taskWith(const QString &id, const QString &name, const FieldList &output) {
    RaruzazizTask task({.id = id, .type = "Open Table", .name = name});
    task.setOutputFields(output);
    return task;
}

// The find and replace ports are filled from the stored ids where these are connected, otherwise
// from the inputs in their connection order.
TEST(FindReplaceEditorModelTest, PortsFollowTheConnectionsAndSaveNeedsATarget) {
    const QList<RaruzazizTask> tasks = {
        taskWith("a", "Orders", {AclField("Code", "Character", 1, 5)}),
        taskWith("b", "Lookup", {AclField("Old", "Character", 1, 5), AclField("New", "Character", 6, 5)}),
        taskWith("c", "Third", {})};
    RaruzazizTask fr({.id = "fr", .type = "Find and Replace", .name = "FR1"});
    fr.inputConnections = {"a", "b", "c"};
    fr.inputData = FindReplaceConfig("c", "", "Gone", "", FindReplaceFindMode::entire, false, false,
                                     FindReplaceReplaceMode::replaceText, "", false, {})
                       .encode();
    FindReplaceEditorModel model(fr, tasks);
    EXPECT_EQ(model.config().findTaskId(), "c"); // the stored find id is live
    // No replace id is stored. The first input that is not already the find port takes the place,
    // here a.
    EXPECT_EQ(model.config().replaceTaskId(), "a");
    // Task c has no output fields, but the stored choice Gone stays in the list so that it remains
    // visible.
    EXPECT_EQ(model.findFieldNames(), QStringList{"Gone"});

    fr.inputData.clear();
    FindReplaceEditorModel fresh(fr, tasks);
    EXPECT_EQ(fresh.findTaskLabel(), "Orders");
    EXPECT_EQ(fresh.replaceTaskLabel(), "Lookup");
    fresh.chooseFindWithin("Code");
    fresh.chooseFindValue("Old");
    // Find within and find value are set, but replacing text also needs a target field, which is
    // still missing.
    EXPECT_EQ(fresh.save().refusal, "Select Find within, Find value, and a replace/append target.");
    EXPECT_FALSE(fresh.canSave());
    // Two inputs are connected, so the Save button is shown though disabled. offersSave depends on
    // the connections, canSave on the choices made.
    EXPECT_TRUE(fresh.offersSave());
    fresh.chooseReplaceMode(FindReplaceReplaceMode::append);
    fresh.toggleAppendField("New");
    fresh.toggleAppendField("Old");
    // The second toggle of New takes it out again, which leaves Old. In append mode this list
    // serves as the target that was missing before.
    fresh.toggleAppendField("New");
    EXPECT_EQ(fresh.config().appendFields(), QStringList{"Old"});
    EXPECT_EQ(fresh.replaceFieldNames(), (QStringList{"Old", "New"}));
    EXPECT_TRUE(fresh.canSave());
    const TaskEditorSaveOutcome saved = fresh.save();
    ASSERT_TRUE(saved.accepted());
    const FindReplaceConfig stored = FindReplaceConfig::parse(saved.result->configuration);
    // The ports were filled by default and not chosen, yet save writes both ids, so a later change
    // in the connection order does not swap them.
    EXPECT_EQ(stored.findTaskId(), "a");
    EXPECT_EQ(stored.replaceTaskId(), "b");

    fr.inputConnections = {"a"};
    EXPECT_EQ(FindReplaceEditorModel(fr, tasks).save().refusal, "Connect two inputs before configuring.");
    EXPECT_FALSE(FindReplaceEditorModel(fr, tasks).offersSave()) << "only Delete and Close";
}

} // namespace
