// Export to PNG and Crosstab opened from the canvas off screen.

#include "editor_dialog_fixture.h"
#include "editors/editor_widgets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>

using namespace kto;
using test::waitFor;
using test::whenModal;

namespace {

class PngCrosstabEditorsTest : public test::EditorDialogTest {
protected:
    void TearDown() override {
        EditorPickers::setFolderPicker({});
        EditorDialogTest::TearDown();
    }
};

TEST_F(PngCrosstabEditorsTest, ExportPngSavesTheFolderAndAnEmptyNameAsExport) {
    const QString id = controller().addTask({.type = "Export to PNG", .position = {0, 0}, .name = "Png"});
    EditorPickers::setFolderPicker([](QWidget *, const QString &) { return QStringLiteral("/charts"); });
    QString preview;
    whenModal<QDialog>([&](QDialog *dialog) {
        auto *name = dialog->findChild<QLineEdit *>("pngFileName");
        name->setText("");
        emit name->textEdited("");
        preview = dialog->findChild<QLabel *>("pngPreview")->text();
        button(dialog, "pngBrowse")->click();
        dialog->findChild<QCheckBox *>("pngFooter")->setChecked(true);
        button(dialog, "taskEditorSave")->click();
    });
    page->openTaskEditor(id);
    EXPECT_EQ(preview, "Preview: export.png");
    EXPECT_EQ(task(id)->inputData, "/charts/export|||footer");
}

TEST_F(PngCrosstabEditorsTest, CrosstabSavesRowsColumnAndAValueWithItsMethod) {
    const QString id = addFedTask("Crosstab", "Pivot");
    whenModal<QDialog>([&](QDialog *dialog) {
        auto *rows = dialog->findChild<QWidget *>("crosstabRows")->findChild<QListWidget *>("availableFields");
        emit rows->itemClicked(rows->item(2)); // region
        settle();
        auto *column = dialog->findChild<QWidget *>("crosstabColumn")->findChild<QListWidget *>("availableFields");
        emit column->itemClicked(column->item(0)); // id
        settle();
        auto *values = dialog->findChild<QListWidget *>("crosstabValueSource");
        emit values->itemClicked(values->item(0)); // amount, summed
        settle();
        QComboBox *method = nullptr;
        ASSERT_TRUE(
            waitFor([&] { return (method = dialog->findChild<QComboBox *>("crosstabValueMethod")) != nullptr; }));
        method->setCurrentIndex(1);
        emit method->activated(1);
        button(dialog, "taskEditorSave")->click();
    });
    page->openTaskEditor(id);
    EXPECT_EQ(task(id)->inputData, "region|id|amount:avg");
}

TEST_F(PngCrosstabEditorsTest, CrosstabCancelAfterAChangeAsksAndKeepsTheTask) {
    const QString id = addFedTask("Crosstab", "Pivot", "region|id|amount:sum");
    QString question;
    whenModal<QDialog>([&](QDialog *dialog) {
        auto *rows = dialog->findChild<QWidget *>("crosstabRows")->findChild<QListWidget *>("chosenFields");
        emit rows->itemActivated(rows->item(0));
        settle();
        whenModal<QMessageBox>([&](QMessageBox *box) {
            question = box->text();
            box->findChild<QPushButton *>("discardChangesButton")->click();
        });
        button(dialog, "taskEditorCancel")->click();
    });
    page->openTaskEditor(id);
    EXPECT_EQ(question, "Discard the changes to this task?");
    EXPECT_EQ(task(id)->inputData, "region|id|amount:sum");
}

} // namespace
