// Duplicates and Append opened from the canvas off screen: a save and a refusal each.

#include "editor_dialog_fixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>

using namespace kto;
using test::waitFor;
using test::whenModal;

namespace {

class RuleEditorsTest : public test::EditorDialogTest {};

TEST_F(RuleEditorsTest, DuplicatesSavesAFuzzyRuleAndAReferenceField) {
    const QString id = addFedTask("Duplicates", "Dups");
    const int undoBefore = controller().history().cursor();
    QString noticeBefore;
    whenModal<QDialog>([&](QDialog *dialog) {
        noticeBefore = dialog->findChild<QLabel *>("duplicatesNotice")->text();
        auto *forRules = dialog->findChild<QListWidget *>("duplicatesAvailableForRules");
        emit forRules->itemClicked(forRules->item(2)); // region
        QComboBox *compare = nullptr;
        ASSERT_TRUE(
            waitFor([&] { return (compare = dialog->findChild<QComboBox *>("duplicateCompareType")) != nullptr; }));
        compare->setCurrentIndex(2);
        emit compare->activated(2);
        ASSERT_TRUE(waitFor([&] { return dialog->findChild<QComboBox *>("duplicateFuzzyMethod") != nullptr; }));
        auto *value = dialog->findChild<QLineEdit *>("duplicateFuzzyValue");
        value->setText("0");
        emit value->textEdited("0");
        emit value->editingFinished();
        EXPECT_EQ(value->text(), "1");
        auto *forReference = dialog->findChild<QListWidget *>("duplicatesAvailableForReference");
        emit forReference->itemClicked(forReference->item(0)); // id
        ASSERT_TRUE(waitFor([&] {
            auto *list = dialog->findChild<QListWidget *>("duplicatesReferences");
            return list && list->count() == 1 && list->item(0)->flags() != Qt::NoItemFlags;
        }));
        button(dialog, "taskEditorSave")->click();
    });
    page->openTaskEditor(id);
    EXPECT_EQ(noticeBefore, "No Duplicate Rules selected. Add at least one field to detect duplicates.");
    EXPECT_TRUE(task(id)->inputData.startsWith(
        R"(region|id|DR|{"rules":[{"field":"region","compareType":"fuzzy","fuzzy":{"method":"jaro_winkler","minMatchPercent":1,)"))
        << task(id)->inputData.toStdString();
    EXPECT_EQ(controller().history().cursor(), undoBefore + 1);
}

TEST_F(RuleEditorsTest, DuplicatesRefusesAFieldNameTheTextCannotCarry) {
    const QString id = addFedTask("Duplicates", "Dups");
    task(id)->setPrimaryInputFields({AclField("a|b", "Character", 1, 4)});
    QString refusal;
    whenModal<QDialog>([&](QDialog *dialog) {
        auto *forRules = dialog->findChild<QListWidget *>("duplicatesAvailableForRules");
        emit forRules->itemClicked(forRules->item(0));
        button(dialog, "taskEditorSave")->click();
        refusal = dialog->findChild<QLabel *>("taskEditorMessage")->text();
        whenModal<QMessageBox>(
            [](QMessageBox *box) { box->findChild<QPushButton *>("discardChangesButton")->click(); });
        button(dialog, "taskEditorCancel")->click();
    });
    page->openTaskEditor(id);
    EXPECT_FALSE(refusal.isEmpty());
    EXPECT_EQ(task(id)->inputData, "");
}

TEST_F(RuleEditorsTest, AppendSavesTheOrderAndTheSourceTableFlag) {
    const QString first = controller().addTask(
        {.type = "Open Table", .position = {0, 0}, .name = "Jan", .inputData = "Sales", .outputTableName = "Sales"});
    const QString second = controller().addTask({.type = "Open Table",
                                                 .position = {0, 200},
                                                 .name = "Feb",
                                                 .inputData = "Sales2",
                                                 .outputTableName = "Sales2"});
    const QString id = controller().addTask({.type = "Append", .position = {300, 100}, .name = "All"});
    controller().connectTasks(first, id);
    controller().connectTasks(second, id);
    QStringList labels;
    whenModal<QDialog>([&](QDialog *dialog) {
        auto *list = dialog->findChild<QListWidget *>("appendTables");
        for (int i = 0; i < list->count(); ++i)
            labels << list->item(i)->text();
        dialog->findChild<QCheckBox *>("appendSourceTable")->setChecked(true);
        // Moving the second row up, as a drop would.
        list->model()->moveRow(QModelIndex(), 1, QModelIndex(), 0);
        button(dialog, "taskEditorSave")->click();
    });
    page->openTaskEditor(id);
    EXPECT_EQ(labels, (QStringList{"Sales", "Sales2"}));
    EXPECT_EQ(task(id)->inputData, second + "," + first + "|SOURCETABLE");
    EXPECT_EQ(task(id)->inputConnections, (QStringList{second, first}));
}

} // namespace
