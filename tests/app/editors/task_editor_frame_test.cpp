// The frame every editor shares, over a minimal view: the refusal line, the unsaved-changes question,
// the Update Field Flow button, embedded capture and the save through the apply path.

#include "editor_dialog_fixture.h"
#include "editors/task_editor_dialogs.h"
#include "editors/task_editor_frame.h"
#include "editors/task_editor_model.h"

#include <QLabel>
#include <QMessageBox>

using namespace kto;
using test::waitFor;
using test::whenModal;

namespace {

// Stores the line's text as the configuration; refuses an empty text.
class LineModel : public TaskEditorModel {
public:
    LineModel(QString title, QString text) : title_(std::move(title)), text_(std::move(text)) {}
    void setText(const QString &text) { text_ = text; }
    TaskEditResult currentValues() const override { return {.title = title_, .configuration = text_}; }
    TaskEditorSaveOutcome save() const override {
        if (text_.isEmpty())
            return TaskEditorSaveOutcome::refuse("Enter a text.");
        return TaskEditorSaveOutcome::accept(currentValues());
    }
    QVariantMap captureForViewTables() const override { return {{"commentText", text_}}; }

private:
    QString title_, text_;
};

class LineView : public TaskEditorView {
public:
    LineView(LineModel model, bool embedded) : TaskEditorView(embedded), model_(std::move(model)) {
        line = new QLineEdit(this);
        line->setObjectName("line");
        connect(line, &QLineEdit::textEdited, this, [this](const QString &text) {
            model_.setText(text);
            emit changed();
        });
    }
    const TaskEditorModel &editorModel() const override { return model_; }
    QLineEdit *line;

private:
    LineModel model_;
};

class TaskEditorFrameTest : public test::EditorDialogTest {
protected:
    void open(const QString &id, bool updateFieldFlow = false) {
        const TaskEditorEntry &entry = *TaskEditorRegistry::find("Comments");
        if (updateFieldFlow)
            task(id)->fieldPropagationStatus = kFieldFlowNeedsAttention;
        else
            task(id)->fieldPropagationStatus = kFieldFlowComplete;
        TaskEditorSession session(controller(), manager, page.get(), id, entry);
        auto *view = new LineView(LineModel(task(id)->name, task(id)->inputData), false);
        view->line->setText(task(id)->inputData);
        runTaskEditorDialog(session, view, {.maxWidth = 600}, "lineEditorDialog");
    }
    static void type(QDialog *dialog, const QString &text) {
        auto *line = dialog->findChild<QLineEdit *>("line");
        line->setText(text);
        emit line->textEdited(text);
    }
};

TEST_F(TaskEditorFrameTest, ARefusalStaysInTheDialogAndAnAcceptedSaveIsOneUndoStep) {
    const QString id = addFedTask("Comments", "Note", "old");
    task(id)->status = TaskStatus::completed;
    const int undoBefore = controller().history().cursor();
    QString refusal;
    bool openAfterRefusal = false, messageHiddenOnEdit = false;
    whenModal<QDialog>([&](QDialog *dialog) {
        type(dialog, "");
        button(dialog, "taskEditorSave")->click();
        auto *message = dialog->findChild<QLabel *>("taskEditorMessage");
        refusal = message->isVisible() ? message->text() : QString();
        openAfterRefusal = dialog->isVisible();
        type(dialog, "new text");
        messageHiddenOnEdit = !message->isVisible();
        button(dialog, "taskEditorSave")->click();
    });
    open(id);
    EXPECT_EQ(refusal, "Enter a text.");
    EXPECT_TRUE(openAfterRefusal);
    EXPECT_TRUE(messageHiddenOnEdit);
    EXPECT_EQ(task(id)->inputData, "new text");
    EXPECT_EQ(task(id)->status, TaskStatus::notProcessed);
    EXPECT_EQ(controller().history().cursor(), undoBefore + 1);
    EXPECT_FALSE(controller().flow().saved);
}

TEST_F(TaskEditorFrameTest, ClosingWithUnsavedChangesAsksAndKeepEditingKeepsTheDialog) {
    const QString id = addFedTask("Comments", "Note", "old");
    const int undoBefore = controller().history().cursor();
    QString question;
    bool openAfterKeep = false;
    whenModal<QDialog>([&](QDialog *dialog) {
        type(dialog, "changed");
        whenModal<QMessageBox>([&](QMessageBox *box) {
            question = box->text();
            box->findChildren<QPushButton *>().first()->text() == "Keep Editing"
                ? box->findChildren<QPushButton *>().first()->click()
                : box->reject();
        });
        button(dialog, "taskEditorCancel")->click();
        openAfterKeep = dialog->isVisible();
        whenModal<QMessageBox>(
            [&](QMessageBox *box) { box->findChild<QPushButton *>("discardChangesButton")->click(); });
        dialog->close(); // the window's close button
    });
    open(id);
    EXPECT_EQ(question, "Discard the changes to this task?");
    EXPECT_TRUE(openAfterKeep);
    EXPECT_EQ(task(id)->inputData, "old");
    EXPECT_EQ(controller().history().cursor(), undoBefore);
}

TEST_F(TaskEditorFrameTest, AnUnchangedEditorClosesWithoutAsking) {
    const QString id = addFedTask("Comments", "Note", "old");
    bool asked = false;
    whenModal<QDialog>([&](QDialog *dialog) {
        // An edit undone by hand is no change.
        type(dialog, "x");
        type(dialog, "old");
        whenModal<QMessageBox>(
            [&](QMessageBox *box) {
                asked = true;
                box->reject();
            },
            300);
        button(dialog, "taskEditorCancel")->click();
    });
    open(id);
    EXPECT_FALSE(asked);
}

TEST_F(TaskEditorFrameTest, UpdateFieldFlowShowsOnlyWhenTheFieldsNeedAttention) {
    const QString id = addFedTask("Comments", "Note", "old");
    bool shown[2] = {true, false};
    for (int i = 0; i < 2; ++i) {
        whenModal<QDialog>([&, i](QDialog *dialog) {
            auto *update = button(dialog, "taskEditorUpdateFieldFlow");
            shown[i] = update && update->isVisible();
            button(dialog, "taskEditorCancel")->click();
        });
        open(id, i == 1);
    }
    EXPECT_FALSE(shown[0]);
    EXPECT_TRUE(shown[1]);
}

TEST(TaskEditorViewTest, AnEmbeddedViewHandsItsValuesToTheRunnerWithoutChecks) {
    LineView view(LineModel("Comments", ""), true);
    EXPECT_TRUE(view.embedded());
    EXPECT_EQ(view.captureForViewTables(), (QVariantMap{{"commentText", ""}}));
}

} // namespace
