// Duplicates and Append opened from the canvas off screen: a save and a refusal each.

#include "editor_dialog_fixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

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

// Adding or dropping a rule builds the editor again; the view stays where the user works and the edited
// rule's row stays in sight, so the next click lands on what it was aimed at.
TEST_F(RuleEditorsTest, DuplicatesKeepsTheRuleListInViewWhileRulesAreAddedAndDropped) {
    const QString id = addFedTask("Duplicates", "Dups");
    FieldList fields;
    for (int i = 0; i < 12; ++i)
        fields.append(AclField(QStringLiteral("field%1").arg(i), "Character", 1 + 10 * i, 10));
    task(id)->setPrimaryInputFields(fields);
    QStringList moved;
    whenModal<QDialog>([&](QDialog *dialog) {
        auto *area = dialog->findChild<QScrollArea *>();
        ASSERT_TRUE(area);
        const auto settleView = [] {
            for (int i = 0; i < 4; ++i)
                QTest::qWait(5);
        };
        const auto check = [&](const QString &step) {
            settleView();
            auto *rules = dialog->findChild<QListWidget *>("duplicatesRules");
            const QRect seen = area->viewport()->rect();
            const QRect box(rules->mapTo(area->viewport(), QPoint()), rules->size());
            if (area->verticalScrollBar()->value() != 0 || !seen.intersects(box))
                moved << step + QStringLiteral(" at %1").arg(area->verticalScrollBar()->value());
        };
        settleView();
        for (int added = 0; added < 6; ++added) {
            auto *available = dialog->findChild<QListWidget *>("duplicatesAvailableForRules");
            const QPoint at = available->visualItemRect(available->item(0)).center();
            QTest::mouseClick(available->viewport(), Qt::LeftButton, Qt::NoModifier, at);
            check(QStringLiteral("add %1").arg(added));
        }
        ASSERT_GT(area->verticalScrollBar()->maximum(), 0) << "the editor must be taller than its dialog";
        auto *rules = dialog->findChild<QListWidget *>("duplicatesRules");
        auto *remove = rules->itemWidget(rules->item(0))->findChild<QToolButton *>("duplicateRuleRemove");
        QTest::mouseClick(remove, Qt::LeftButton);
        check("drop");
        whenModal<QMessageBox>(
            [](QMessageBox *box) { box->findChild<QPushButton *>("discardChangesButton")->click(); });
        button(dialog, "taskEditorCancel")->click();
    });
    page->openTaskEditor(id);
    EXPECT_EQ(moved.join(", ").toStdString(), "");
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
