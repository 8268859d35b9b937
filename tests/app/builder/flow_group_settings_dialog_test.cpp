// The loop settings dialog: Cancel gives nothing, Save gives the configuration the choices make, and a
// failed check keeps the dialog open.

#include "builder/flow_group_settings_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <gtest/gtest.h>

using namespace kto;

namespace {

// One member task, two driver columns and one append target: the least that lets the loop section
// show a field list and a clear switch. It returns a fresh value, so a test can change its copy,
// as the last one does.
FlowGroupDialogInputs newLoop() {
    FlowGroupDialogInputs inputs;
    inputs.isNew = true;
    inputs.initial.id = "grp_1";
    inputs.initial.name = "Loop";
    inputs.initial.memberTaskIds = {"a"};
    // The same table as the append target below, so the dialog's single clear switch starts
    // checked.
    inputs.initial.clearAppendTables = {"all_rows"};
    inputs.driverColumns = {"Region", "Amount"};
    inputs.driverTable = "customers";
    inputs.appendTargets = {{"Task002", "all_rows"}};
    return inputs;
}

} // namespace

TEST(FlowGroupSettingsDialog, CancelGivesNothing) {
    FlowGroupSettingsDialog dialog(newLoop());
    dialog.show();
    dialog.nameField()->setText("Changed");
    dialog.cancelButton()->click();
    EXPECT_EQ(dialog.QDialog::result(), QDialog::Rejected);
    EXPECT_FALSE(dialog.savedConfig());
}

TEST(FlowGroupSettingsDialog, ModesShowTheLoopSectionAndSaveTheChoices) {
    FlowGroupSettingsDialog dialog(newLoop());
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), "Create Loop");
    EXPECT_EQ(dialog.saveButton()->text(), "Create");
    EXPECT_EQ(dialog.columnBox(), nullptr) << "no field list while the mode is None";

    dialog.modeButton(MacroLoopMode::distinctRow)->click();
    ASSERT_NE(dialog.columnBox(), nullptr);
    // Nothing is chosen in advance, and this is why the first Save below is refused.
    EXPECT_EQ(dialog.columnBox()->currentIndex(), -1);
    ASSERT_EQ(dialog.clearSwitches().size(), 1);
    EXPECT_TRUE(dialog.clearSwitches().first()->isChecked());

    dialog.saveButton()->click();
    EXPECT_TRUE(dialog.isVisible()) << "no field chosen yet";
    EXPECT_FALSE(dialog.savedConfig());

    // The spaces around the name must be gone in the saved configuration: "  By region " becomes
    // "By region".
    dialog.nameField()->setText("  By region ");
    dialog.columnBox()->setCurrentText("Region");
    // all_rows was the only table to clear, so switching it off must leave the saved list empty.
    dialog.clearSwitches().first()->setChecked(false);
    dialog.saveButton()->click();
    ASSERT_TRUE(dialog.savedConfig());
    const FlowGroupConfig saved = *dialog.savedConfig();
    EXPECT_EQ(saved.name, "By region");
    EXPECT_EQ(saved.loopMode, MacroLoopMode::distinctRow);
    EXPECT_EQ(saved.sourceColumn, "Region");
    EXPECT_EQ(saved.driverTable, "customers");
    EXPECT_TRUE(saved.clearAppendTables.isEmpty());
    // The id is not offered for editing and must come through a rename unchanged.
    EXPECT_EQ(saved.id, "grp_1");
}

TEST(FlowGroupSettingsDialog, WithoutUpstreamFieldsTheListIsDisabled) {
    FlowGroupDialogInputs inputs = newLoop();
    inputs.isNew = false;
    // With no columns there is nothing to choose, yet everyRow still shows the list, so Save has
    // to refuse.
    inputs.driverColumns.clear();
    inputs.driverTable.reset();
    inputs.initial.loopMode = MacroLoopMode::everyRow;
    FlowGroupSettingsDialog dialog(inputs);
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), "Loop Settings");
    ASSERT_NE(dialog.columnBox(), nullptr);
    EXPECT_FALSE(dialog.columnBox()->isEnabled());
    dialog.saveButton()->click();
    EXPECT_FALSE(dialog.savedConfig());
    // Mode none needs no field, so the same dialog that just refused can now save.
    dialog.modeButton(MacroLoopMode::none)->click();
    dialog.saveButton()->click();
    ASSERT_TRUE(dialog.savedConfig());
    EXPECT_EQ(dialog.savedConfig()->loopMode, MacroLoopMode::none);
}
