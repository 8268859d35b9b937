// The Set Variable editor opened from the canvas off screen.

#include "../busy_engine.h"
#include "editor_dialog_fixture.h"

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

} // namespace
