// The Set Variable editor opened from the canvas off screen.

#include "../busy_engine.h"
#include "editor_dialog_fixture.h"
#include "editors/task_editor_frame.h"
#include "field_variable_picker_driver.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>

using namespace kto;
using test::waitFor;
using test::whenModal;

namespace {

class SetVariableEditorTest : public test::EditorDialogTest {};

// Save asks the engine for each value's type; with the engine busy the window goes on answering, Save
// shows that it is checking, and the types arrive once the engine is free.
TEST_F(SetVariableEditorTest, SaveProbesTheTypesOffTheUiThread) {
    const QString id = addFedTask("Set Variable", "Limits");
    qint64 longestGap = -1;
    QString busyText;
    whenModal<QDialog>([&](QDialog *dialog) {
        dialog->findChild<QLineEdit *>("setVariableName_0")->setText("vLimit");
        emit dialog->findChild<QLineEdit *>("setVariableName_0")->textEdited("vLimit");
        dialog->findChild<QLineEdit *>("setVariableValue_0")->setText("max(amount) * 2");
        emit dialog->findChild<QLineEdit *>("setVariableValue_0")->textEdited("max(amount) * 2");
        QPushButton *save = button(dialog, "taskEditorSave");
        {
            test::BusyReaderLane busy(manager, projects.path());
            ASSERT_TRUE(busy.holding());
            test::UiHeartbeat heartbeat;
            save->click();
            waitFor([] { return false; }, 300);
            longestGap = heartbeat.longestGapMs();
            busyText = save->text();
            EXPECT_FALSE(save->isEnabled());
        }
        waitFor([&] { return !dialog->isVisible(); });
    });
    page->openTaskEditor(id);
    EXPECT_GE(longestGap, 0);
    EXPECT_LT(longestGap, test::kAnsweringGapMs);
    EXPECT_EQ(busyText, "Checking\u2026");
    EXPECT_EQ(task(id)->inputData, R"([{"name":"vLimit","value":"max(amount) * 2","dataType":"Decimal"}])");
}

// The value field says how to reach the picker, and F2 there offers the open project's session variables
// besides the fields; the chosen one goes in at the caret.
TEST_F(SetVariableEditorTest, F2OnTheValueOffersTheProjectsSessionVariables) {
    manager.execute("SET VARIABLE vRegion = 'West'");
    const QString id = addFedTask("Set Variable", "Limits");
    QString hint;
    QStringList offered;
    QString typed;
    whenModal<QDialog>([&](QDialog *dialog) {
        auto *value = dialog->findChild<QLineEdit *>("setVariableValue_0");
        ASSERT_NE(value, nullptr);
        hint = value->placeholderText();
        EXPECT_EQ(value->toolTip(), hint) << "the hint is longer than the field shows";
        test::whenModalNamed<QDialog>("fieldVariablePicker", [&](QDialog *picker) {
            for (const test::PickerRow &row : test::pickerRows(picker))
                offered << row.section + ": " + row.cells.value(0);
            if (!test::choosePickerRow(picker, QStringLiteral("vRegion")))
                picker->reject();
        });
        QKeyEvent f2(QEvent::KeyPress, Qt::Key_F2, Qt::NoModifier);
        QApplication::sendEvent(value, &f2);
        typed = value->text();
        closeTaskEditorDialog(dialog);
    });
    page->openTaskEditor(id);
    EXPECT_EQ(hint, "Enter a filter expression (e.g., AMOUNT > 1000). Press F2 to insert fields or variables.");
    EXPECT_TRUE(offered.contains("Session variables: vRegion")) << offered.join(" / ").toStdString();
    EXPECT_TRUE(offered.contains("Fields: amount"));
    EXPECT_EQ(typed, "{{vRegion}}");
}

} // namespace
