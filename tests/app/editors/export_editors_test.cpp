// The Export Data editor opened from the canvas off screen: a format switch, a refusal and a save.

#include "editor_dialog_fixture.h"
#include "editors/editor_widgets.h"

#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QTest>

using namespace kto;
using test::whenModal;

namespace {

class ExportEditorsTest : public test::EditorDialogTest {
protected:
    void TearDown() override {
        EditorPickers::setFolderPicker({});
        EditorDialogTest::TearDown();
    }
};

TEST_F(ExportEditorsTest, ExportDataRefusesAPipeDelimiterThenSavesTheCsvOptions) {
    const QString id = addFedTask("Export Data", "Export1");
    const QString folder = projects.path();
    EditorPickers::setFolderPicker(
        [folder](QWidget *, const QString &title) { return title == "Select Export Folder" ? folder : QString(); });
    const int undoBefore = controller().history().cursor();
    QString refusal, sheetOffered, nameOffered, hintShown, nameRefusal;
    whenModal<QDialog>([&](QDialog *dialog) {
        sheetOffered = dialog->findChild<QLineEdit *>("exportWorksheet")->text();
        button(dialog, "exportBrowse")->click();
        button(dialog, "exportFormatCSV")->click();
        // A new task's name box is empty, its hint drawn as a hint: a save names what is missing, and a
        // click and typing gives the typed name alone.
        auto *fileName = dialog->findChild<QLineEdit *>("exportFileName");
        nameOffered = fileName->text();
        hintShown = fileName->placeholderText();
        button(dialog, "taskEditorSave")->click();
        nameRefusal = dialog->findChild<QLabel *>("taskEditorMessage")->text();
        QTest::mouseClick(fileName, Qt::LeftButton);
        QTest::keyClicks(fileName, "summary");
        auto *delimiter = dialog->findChild<QLineEdit *>("exportDelimiter");
        delimiter->setText("|");
        emit delimiter->textEdited("|");
        button(dialog, "taskEditorSave")->click();
        refusal = dialog->findChild<QLabel *>("taskEditorMessage")->text();
        delimiter->setText(";");
        emit delimiter->textEdited(";");
        dialog->findChild<QCheckBox *>("exportAllFields")->setChecked(false);
        auto *available = dialog->findChild<QListWidget *>("availableFields");
        emit available->itemClicked(available->item(1)); // amount
        settle();
        button(dialog, "taskEditorSave")->click();
    });
    page->openTaskEditor(id);
    EXPECT_EQ(sheetOffered, "Sheet1"); // a new task; the upstream table names only a stored empty sheet
    EXPECT_EQ(nameOffered, "");
    EXPECT_TRUE(hintShown.startsWith("Filename")) << hintShown.toStdString();
    EXPECT_EQ(nameRefusal, "Enter a filename for the CSV export");
    EXPECT_EQ(refusal, "The delimiter and string identifier cannot contain \"|\" in this format.");
    // The run adds ".csv" itself: the name is saved without it, so the file is not written as summary.csv.csv.
    EXPECT_EQ(task(id)->inputData, "csv|" + folder + "/summary|amount|datetime|;|\"");
    EXPECT_EQ(controller().history().cursor(), undoBefore + 1);
}

} // namespace
