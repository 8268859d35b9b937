// The Cleanse Fields editor opened from the canvas off screen: a refused duplicate name, then a save
// with a conversion to a date and a format suggested from the table's values.

#include "editor_dialog_fixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QRadioButton>

using namespace kto;
using test::waitFor;
using test::whenModal;

namespace {

// Adds nothing to the fixture, which supplies the manager, page and task helpers used below; it
// only gives the suite its own name.
class CleanseFieldsEditorTest : public test::EditorDialogTest {};

TEST_F(CleanseFieldsEditorTest, ADuplicateNameIsRefusedAndADateConversionIsSaved) {
    // 12/31/2024 and 01/15/2025 can only be month first, since 31 and 15 are no months; 03/07/2025
    // alone would fit either order.
    manager.execute(
        "CREATE TABLE Dates AS SELECT * FROM (VALUES ('03/07/2025'), ('12/31/2024'), ('01/15/2025')) t(posted)");
    const QString source = controller().addTask(
        {.type = "Open Table", .position = {0, 0}, .name = "Source", .inputData = "Dates", .outputTableName = "Dates"});
    // The second field exists only in this layout, not in the Dates table; it is there for the
    // rename to collide with.
    task(source)->setOutputFields({AclField("posted", "Character", 1, 10), AclField("other", "Character", 11, 5)});
    const QString id = controller().addTask({.type = "Cleanse Fields", .position = {200, 0}, .name = "Clean"});
    controller().connectTasks(source, id);
    if (task(id)->getPrimaryInputFields().isEmpty())
        task(id)->setPrimaryInputFields(task(source)->getOutputFields());
    QString refusal, errorLine, hint;
    // Set up before openTaskEditor so that the steps are ready when the dialog appears; the
    // strings captured by reference are checked after it closes.
    whenModal<QDialog>([&](QDialog *dialog) {
        auto *name = dialog->findChild<QLineEdit *>("cleanseOutputName");
        // Differs from the field "other" only in case, so a refusal shows that names are compared
        // without regard to case.
        name->setText("OTHER");
        // QLineEdit::setText does not emit textEdited, so the signal of a typed edit is sent by
        // hand.
        emit name->textEdited("OTHER");
        errorLine = dialog->findChild<QLabel *>("cleanseError")->text();
        button(dialog, "taskEditorSave")->click();
        refusal = dialog->findChild<QLabel *>("taskEditorMessage")->text();
        name->setText("PostedOn");
        emit name->textEdited("PostedOn");
        dialog->findChild<QCheckBox *>("cleanseConvertType")->setChecked(true);
        QComboBox *type = nullptr;
        // The type list is looked up again on each poll, as it may not exist right after the box
        // is checked.
        ASSERT_TRUE(waitFor([&] { return (type = dialog->findChild<QComboBox *>("cleanseOutputType")) != nullptr; }));
        const int date = type->findText("DATE");
        type->setCurrentIndex(date);
        // setCurrentIndex does not emit activated, which Qt keeps for a user's choice.
        emit type->activated(date);
        QLabel *shown = nullptr;
        ASSERT_TRUE(waitFor([&] {
            shown = dialog->findChild<QLabel *>("dateFormatHint");
            return shown && shown->text().startsWith("Suggested: ");
        }));
        // Copied before the save, because the label belongs to the dialog.
        hint = shown->text();
        button(dialog, "taskEditorSave")->click();
    });
    page->openTaskEditor(id);
    EXPECT_EQ(errorLine, "Duplicate output field name: \"other\"."); // the later of the two names
    EXPECT_EQ(refusal, errorLine);
    EXPECT_TRUE(hint.endsWith(" (→). Select it or choose another format.")) << hint.toStdString();
    // The suggestion only marks an option: the stored format stays Auto until the user picks one.
    EXPECT_TRUE(task(id)->inputData.contains(
        R"("sourceFieldName":"posted","outputFieldName":"PostedOn","outputFieldType":{"type":"DATE"},"actions":[{"actionType":"convertType","enabled":true,"conversionMode":"flexibleDate","targetType":{"type":"DATE"},"dateParse":{"mode":"auto"}}])"))
        << task(id)->inputData.toStdString();
    EXPECT_EQ(task(id)->outputTableName, "Clean");
}

} // namespace
