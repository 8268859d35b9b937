// Export to PNG and Crosstab opened from the canvas off screen.

#include "editor_dialog_fixture.h"
#include "editors/editor_widgets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QMouseEvent>

using namespace kto;
using test::waitFor;
using test::whenModal;

namespace {

class PngCrosstabEditorsTest : public test::EditorDialogTest {
protected:
    // The picker is set through a static call and would outlast the test, so it is cleared before
    // the base fixture tears down.
    void TearDown() override {
        EditorPickers::setFolderPicker({});
        EditorDialogTest::TearDown();
    }
};

// A press and release on the row, as the pointer gives them.
void clickItem(QListWidget *list, QListWidgetItem *item) {
    QCoreApplication::processEvents(); // the dialog laid out, so the row is where it is drawn
    list->doItemsLayout();
    // visualItemRect answers in viewport coordinates, which is why the events go to the viewport
    // and not to the list itself.
    const QPoint at = list->visualItemRect(item).center();
    for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        // Qt reports the buttons still held after the event, so the press carries the left button
        // and the release carries none.
        QMouseEvent event(type, at, list->viewport()->mapToGlobal(at), Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(list->viewport(), &event);
    }
    QCoreApplication::processEvents();
}

// One click on a chosen field's red remove icon takes it out of the list, as the icon says; the field goes
// back among the available ones. Export and the ACL Duplicates field lists share the Crosstab's lists.
TEST_F(PngCrosstabEditorsTest, OneClickOnARemoveIconTakesTheFieldOut) {
    struct Case {
        const char *type;
        QString inputData;
        const char *container; // the chosen list's parent, when several lists share its name
        const char *chosen;
        // Rows left after one click: Extract Data starts with id and amount and keeps 1, while the
        // others start with a single field and keep 0.
        int chosenAfter;
    };
    const std::vector<Case> cases{
        {"Extract Data", "id,amount", nullptr, "extractChosenFields", 1},
        {"Crosstab", "region|id|amount:sum", "crosstabRows", "chosenFields", 0},
        {"Duplicates", "", nullptr, "duplicatesReferences", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        const QString id = addFedTask(c.type, QStringLiteral("Edited"), c.inputData);
        // The -1 stays if the handler never runs, and the check for at least one row then fails.
        int before = -1, after = -1;
        whenModal<QDialog>([&](QDialog *dialog) {
            // Looked up anew on each call, so the count after the click comes from the list the
            // dialog holds by then.
            const auto chosen = [&] {
                QWidget *root = c.container ? dialog->findChild<QWidget *>(c.container) : dialog;
                return root->findChild<QListWidget *>(c.chosen);
            };
            if (QString(c.type) == "Duplicates") { // a reference field first
                auto *available = dialog->findChild<QListWidget *>("duplicatesAvailableForReference");
                clickItem(available, available->item(0));
            } else if (QString(c.type) == "Extract Data") {
                dialog->findChild<QCheckBox *>("extractAllFields")->setChecked(false);
                settle();
            }
            before = chosen()->count();
            clickItem(chosen(), chosen()->item(0));
            // Counts entries only: a row without item flags is the text of an empty list. With the
            // last field gone, count() could still give 1 where this gives 0.
            const auto real = [](QListWidget *list) {
                int n = 0;
                for (int i = 0; i < list->count(); ++i)
                    n += list->item(i)->flags() != Qt::NoItemFlags;
                return n;
            };
            after = real(chosen());
            dialog->done(QDialog::Rejected); // closed without the unsaved-changes question
        });
        // The handler above runs while this call has the dialog open, so before and after are
        // filled in when it returns.
        page->openTaskEditor(id);
        EXPECT_GE(before, 1);
        EXPECT_EQ(after, c.chosenAfter);
    }
}

TEST_F(PngCrosstabEditorsTest, ExportPngSavesTheFolderAndAnEmptyNameAsExport) {
    const QString id = controller().addTask({.type = "Export to PNG", .position = {0, 0}, .name = "Png"});
    // Stands in for the folder dialog, so the Browse click gets /charts at once.
    EditorPickers::setFolderPicker([](QWidget *, const QString &) { return QStringLiteral("/charts"); });
    QString preview;
    whenModal<QDialog>([&](QDialog *dialog) {
        auto *name = dialog->findChild<QLineEdit *>("pngFileName");
        name->setText("");
        // setText does not emit textEdited, which Qt keeps for the user's typing, so the signal is
        // sent by hand.
        emit name->textEdited("");
        preview = dialog->findChild<QLabel *>("pngPreview")->text();
        button(dialog, "pngBrowse")->click();
        dialog->findChild<QCheckBox *>("pngFooter")->setChecked(true);
        button(dialog, "taskEditorSave")->click();
    });
    page->openTaskEditor(id);
    EXPECT_EQ(preview, "Preview: export.png");
    // The folder and the fallback name are joined as /charts/export, without the .png that the
    // preview shows.
    EXPECT_EQ(task(id)->inputData, "/charts/export|||footer");
}

TEST_F(PngCrosstabEditorsTest, CrosstabSavesRowsColumnAndAValueWithItsMethod) {
    const QString id = addFedTask("Crosstab", "Pivot");
    whenModal<QDialog>([&](QDialog *dialog) {
        // Rows and Column each have a list named availableFields, so the search starts from the
        // container.
        auto *rows = dialog->findChild<QWidget *>("crosstabRows")->findChild<QListWidget *>("availableFields");
        emit rows->itemClicked(rows->item(2)); // region
        settle();
        auto *column = dialog->findChild<QWidget *>("crosstabColumn")->findChild<QListWidget *>("availableFields");
        emit column->itemClicked(column->item(0)); // id
        settle();
        auto *values = dialog->findChild<QListWidget *>("crosstabValueSource");
        // With region and id already placed, amount is the first row here; at the start it is row
        // 1, as the next test uses it.
        emit values->itemClicked(values->item(0)); // amount, summed
        settle();
        QComboBox *method = nullptr;
        // The method box exists only once the value's row has been built, so it is waited for.
        ASSERT_TRUE(
            waitFor([&] { return (method = dialog->findChild<QComboBox *>("crosstabValueMethod")) != nullptr; }));
        method->setCurrentIndex(1);
        // setCurrentIndex alone does not emit activated, the signal for a user's choice. Index 1
        // is Average, saved as avg.
        emit method->activated(1);
        button(dialog, "taskEditorSave")->click();
    });
    page->openTaskEditor(id);
    EXPECT_EQ(task(id)->inputData, "region|id|amount:avg");
}

// Sum and Average fail on text, so a text value is offered neither and starts as Concat; a number is
// offered all eight methods and starts as Sum.
TEST_F(PngCrosstabEditorsTest, CrosstabOffersSumAndAverageOnlyForNumericValues) {
    const QString id = addFedTask("Crosstab", "Pivot");
    QStringList offered;
    whenModal<QDialog>([&](QDialog *dialog) {
        auto *values = dialog->findChild<QListWidget *>("crosstabValueSource");
        // The lower row goes first: if region leaves the list, amount is still row 1, whereas
        // taking amount first could move region up.
        for (int row : {2, 1}) { // region, then amount
            clickItem(values, values->item(row));
            settle();
        }
        auto *chosen = dialog->findChild<QListWidget *>("crosstabValues");
        for (int row = 0; row < chosen->count(); ++row) {
            // Every chosen row has its own method box under the same name, so it is found through
            // the row's item widget.
            auto *method = chosen->itemWidget(chosen->item(row))->findChild<QComboBox *>("crosstabValueMethod");
            QStringList labels;
            for (int i = 0; i < method->count(); ++i)
                labels << method->itemText(i);
            // The preselected method comes first, then the whole offer, so one string checks both,
            // in the order the fields were clicked.
            offered << method->currentText() + ": " + labels.join(',');
        }
        button(dialog, "taskEditorSave")->click();
    });
    page->openTaskEditor(id);
    EXPECT_EQ(offered, (QStringList{"Concat: Count,Min,Max,Concat,First,Last",
                                    "Sum: Sum,Average,Count,Min,Max,Concat,First,Last"}));
    // Rows and column are empty, hence the two leading bars. Concat also saves its separator, a
    // comma percent-encoded as %2C, while sum has no third part.
    EXPECT_EQ(task(id)->inputData, "||region:concat:%2C;amount:sum");
}

TEST_F(PngCrosstabEditorsTest, CrosstabCancelAfterAChangeAsksAndKeepsTheTask) {
    const QString id = addFedTask("Crosstab", "Pivot", "region|id|amount:sum");
    QString question;
    whenModal<QDialog>([&](QDialog *dialog) {
        auto *rows = dialog->findChild<QWidget *>("crosstabRows")->findChild<QListWidget *>("chosenFields");
        // Takes region out of the rows, which gives the dialog a change to ask about.
        clickItem(rows, rows->item(0));
        // Registered before Cancel is clicked, because the question opens as a second modal dialog
        // inside that click.
        whenModal<QMessageBox>([&](QMessageBox *box) {
            question = box->text();
            box->findChild<QPushButton *>("discardChangesButton")->click();
        });
        button(dialog, "taskEditorCancel")->click();
    });
    page->openTaskEditor(id);
    EXPECT_EQ(question, "Discard the changes to this task?");
    // The configuration still has region, so the removal stayed within the dialog and never
    // reached the task.
    EXPECT_EQ(task(id)->inputData, "region|id|amount:sum");
}

} // namespace
