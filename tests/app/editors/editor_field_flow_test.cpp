// An editor and a change upstream: the fields it lists, and what Update Field Flow keeps of its settings.

#include "editor_dialog_fixture.h"
#include "editors/task_details_dialog.h"
#include "editors/task_edit_apply.h"
#include "model/codecs/summarize_config.h"
#include "theme/app_theme.h"

#include <QLabel>
#include <QListWidget>

using namespace kto;
using test::waitFor;
using test::whenModal;
using test::whenModalNamed;
namespace detail = kto::test::detail;

namespace {

class EditorFieldFlowTest : public test::EditorDialogTest {
protected:
    // Sales into a Summarize, then the given task; the Summarize is configured after the task took its fields, so
    // they are the ones before the Summarize.
    QString summarizedInto(const QString &type, const QString &name) {
        const QString summarize = addFedTask("Summarize", "Totals");
        QString id = controller().addTask({.type = type, .position = {400, 0}, .name = name});
        controller().connectTasks(summarize, id);
        EXPECT_EQ(names(task(id)->getPrimaryInputFields()), (QStringList{"id", "amount", "region"}));
        TaskEditResult edit;
        edit.title = "Totals";
        edit.configuration = SummarizeConfig({"region"}, {CrosstabAggSpec("amount")}, {}).encode();
        controller().applyTaskEdit(summarize, edit);
        EXPECT_EQ(task(id)->fieldPropagationStatus, kFieldFlowNeedsAttention);
        return id;
    }
    static QStringList names(const FieldList &fields) {
        QStringList list;
        for (const AclField &field : fields)
            list.append(field.name());
        return list;
    }
    void open(const QString &id) { TaskDetailsDialog::open(page.get(), controller(), manager, id); }
};

TEST_F(EditorFieldFlowTest, TheSortEditorListsTheFieldsItsInputGivesNowAndSaysSo) {
    const QString id = summarizedInto("Sort Data", "Sorted");
    QStringList listed;
    QString said;
    whenModal<QDialog>([&](QDialog *dialog) {
        auto *available = dialog->findChild<QListWidget *>("sortFieldsAvailable");
        ASSERT_TRUE(available);
        for (int i = 0; i < available->count(); ++i)
            listed.append(available->item(i)->data(Qt::UserRole).toString().isEmpty()
                              ? available->item(i)->text()
                              : available->item(i)->data(Qt::UserRole).toString());
        if (auto *note = dialog->findChild<QLabel *>("taskEditorInputChanged"); note && note->isVisible())
            said = note->text();
        if (const QString shots = qEnvironmentVariable("KTO_SCREENSHOT_DIR"); !shots.isEmpty())
            for (const AppTheme *theme : {&AppTheme::lightTheme(), &AppTheme::darkTheme()}) {
                AppTheme::apply(*qApp, *theme);
                QApplication::processEvents();
                dialog->grab().save(shots + "/sort_editor_input_changed_" + theme->name + ".png");
            }
        AppTheme::apply(*qApp, AppTheme::lightTheme());
        button(dialog, "taskEditorCancel")->click();
    });
    open(id);
    EXPECT_EQ(listed, (QStringList{"region", "amount", "COUNT"}));
    EXPECT_EQ(said, "The fields this task's input gives have changed since the task took its fields. The editor "
                    "lists the fields given now; Save takes them in.");
    EXPECT_EQ(task(id)->fieldPropagationStatus, kFieldFlowNeedsAttention); // Cancel changed nothing
}

TEST_F(EditorFieldFlowTest, UpdateFieldFlowKeepsWhatTheUserChoseInTheEditor) {
    const QString id = summarizedInto("Export Data", "Out");
    const QString before = task(id)->inputData;
    QString reopenedFormat, fileName;
    bool reopened = false;
    whenModal<QDialog>([&](QDialog *dialog) {
        button(dialog, "exportFormatCSV")->click();
        auto *name = dialog->findChild<QLineEdit *>("exportFileName");
        name->setText("vendor_totals");
        emit name->textEdited("vendor_totals");
        settle();
        QPointer<QDialog> first(dialog);
        whenModalNamed<QDialog>("updateFieldFlowDialog", [&, first](QDialog *update) {
            // The editor opens again on the new fields, with the user's choices.
            detail::watchModal<QDialog>(
                [first](QDialog *d) { return d != first.data() && d->findChild<QPushButton *>("exportFormatCSV"); },
                [&](QDialog *again) {
                    reopened = true;
                    QPushButton *csv = button(again, "exportFormatCSV");
                    reopenedFormat = csv->isChecked() ? "csv" : "other";
                    fileName = again->findChild<QLineEdit *>("exportFileName")->text();
                    button(again, "taskEditorCancel")->click();
                },
                test::kModalWaitMs);
            for (QPushButton *b : update->findChildren<QPushButton *>())
                if (b->text() == "OK")
                    return b->click();
        });
        button(dialog, "taskEditorUpdateFieldFlow")->click();
    });
    open(id);
    ASSERT_TRUE(waitFor([&] { return reopened && QApplication::activeModalWidget() == nullptr; }));
    EXPECT_EQ(reopenedFormat, "csv");
    EXPECT_EQ(fileName, "vendor_totals");
    EXPECT_NE(task(id)->inputData, before);
    EXPECT_TRUE(task(id)->inputData.startsWith("csv|")) << task(id)->inputData.toStdString();
    EXPECT_TRUE(task(id)->inputData.contains("vendor_totals")) << task(id)->inputData.toStdString();
    EXPECT_EQ(names(task(id)->getPrimaryInputFields()), (QStringList{"region", "amount", "COUNT"}));
}

} // namespace
