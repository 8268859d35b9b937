// Extract Data, Count and Comments opened from the canvas off screen: a save through the apply path and
// a refusal each, and the F2 picker.

#include "editor_dialog_fixture.h"
#include "editors/extract_data_editor.h"
#include "editors/field_variable_f2_scope.h"

#include <QCheckBox>
#include <QLabel>
#include <QKeyEvent>
#include "field_variable_picker_driver.h"

#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QRadioButton>

using namespace kto;
using test::waitFor;
using test::whenModal;

namespace {

// Opens the Extract Data, Count and Comments editors on a task and works the modal dialog from
// inside a whenModal callback. That callback has to be registered before openTaskEditor, because
// the call returns only once the dialog has closed. What follows the call then checks the stored
// task rather than the widgets.
class FilterEditorsTest : public test::EditorDialogTest {};

TEST_F(FilterEditorsTest, ExtractDataSavesFilterFieldsAndAppendTarget) {
    const QString id = addFedTask("Extract Data", "Big");
    // Starts from completed so that the change to notProcessed after the save can be seen.
    task(id)->status = TaskStatus::completed;
    const int undoBefore = controller().history().cursor();
    QString refusal;
    whenModal<QDialog>([&](QDialog *dialog) {
        dialog->findChild<QTextEdit *>("extractFilter")->setPlainText("amount > 2");
        dialog->findChild<QCheckBox *>("extractAllFields")->setChecked(false);
        auto *available = dialog->findChild<QListWidget *>("extractAvailableFields");
        // The order of the clicks, not that of the list, becomes the stored order: region and then
        // id gives "region,id".
        emit available->itemClicked(available->item(2)); // region
        settle();
        emit available->itemClicked(available->item(0)); // id
        settle();
        dialog->findChild<QRadioButton *>("extractAppend")->setChecked(true);
        // Append is chosen but no table is named, so this save is refused and the dialog stays
        // open; the message is read before the second attempt.
        button(dialog, "taskEditorSave")->click();
        refusal = dialog->findChild<QLabel *>("taskEditorMessage")->text();
        auto *name = dialog->findChild<QLineEdit *>("extractOutputTableName");
        name->setText("Archive");
        // QLineEdit::setText does not emit textEdited, so the signal a typing user would cause is
        // sent by hand.
        emit name->textEdited("Archive");
        button(dialog, "taskEditorSave")->click();
    });
    page->openTaskEditor(id);
    EXPECT_EQ(refusal, "Enter a table name to append to.");
    EXPECT_EQ(task(id)->filter, "amount > 2 EXTRACT_APPEND");
    EXPECT_EQ(task(id)->inputData, "region,id");
    EXPECT_EQ(task(id)->outputTableName, "Archive");
    ASSERT_EQ(task(id)->getOutputFields().size(), 2);
    EXPECT_EQ(task(id)->status, TaskStatus::notProcessed);
    // One undo step covers filter, fields and target together, and the refused save added none.
    EXPECT_EQ(controller().history().cursor(), undoBefore + 1);
}

TEST_F(FilterEditorsTest, CountKeepsItsFirstNTokenAndCancelAsksAfterAnEdit) {
    const QString id = addFedTask("Count", "Count1");
    task(id)->filter = "FIRSTX:10 region = 'North'";
    bool asked = false;
    whenModal<QDialog>([&](QDialog *dialog) {
        EXPECT_EQ(dialog->findChild<QTextEdit *>("countFilter")->toPlainText(), "region = 'North'");
        dialog->findChild<QTextEdit *>("countFilter")->setPlainText("amount > 1");
        // The question comes up modally inside the Cancel click, so its answer must be registered
        // first.
        whenModal<QMessageBox>([&](QMessageBox *box) {
            asked = true;
            box->findChild<QPushButton *>("discardChangesButton")->click();
        });
        button(dialog, "taskEditorCancel")->click();
    });
    page->openTaskEditor(id);
    EXPECT_TRUE(asked);
    EXPECT_EQ(task(id)->filter, "FIRSTX:10 region = 'North'");

    whenModal<QDialog>([&](QDialog *dialog) {
        dialog->findChild<QTextEdit *>("countFilter")->setPlainText(" amount > 1 ");
        button(dialog, "taskEditorSave")->click();
    });
    page->openTaskEditor(id);
    // The token that the editor kept out of sight is put back in front, and the blanks around the
    // typed text are trimmed.
    EXPECT_EQ(task(id)->filter, "FIRSTX:10 amount > 1");
}

TEST_F(FilterEditorsTest, CommentsStoresTheTextAndF2InsertsAField) {
    const QString id = addFedTask("Comments", "Notes", "old");
    whenModal<QDialog>([&](QDialog *dialog) {
        auto *text = dialog->findChild<QPlainTextEdit *>("commentText");
        text->setPlainText("Total of ");
        // setPlainText leaves the cursor at the start; without this move the field name would land
        // before "Total of ".
        text->moveCursor(QTextCursor::End);
        whenModal<QDialog>([](QDialog *picker) {
            test::choosePickerRow(picker, 0); // the fields come by name: amount, id, region
        });
        QKeyEvent f2(QEvent::KeyPress, Qt::Key_F2, Qt::NoModifier);
        // The picker runs inside this call, so the name is already in the text when Save is
        // clicked.
        QApplication::sendEvent(text, &f2);
        button(dialog, "taskEditorSave")->click();
    });
    page->openTaskEditor(id);
    EXPECT_EQ(task(id)->inputData, "Total of amount");
}

} // namespace
