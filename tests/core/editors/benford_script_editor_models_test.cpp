// The Benford Analysis, Do SCRIPT, Do Flow and External Script editors' models.

#include "editors/benford_analysis_editor_model.h"
#include "editors/script_editor_models.h"

#include <gtest/gtest.h>

using namespace kto;

namespace {

// Three of the four types count as numeric and NAME does not. They mix type spellings on purpose:
// a plain name, an upper-case SQL name and a lower-case one with arguments, so the numeric filter
// is tried on different forms.
const FieldList kFields{AclField("AMOUNT", "Numeric", 1, 8, 2), AclField("NAME", "Character", 9, 20),
                        AclField("QTY", "INTEGER", 29, 4), AclField("RATE", "decimal(18,2)", 33, 8)};

// Builds the model as if the task Task4 were being opened. The task name matters to the tests
// below, because a stored output table equal to it turns auto-numbering on, while another name
// turns it off.
BenfordAnalysisEditorModel benford(const QString &config, const QString &output = {}, FieldList fields = kFields) {
    return BenfordAnalysisEditorModel(
        {.taskName = "Task4", .configText = config, .storedOutputTable = output, .inputFields = std::move(fields)});
}

// Opens a stored text of the form field|digits and saves it untouched. The output name equals the
// task name, so the model treats it as auto-numbered and does not hand it back as a chosen name.
TEST(BenfordAnalysisEditorModelTest, StoredSettingsOpenAndSaveBack) {
    const BenfordAnalysisEditorModel model = benford("AMOUNT|2", "Task4");
    EXPECT_EQ(model.numericFields().size(), 3);
    EXPECT_EQ(model.selectedField(), "AMOUNT");
    EXPECT_EQ(model.digitCount(), 2);
    EXPECT_TRUE(model.autoNumber());
    // The result is dereferenced without a check, so this relies on the stored settings being
    // accepted; a refusal carries its text in refusal instead.
    const TaskEditResult saved = *model.save().result;
    EXPECT_EQ(saved.configuration, "AMOUNT|2");
    EXPECT_EQ(saved.outputTableName, "");
    // The range in the note follows from the digit count: n digits run from 10^(n-1) to 10^n - 1,
    // so 2 digits give 10 to 99.
    EXPECT_EQ(model.digitNote(), "NULL, zero, and negative values are excluded. Analysis uses the first 2 significant "
                                 "digit(s) of each positive value (leading values 10–99).");
    // The capture holds the digit count as a string, and its output name agrees with what save()
    // returns under auto-numbering.
    EXPECT_EQ(model.captureForViewTables(),
              (QVariantMap{{"fieldName", "AMOUNT"}, {"leadingDigitCount", "2"}, {"outputTableName", ""}}));
}

TEST(BenfordAnalysisEditorModelTest, TheFieldChoiceAndTheOutputName) {
    // A stored text field is dropped; with several numeric fields none is preselected.
    BenfordAnalysisEditorModel model = benford("NAME|5", "Custom");
    // NAME is a text field, so the stored choice is lost, and with AMOUNT, QTY and RATE all
    // possible the model does not guess. The digit count opens at 1 instead of the stored 5.
    EXPECT_EQ(model.selectedField(), "");
    EXPECT_EQ(model.digitCount(), 1);
    EXPECT_FALSE(model.canSave());
    EXPECT_EQ(model.save().refusal, "Select a numeric field to analyze");
    // A name outside the numeric list is ignored rather than reported, so the model stays
    // unsaveable.
    model.selectField("NAME"); // not offered
    EXPECT_FALSE(model.canSave());
    model.selectField("QTY");
    // "Custom" differs from Task4, so the table name is taken as the user's own and must not be
    // blank at save.
    EXPECT_FALSE(model.autoNumber());
    model.setOutputTableName("  ");
    EXPECT_EQ(model.save().refusal, "Enter an output table name, or turn auto-numbering on.");
    // The typed name is trimmed on save, and the new digit count becomes the second part of the
    // configuration.
    model.setOutputTableName(" Benford_Qty ");
    model.setDigitCount(3);
    EXPECT_EQ(model.save().result->configuration, "QTY|3");
    EXPECT_EQ(model.save().result->outputTableName, "Benford_Qty");
    // A single numeric field is chosen at once.
    EXPECT_EQ(benford("", {}, {AclField("NAME", "Character", 1, 2), AclField("N", "BIGINT", 3, 8)}).selectedField(),
              "N");
    EXPECT_TRUE(benford("", {}, {AclField("NAME", "Character", 1, 2)}).numericFields().isEmpty());
}

// A type is recognised regardless of case and of arguments in brackets, so numeric(10,2) passes. A
// matching prefix is not enough: decimalish starts with decimal and is still refused.
TEST(BenfordAnalysisEditorModelTest, NumericTypes) {
    for (const char *type :
         {"print", "Computed - Print", "HUGEINT", "double precision", "money", "numeric(10,2)", "float(4)"})
        EXPECT_TRUE(BenfordAnalysisEditorModel::isNumericType(type)) << type;
    for (const char *type : {"", "Character", "Date", "varchar", "decimalish"})
        EXPECT_FALSE(BenfordAnalysisEditorModel::isNumericType(type)) << type;
}

TEST(DoScriptEditorModelTest, AScriptThatVanishedGivesWayToTheFirstAndTheEditorSaysSo) {
    DoScriptEditorModel model("Run", "Gone", AppMode::Quindle);
    // The blank entry is dropped from the list, so a script without a usable name cannot be
    // picked.
    model.setScripts({"Load", " ", "Clean"});
    EXPECT_EQ(model.scripts(), (QStringList{"Load", "Clean"}));
    EXPECT_EQ(model.selected(), "Load");
    EXPECT_EQ(model.replacedNotice(), "The script \"Gone\" is no longer in the project; \"Load\" is selected instead.");
    // The replacement is already the value to save: without a further choice, saving here writes
    // Load and the stored Gone is lost. That is why the editor has to show the notice.
    EXPECT_EQ(model.save().result->configuration, "Load");
    model.select("Clean");
    EXPECT_EQ(model.save().result->configuration, "Clean");
}

// Each row gives the mode, the stored name, the scripts the project lists and the name saved
// without the user touching anything. The modes differ when the list is empty: Gone is kept in one
// and dropped in the other.
TEST(DoScriptEditorModelTest, SelectionPerMode) {
    struct Case {
        AppMode mode;
        const char *stored;
        QStringList scripts;
        const char *saved;
    } cases[] = {
        {AppMode::Quindle, " Load ", {"Load", "Clean"}, "Load"}, // trimmed in Korvel mode
        {AppMode::Quindle, "", {"Load", "Clean"}, "Load"},       // nothing chosen yet: the first
        {AppMode::Quindle, "", {}, ""},
        {AppMode::ACL_Raruzaziz, "Clean", {"Load", "Clean"}, "Clean"},
        {AppMode::ACL_Raruzaziz, " Load", {"Load"}, "Load"}, // no match as it stands: the first, which is Load
        {AppMode::ACL_Raruzaziz, "Gone", {"Load", "Clean"}, "Load"},
        {AppMode::ACL_Raruzaziz, "Gone", {}, "Gone"}, // nothing listed: the stored name stays
        {AppMode::Quindle, "Gone", {}, ""},
    };
    for (const Case &c : cases) {
        DoScriptEditorModel model("Run", c.stored, c.mode);
        model.setScripts(c.scripts);
        // Acceptance is asserted first because the next line reads through the result, which a
        // refusal would not fill.
        ASSERT_TRUE(model.save().accepted()) << c.stored;
        EXPECT_EQ(model.save().result->configuration, c.saved) << c.stored;
    }
    // A project that cannot be read keeps the stored name.
    DoScriptEditorModel unread("Run", "Load", AppMode::ACL_Raruzaziz);
    // setScripts() is not called on this model, so the load error must not be mistaken for an
    // empty project and clear the choice.
    unread.setUnavailable("No ACL project file selected. Please select an ACL project file first.");
    EXPECT_EQ(unread.save().result->configuration, "Load");
}

TEST(DoFlowEditorModelTest, TheCurrentFlowIsNotOfferedAndAVanishedIdIsDroppedForTheName) {
    const QList<DoFlowEditorModel::Flow> flows{
        {"f1", "Daily"}, {"f2", "Monthly"}, {"self", "This flow"}, {"", "No id"}};
    // Neither f9 nor Weekly occurs among the flows, so both ways of finding the stored flow fail.
    // The second argument is the id of the flow being edited, used to leave it out.
    DoFlowEditorModel model(DoFlowConfig{"f9", "Weekly"}, "self", AppMode::Quindle, true);
    model.setFlows(flows);
    // Four flows go in and two stay: self is the flow being edited, and the entry without an id
    // could not be referred to.
    ASSERT_EQ(model.flows().size(), 2);
    EXPECT_EQ(model.selectedId(), "");
    EXPECT_TRUE(model.selectedIsMissing());
    EXPECT_EQ(model.save().refusal, "Select a flow.");
    model.selectFlow("f2");
    const TaskEditResult saved = *model.save().result;
    // The title is built from the name of the chosen flow, so picking another flow also renames
    // the task.
    EXPECT_EQ(saved.title, "Do Flow Monthly");
    // Compared as text, so the key order and the lack of spaces matter too. Both id and name are
    // written, which lets a later opening fall back on the name.
    EXPECT_EQ(saved.configuration, R"({"flow_id":"f2","flow_name":"Monthly"})");

    // The flow saved again under a new id: its name finds it.
    DoFlowEditorModel renewed(DoFlowConfig{"old-id", "Monthly"}, "", AppMode::Quindle, true);
    renewed.setFlows(flows);
    // old-id matches nothing, but Monthly names exactly one flow, so f2 is taken and the next save
    // writes the new id.
    EXPECT_EQ(renewed.selectedId(), "f2");
    EXPECT_FALSE(renewed.selectedIsMissing());
    EXPECT_EQ(renewed.save().result->configuration, R"({"flow_id":"f2","flow_name":"Monthly"})");
}

TEST(DoFlowEditorModelTest, AnOlderNameOnlyTextIsMatchedWhenTheNameIsUnique) {
    // Plain text that is not the JSON form is read as a flow name with no id, so the name is the
    // only way to match it.
    DoFlowEditorModel unique(DoFlowConfig::parse("Monthly"), "", AppMode::Quindle, true);
    unique.setFlows({{"f1", "Daily"}, {"f2", "Monthly"}});
    EXPECT_EQ(unique.selectedId(), "f2");
    DoFlowEditorModel twice(DoFlowConfig::parse("Monthly"), "", AppMode::Quindle, true);
    // Two flows share the name, so picking either could run the wrong one. The model leaves the
    // choice open and refuses to save until the user decides.
    twice.setFlows({{"f1", "Monthly"}, {"f2", "Monthly"}});
    EXPECT_EQ(twice.selectedId(), "");
    EXPECT_EQ(twice.save().refusal, "Select a flow.");
    // Here the mode explains the message, yet save() still refuses with the ordinary text about
    // selecting a flow.
    DoFlowEditorModel acl(DoFlowConfig{}, "", AppMode::ACL_Raruzaziz, false);
    EXPECT_EQ(acl.message(), "Do Flow is only available in Korvel mode.");
    EXPECT_EQ(acl.save().refusal, "Select a flow.");
    DoFlowEditorModel failed(DoFlowConfig{}, "", AppMode::Quindle, true);
    failed.setLoadError("boom");
    EXPECT_EQ(failed.message(), "Could not load flows: boom");
}

TEST(ExternalScriptEditorModelTest, ThePathIsStoredTrimmedAndAPickReplacesIt) {
    // The doubled backslash is C++ escaping for one. The variable in braces goes through the model
    // as plain text and is not resolved at save time.
    ExternalScriptEditorModel model(" Run batch ", "  {{vPath}}\\go.bat  ");
    EXPECT_EQ(model.save().result->configuration, "{{vPath}}\\go.bat");
    EXPECT_EQ(model.save().result->title, "Run batch");
    model.pickFile("");
    // An empty pick changes nothing. The path still has its outer spaces here, which shows that
    // trimming happens in save() and not in the text the user is editing.
    EXPECT_EQ(model.path(), "  {{vPath}}\\go.bat  ");
    model.pickFile("/opt/jobs/nightly.sh");
    EXPECT_EQ(model.save().result->configuration, "/opt/jobs/nightly.sh");
    EXPECT_TRUE(ExternalScriptEditorModel("", "").note().contains("vScriptStatus.TaskNNN. Upstream"));
}

} // namespace
