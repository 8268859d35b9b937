// Benford Analysis, Do SCRIPT, Do Flow and External Script opened from the canvas off screen.

#include "editor_dialog_fixture.h"
#include "editors/editor_widgets.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>

using namespace kto;
using test::waitFor;
using test::whenModal;

namespace {

class ScriptEditorsTest : public test::EditorDialogTest {
protected:
    void TearDown() override {
        EditorPickers::setFilePicker({});
        EditorDialogTest::TearDown();
    }
    void reloadLists() {
        controller().reloadMetadata();
        ASSERT_TRUE(waitFor([&] { return !controller().session().isLoadingKtoMetadata; }));
    }
};

TEST_F(ScriptEditorsTest, BenfordOffersOnlyNumericFieldsAndSavesOnceOneIsChosen) {
    const QString id = addFedTask("Benford Analysis", "Benford1");
    bool saveEnabledBefore = true;
    QStringList offered;
    whenModal<QDialog>([&](QDialog *dialog) {
        saveEnabledBefore = button(dialog, "taskEditorSave")->isEnabled();
        auto *field = dialog->findChild<QComboBox *>("benfordField");
        for (int i = 0; i < field->count(); ++i)
            offered << field->itemData(i).toString();
        field->setCurrentIndex(1);
        emit field->activated(1);
        auto *digits = dialog->findChild<QComboBox *>("benfordDigits");
        digits->setCurrentIndex(1);
        emit digits->activated(1);
        button(dialog, "taskEditorSave")->click();
    });
    page->openTaskEditor(id);
    EXPECT_FALSE(saveEnabledBefore);
    EXPECT_EQ(offered, (QStringList{"id", "amount"}));
    EXPECT_EQ(task(id)->inputData, "amount|2");
    EXPECT_EQ(task(id)->outputTableName, "Benford1");
}

TEST_F(ScriptEditorsTest, DoScriptPreselectsTheFirstScriptWhenTheStoredOneVanished) {
    manager.execute("INSERT INTO kto_meta.sql_scripts (script_id, name, body) VALUES ('s1', 'Load', 'SELECT 1'), "
                    "('s2', 'Clean', 'SELECT 2')");
    reloadLists();
    const QString id =
        controller().addTask({.type = "Do SCRIPT", .position = {0, 0}, .name = "Run", .inputData = "Gone"});
    QString shown, said;
    whenModal<QDialog>([&](QDialog *dialog) {
        shown = dialog->findChild<QComboBox *>("doScriptChoice")->currentText();
        said = dialog->findChild<QLabel *>("doScriptMessage")->text();
        button(dialog, "taskEditorSave")->click();
    });
    page->openTaskEditor(id);
    // The sidebar lists the scripts by name, so Clean is the first.
    EXPECT_EQ(shown, "Clean");
    EXPECT_EQ(said, "The script \"Gone\" is no longer in the project; \"Clean\" is selected instead.");
    EXPECT_EQ(task(id)->inputData, "Clean");
}

TEST_F(ScriptEditorsTest, DoFlowFindsAFlowWhoseIdIsGoneByItsName) {
    manager.execute("INSERT INTO kto_meta.flows (flow_id, name, flow_json) VALUES ('new-id', 'Monthly', '{}')");
    const QString id = controller().addTask({.type = "Do Flow",
                                             .position = {0, 0},
                                             .name = "Do Flow Monthly",
                                             .inputData = R"({"flow_id":"old-id","flow_name":"Monthly"})"});
    QString shown;
    whenModal<QDialog>([&](QDialog *dialog) {
        auto *choice = dialog->findChild<QComboBox *>("doFlowChoice");
        ASSERT_TRUE(waitFor([&] { return choice->isEnabled() && choice->count() > 0; }));
        shown = choice->currentText();
        button(dialog, "taskEditorSave")->click();
    });
    page->openTaskEditor(id);
    EXPECT_EQ(shown, "Monthly");
    EXPECT_EQ(task(id)->inputData, R"({"flow_id":"new-id","flow_name":"Monthly"})");
}

// A stored flow that its id no longer finds is looked up by name; the editor says why none is chosen.
TEST_F(ScriptEditorsTest, DoFlowSaysWhetherTheStoredFlowIsGoneOrItsNameIsShared) {
    manager.execute("INSERT INTO kto_meta.flows (flow_id, name, flow_json) VALUES ('f1', 'Daily', '{}'), "
                    "('f2', 'Monthly', '{}'), ('f3', 'Monthly', '{}')");
    const struct {
        const char *name;
        const char *said;
    } cases[] = {
        {"Weekly", "The flow \"Weekly\" is no longer in the project."},
        {"Monthly", "The flow name \"Monthly\" is ambiguous: 2 flows of the project bear it. Choose one."},
    };
    for (const auto &c : cases) {
        const QString id = controller().addTask(
            {.type = "Do Flow",
             .position = {0, 0},
             .name = QStringLiteral("Do Flow ") + c.name,
             .inputData = QStringLiteral(R"({"flow_id":"old-id","flow_name":"%1"})").arg(QLatin1String(c.name))});
        QString shown, said;
        whenModal<QDialog>([&](QDialog *dialog) {
            auto *choice = dialog->findChild<QComboBox *>("doFlowChoice");
            EXPECT_TRUE(waitFor([&] { return choice->isEnabled() && choice->count() > 0; }));
            shown = choice->currentText();
            said = dialog->findChild<QLabel *>("doFlowMessage")->text();
            // The stored id is dropped, which Cancel counts as a change.
            whenModal<QMessageBox>(
                [](QMessageBox *box) { box->findChild<QPushButton *>("discardChangesButton")->click(); });
            button(dialog, "taskEditorCancel")->click();
        });
        page->openTaskEditor(id);
        EXPECT_EQ(shown, "") << c.name;
        EXPECT_EQ(said.toStdString(), c.said);
    }
}

TEST_F(ScriptEditorsTest, DoFlowLeavesOutTheCurrentFlowAndNamesTheTaskAfterTheChoice) {
    manager.execute("INSERT INTO kto_meta.flows (flow_id, name, flow_json) VALUES ('other', 'Monthly', '{}')");
    const QString id = controller().addTask({.type = "Do Flow", .position = {0, 0}, .name = "Do Flow"});
    QStringList offered;
    QString refusal;
    whenModal<QDialog>([&](QDialog *dialog) {
        auto *choice = dialog->findChild<QComboBox *>("doFlowChoice");
        ASSERT_TRUE(waitFor([&] { return choice->isEnabled() && choice->count() > 0; }));
        for (int i = 0; i < choice->count(); ++i)
            offered << choice->itemText(i);
        button(dialog, "taskEditorSave")->click();
        refusal = dialog->findChild<QLabel *>("taskEditorMessage")->text();
        choice->setCurrentIndex(0);
        emit choice->activated(0);
        button(dialog, "taskEditorSave")->click();
    });
    page->openTaskEditor(id);
    EXPECT_EQ(offered, QStringList{"Monthly"}); // not "Edits", the flow being edited
    EXPECT_EQ(refusal, "Select a flow.");
    EXPECT_EQ(task(id)->name, "Do Flow Monthly");
    EXPECT_EQ(task(id)->inputData, R"({"flow_id":"other","flow_name":"Monthly"})");
}

TEST_F(ScriptEditorsTest, ExternalScriptTakesThePickedFileAndCancelAsksFirst) {
    const QString id = controller().addTask({.type = "External Script", .position = {0, 0}, .name = "Batch"});
    QStringList pickerAsked;
    EditorPickers::setFilePicker([&](QWidget *, const QString &title, const QStringList &nameFilters) {
        pickerAsked << title << nameFilters;
        return QStringLiteral("/opt/jobs/nightly.sh");
    });
    bool asked = false;
    QStringList shown;
    whenModal<QDialog>([&](QDialog *dialog) {
        // What the editor offers is what this system runs: a .sh through /bin/sh, or a program.
        for (QLabel *label : dialog->findChildren<QLabel *>())
            shown << label->text();
        shown << dialog->findChild<QLineEdit *>("externalScriptPath")->placeholderText();
        button(dialog, "externalScriptBrowse")->click();
        whenModal<QMessageBox>([&](QMessageBox *box) {
            asked = true;
            box->findChildren<QPushButton *>().first()->text() == "Keep Editing"
                ? box->findChildren<QPushButton *>().first()->click()
                : box->reject();
        });
        button(dialog, "taskEditorCancel")->click();
        button(dialog, "taskEditorSave")->click();
    });
    page->openTaskEditor(id);
    EXPECT_EQ(pickerAsked, (QStringList{"Select script", "Shell scripts (*.sh)", "All files, for programs (*)"}));
    EXPECT_TRUE(shown.contains("Shell script or program (.sh or executable file)")) << shown.join('|').toStdString();
    EXPECT_TRUE(shown.contains("/path/to/script.sh or {{vPath}}"));
    for (const QString &text : shown)
        EXPECT_FALSE(text.contains(".bat") || text.contains("batch file") || text.contains("C:\\"))
            << text.toStdString();
    EXPECT_TRUE(asked);
    EXPECT_EQ(task(id)->inputData, "/opt/jobs/nightly.sh");
}

} // namespace
