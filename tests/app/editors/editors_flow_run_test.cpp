// Tasks configured through their editors, then the flow run on a real table: what the editors store is
// what the run understands.

#include "editor_dialog_fixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QListWidget>
#include <QPlainTextEdit>

using namespace kto;
using test::waitFor;
using test::whenModal;

namespace {

class EditorsFlowRunTest : public test::EditorDialogTest {
protected:
    QVariant scalar(const QString &sql) {
        const ResultRows rows = manager.query(sql);
        return rows.isEmpty() ? QVariant() : rows.first().values().value(0);
    }
};

TEST_F(EditorsFlowRunTest, ExtractCleanseAndCrosstabSavedByTheirEditorsRun) {
    const QString source = controller().addTask(
        {.type = "Open Table", .position = {0, 0}, .name = "Sales", .inputData = "Sales", .outputTableName = "Sales"});
    const FieldList fields{AclField("id", "Numeric", 1, 4), AclField("amount", "Numeric", 5, 8, 2),
                           AclField("region", "Character", 13, 20)};
    task(source)->setOutputFields(fields);
    const auto fed = [&](const QString &type, const QString &name, double y) {
        QString id = controller().addTask({.type = type, .position = {250, y}, .name = name});
        controller().connectTasks(source, id);
        if (task(id)->getPrimaryInputFields().isEmpty())
            task(id)->setPrimaryInputFields(fields);
        return id;
    };
    const QString extract = fed("Extract Data", "Big", 0);
    const QString cleanse = fed("Cleanse Fields", "Clean", 150);
    const QString crosstab = fed("Crosstab", "Pivot", 300);

    whenModal<QDialog>([&](QDialog *dialog) {
        dialog->findChild<QTextEdit *>("extractFilter")->setPlainText("amount > 2");
        dialog->findChild<QCheckBox *>("extractAllFields")->setChecked(false);
        auto *available = dialog->findChild<QListWidget *>("extractAvailableFields");
        emit available->itemClicked(available->item(2)); // region
        settle();
        emit available->itemClicked(available->item(0)); // id
        settle();
        dialog->findChild<QCheckBox *>("extractAutoNumber")->setChecked(false);
        auto *name = dialog->findChild<QLineEdit *>("extractOutputTableName");
        name->setText("BigSales");
        emit name->textEdited("BigSales");
        button(dialog, "taskEditorSave")->click();
    });
    page->openTaskEditor(extract);

    whenModal<QDialog>([&](QDialog *dialog) {
        auto *list = dialog->findChild<QListWidget *>("cleanseFieldList");
        emit list->itemClicked(list->item(2)); // region
        settle();
        auto *outName = dialog->findChild<QLineEdit *>("cleanseOutputName");
        ASSERT_NE(outName, nullptr);
        outName->setText("Area");
        emit outName->textEdited("Area");
        dialog->findChild<QCheckBox *>("cleanse_changeCase")->setChecked(true);
        settle();
        button(dialog, "taskEditorSave")->click();
    });
    page->openTaskEditor(cleanse);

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
        button(dialog, "taskEditorSave")->click();
    });
    page->openTaskEditor(crosstab);

    controller().runCode();
    ASSERT_TRUE(waitFor([&] { return !controller().runState().isFlowRunning(); }, 30000));
    for (const QString &id : {source, extract, cleanse, crosstab})
        EXPECT_EQ(task(id)->status, TaskStatus::completed)
            << task(id)->name.toStdString() << ": " << notices.join(" / ").toStdString();
    EXPECT_EQ(scalar("SELECT count(*) FROM BigSales").toLongLong(), 2);
    EXPECT_EQ(scalar("SELECT string_agg(column_name, ',' ORDER BY ordinal_position) FROM information_schema.columns "
                     "WHERE table_name = 'BigSales'")
                  .toString(),
              "region,id");
    EXPECT_EQ(scalar("SELECT string_agg(Area, ',' ORDER BY Area) FROM Clean").toString(), "NORTH,NORTH,SOUTH");
    EXPECT_EQ(scalar("SELECT count(*) FROM \"Pivot\"").toLongLong(), 2);
}

} // namespace
