// The loop settings dialog shown without its modal loop: its texts per mode, and what Save hands back
// or refuses.

#include "canvas/flow_group_settings_dialog.h"
#include "widgets/notice.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <gtest/gtest.h>

using namespace kto;

namespace {

// The group stores the driver table "Stored" while the request itself carries "Sales", so a saved
// result shows which of the two names was used. Both are filled in for mode none as well, which
// lets a test prove that they get cleared.
FlowGroupSettingsRequest request(MacroLoopMode mode, const QString &sourceColumn, bool isNew) {
    return {.group = {.id = "grp_1",
                      .name = "Loop",
                      .memberTaskIds = {"t1", "t2"},
                      .loopMode = mode,
                      .driverTable = "Stored",
                      .sourceColumn = sourceColumn,
                      .clearAppendTables = {}},
            .columns = {"Customer", "Region"},
            .driverTable = QString("Sales"),
            .appendTargets = {{.taskName = "Extract1", .tableName = "Collected"}},
            .isNew = isNew};
}

// isVisible() is false while the dialog or any parent of the label is hidden, so call this only
// after show(). Notices are left out so that an earlier refusal does not disturb an exact
// comparison. The order is that of the object tree, and texts of buttons and check boxes are not
// included.
QStringList visibleTexts(const QDialog &dialog) {
    QStringList texts;
    for (const QLabel *label : dialog.findChildren<QLabel *>())
        if (label->isVisible() && label->objectName() != Notice::objectName())
            texts << label->text();
    return texts;
}

// Gives an empty string when there is no notice, and the last one found when there are several.
// Visibility is not checked.
QString noticeText(const QDialog &dialog) {
    QString text;
    for (const QLabel *label : dialog.findChildren<QLabel *>(Notice::objectName()))
        text = label->text();
    return text;
}

// The segment is the text after "loopMode_" in the button's object name, so "Every row" looks for
// "loopMode_Every row". A name that matches nothing makes findChild return null and the click
// would go through that null pointer. Pending events are handled before the caller reads
// visibility again.
void chooseMode(QDialog &dialog, const char *segment) {
    dialog.findChild<QPushButton *>(QString("loopMode_") + segment)->click();
    QApplication::processEvents();
}

QPushButton *saveButton(QDialog &dialog) { return dialog.findChild<QPushButton *>("saveLoop"); }

// A plain findChild could return a combo that is hidden in the current mode, so hidden ones are
// skipped. Null means that no field is offered, as in mode none. Fetch it again after a mode
// change rather than keeping the old pointer.
QComboBox *visibleField(const QDialog &dialog) {
    for (QComboBox *combo : dialog.findChildren<QComboBox *>("loopField"))
        if (combo->isVisible())
            return combo;
    return nullptr;
}

TEST(FlowGroupSettingsDialogTest, ANewLoopWithoutAModeNeedsOnlyAName) {
    FlowGroupSettingsDialog dialog(request(MacroLoopMode::none, "", true));
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), "Create Loop");
    EXPECT_EQ(saveButton(dialog)->text(), "Create");
    EXPECT_EQ(dialog.width(), 440);
    // Nothing of the loop, not the append tables either, while the mode is None.
    EXPECT_EQ(visibleTexts(dialog), (QStringList{"Loop name", "Loop"}));
    EXPECT_EQ(visibleField(dialog), nullptr);
    // The name is trimmed before it is checked: two spaces count as empty and are refused, while "
    // Per customer " below is accepted and saved without its outer spaces.
    dialog.findChild<QLineEdit *>("loopName")->setText("  ");
    saveButton(dialog)->click();
    EXPECT_EQ(noticeText(dialog), "Enter a loop name.");
    // This result() hides the int one of QDialog and stays empty until a Save is accepted. It has
    // to be called on the concrete dialog type, because through a QDialog reference the int would
    // come back instead.
    EXPECT_FALSE(dialog.result());
    dialog.findChild<QLineEdit *>("loopName")->setText(" Per customer ");
    saveButton(dialog)->click();
    ASSERT_TRUE(dialog.result());
    EXPECT_EQ(dialog.result()->name, "Per customer");
    EXPECT_EQ(dialog.result()->loopMode, MacroLoopMode::none);
    // The request held both "Stored" and "Sales", so an empty name here shows that mode none drops
    // the driver table on Save.
    EXPECT_EQ(dialog.result()->driverTable, "");
    EXPECT_EQ(dialog.result()->sourceColumn, "");
    EXPECT_TRUE(dialog.result()->clearAppendTables.isEmpty());
    EXPECT_EQ(dialog.result()->memberTaskIds, (QStringList{"t1", "t2"}));
}

TEST(FlowGroupSettingsDialogTest, ALoopModeShowsItsNotesFieldAndAppendTables) {
    // The stored field is gone upstream, so nothing is selected and Save asks for one.
    FlowGroupSettingsDialog dialog(request(MacroLoopMode::distinctRow, "Vanished", false));
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), "Loop Settings");
    EXPECT_EQ(saveButton(dialog)->text(), "Save");
    // The whole list is compared, so a new, reworded or reordered label fails here. Although no
    // field is selected, the hint already names Customer, the first column, as its example.
    EXPECT_EQ(visibleTexts(dialog),
              (QStringList{"Loop name", "Loop",
                           // NOLINTNEXTLINE(bugprone-suspicious-missing-comma): one note over three lines
                           "Runs the tasks in this loop up to 1000 times. Each iteration auto-filters the upstream "
                           "table into a temp (every row = one record; distinct = matching values), then sets "
                           "\"vGroupField\" for F2 / paths.",
                           "Upstream table: Sales", "Loop on field (unique values)",
                           "Optional: also use Customer = getvariable('vGroupField') or {{vGroupField}} in formulas / "
                           "paths.",
                           "Clear append tables",
                           "Before the first loop iteration, drop selected Extract Append output tables so the run "
                           "starts empty.",
                           "Collected", "From Extract1"}));
    ASSERT_TRUE(visibleField(dialog));
    // Index -1 is a combo box without a selection: "Vanished" is not among Customer and Region,
    // and the dialog must not fall back to the first entry silently.
    EXPECT_EQ(visibleField(dialog)->currentIndex(), -1);
    saveButton(dialog)->click();
    EXPECT_EQ(noticeText(dialog), "Select the upstream field to loop on.");

    chooseMode(dialog, "Every row");
    EXPECT_TRUE(visibleTexts(dialog).contains("Loop on field (each row)"));
    // Looked up after the switch to "Every row", since the combo visible before it need not be the
    // one visible now.
    QComboBox *field = visibleField(dialog);
    field->setCurrentIndex(1);
    // setCurrentIndex does not emit activated, which Qt reserves for a choice made by the user, so
    // the test emits it by hand to act as that user. Index 1 is Region, and the hint must follow.
    emit field->activated(1);
    EXPECT_TRUE(visibleTexts(dialog).contains(
        "Optional: also use Region = getvariable('vGroupField') or {{vGroupField}} in formulas / paths."));
    saveButton(dialog)->click();
    ASSERT_TRUE(dialog.result());
    EXPECT_EQ(dialog.result()->loopMode, MacroLoopMode::everyRow);
    EXPECT_EQ(dialog.result()->sourceColumn, "Region");
    EXPECT_EQ(dialog.result()->driverTable, "Sales");
    // The stored list was empty and no switch was clicked, yet Collected is returned: an empty
    // list starts with the switch on.
    EXPECT_EQ(dialog.result()->clearAppendTables, QStringList{"Collected"});
}

// The switches start as the stored list says; None clears whatever they show.
TEST(FlowGroupSettingsDialogTest, StoredSwitchesAreKeptAndNoneClearsTheLoop) {
    FlowGroupSettingsRequest stored = request(MacroLoopMode::everyRow, "Customer", false);
    stored.appendTargets.append({.taskName = "Extract2", .tableName = "Other"});
    stored.group.clearAppendTables = {"Other"};
    FlowGroupSettingsDialog dialog(stored);
    dialog.show();
    // Here the stored list is not empty, so it decides for each table: Other is on and Collected,
    // which it does not name, is off.
    EXPECT_FALSE(dialog.findChild<QCheckBox *>("clearAppend_Collected")->isChecked());
    EXPECT_TRUE(dialog.findChild<QCheckBox *>("clearAppend_Other")->isChecked());
    dialog.findChild<QCheckBox *>("clearAppend_Collected")->click();
    // Going to None and back must not lose the click on Collected. The switches are only hidden
    // meanwhile, and the lists are cleared when Save happens in mode None.
    chooseMode(dialog, "None");
    chooseMode(dialog, "Every row");
    EXPECT_TRUE(dialog.findChild<QCheckBox *>("clearAppend_Collected")->isChecked());
    chooseMode(dialog, "None");
    saveButton(dialog)->click();
    ASSERT_TRUE(dialog.result());
    EXPECT_EQ(dialog.result()->sourceColumn, "");
    EXPECT_EQ(dialog.result()->driverTable, "");
    EXPECT_TRUE(dialog.result()->clearAppendTables.isEmpty());
}

// Without an upstream task the field list is offered disabled and an upstream table is required.
TEST(FlowGroupSettingsDialogTest, WithoutAnUpstreamTaskTheLoopIsRefused) {
    FlowGroupSettingsRequest alone = request(MacroLoopMode::distinctRow, "", true);
    alone.columns.clear();
    alone.driverTable.reset();
    // The name stored in the group is cleared along with the request's own, so no table name is
    // left from either source.
    alone.group.driverTable.clear();
    FlowGroupSettingsDialog dialog(alone);
    dialog.show();
    ASSERT_TRUE(visibleField(dialog));
    EXPECT_FALSE(visibleField(dialog)->isEnabled());
    EXPECT_FALSE(visibleTexts(dialog).join("\n").contains("Upstream table:"));
    // Field and table are both missing here, and the message about the field shows that the field
    // is checked first.
    saveButton(dialog)->click();
    EXPECT_EQ(noticeText(dialog), "Select the upstream field to loop on.");
    EXPECT_FALSE(dialog.result());

    alone.columns = {"Customer"};
    alone.group.sourceColumn = "Customer";
    // With Customer both offered and stored, the field check passes and Save reaches the check for
    // the upstream table, which is still unset.
    FlowGroupSettingsDialog fed(alone);
    fed.show();
    saveButton(fed)->click();
    EXPECT_EQ(noticeText(fed), "Connect an upstream task before enabling a loop.");
    EXPECT_FALSE(fed.result());
}

} // namespace
