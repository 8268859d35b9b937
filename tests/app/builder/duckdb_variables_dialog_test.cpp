// The variables dialog and the insert picker on a real project session.

#include "../shell/modal_helper.h"
#include "builder/duckdb_variables_dialog.h"
#include "project/duckdb_manager.h"
#include "project/quindle_schema_initializer.h"

#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

using namespace kto;

namespace {

// Each test has its own manager and a project in a temporary folder. The folder is declared before
// the manager, so the manager is destroyed first and the project file is not removed from under
// it.
class DuckDbVariablesDialogTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    DuckDbManager manager;
    QString path;

    void SetUp() override {
        path = dir.filePath("vars.kto");
        manager.openProject(path);
        QuindleSchemaInitializer::createQuindleSchema(manager);
        // Two plain names and one with a dot. The dotted one plays the flow variable that the
        // dialog and the picker leave out, so three variables are set but two are expected in the
        // lists.
        manager.execute("SET VARIABLE vTotal = 1234567");
        manager.execute("SET VARIABLE vCount = 3");
        manager.execute("SET VARIABLE \"vAvg.Task002\" = 2");
    }
    // A missing table gives an empty list, so a comparison fails with a readable message and not
    // with a crash.
    QStringList cellTexts(QTableWidget *table, int column) {
        QStringList texts;
        for (int r = 0; table && r < table->rowCount(); ++r)
            texts << table->item(r, column)->text();
        return texts;
    }
    // Returns the first message label not hidden within the dialog, or an empty text if there is
    // none.
    QString message(QDialog *dialog) {
        for (QLabel *label : dialog->findChildren<QLabel *>("variablesMessage"))
            if (label->isVisibleTo(dialog))
                return label->text();
        return {};
    }
};

// Does nothing when no button has exactly this text, and the box then stays open.
void pressLabelled(QMessageBox *box, const QString &text) {
    for (QAbstractButton *button : box->buttons())
        if (button->text() == text)
            button->click();
}

} // namespace

TEST_F(DuckDbVariablesDialogTest, ListsPlainSessionVariablesAndDeleteAllOnlyAfterYes) {
    DuckDbVariablesDialog dialog(manager, path, loadSessionVariableRows(manager, path), {});
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), "System variables");
    ASSERT_NE(dialog.table(), nullptr);
    QStringList names = cellTexts(dialog.table(), 0);
    // Sorted because the order of the rows is not what is being checked.
    names.sort();
    EXPECT_EQ(names, (QStringList{"vCount", "vTotal"})) << "flow variables stay out";
    // The value 1234567 is shown with separators between the thousands.
    EXPECT_TRUE(cellTexts(dialog.table(), 1).contains("1,234,567"));
    EXPECT_TRUE(dialog.deleteAllButton()->isEnabled());

    // Prepared before the click, because the click does not return until the question is answered.
    test::whenModal<QMessageBox>([](QMessageBox *box) { pressLabelled(box, "Cancel"); });
    dialog.deleteAllButton()->click();
    EXPECT_EQ(loadSessionVariableRows(manager, path).size(), 2) << "Cancel resets nothing";

    test::whenModal<QMessageBox>([](QMessageBox *box) { pressLabelled(box, "Delete all"); });
    dialog.deleteAllButton()->click();
    // The condition never holds, so this is just a pause of 50 ms in which pending events can run.
    test::waitFor([] { return false; }, 50);
    // Reads the session again and not the dialog's table, so it shows that the variables are
    // really reset. The next check shows that the flow variable kept its value of 2.
    EXPECT_TRUE(loadSessionVariableRows(manager, path).isEmpty());
    EXPECT_EQ(manager.query("SELECT getvariable('vAvg.Task002') AS v").first().value("v").toInt(), 2);
    EXPECT_EQ(message(&dialog), "No variables initiated during this session");
    EXPECT_FALSE(dialog.deleteAllButton()->isEnabled());
    dialog.closeButton()->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

TEST_F(DuckDbVariablesDialogTest, RunVariablesFirstAndAllOnRequest) {
    DuckDbVariablesDialogOptions options;
    // Quoted and in capitals, yet it has to find vTotal: featured names are matched without regard
    // to quotes or case.
    options.featuredNames = {"\"VTOTAL\""};
    options.preferFeaturedOnly = true;
    options.contextHint = "Count task";
    DuckDbVariablesDialog dialog(manager, path, loadSessionVariableRows(manager, path), options);
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), "Variables from this run");
    EXPECT_EQ(cellTexts(dialog.table(), 0), QStringList{"vTotal"});
    ASSERT_NE(dialog.showAllButton(), nullptr);
    dialog.showAllButton()->click();
    EXPECT_TRUE(dialog.isShowingAll());
    EXPECT_EQ(cellTexts(dialog.table(), 0).size(), 2);
    // The button is asked for again after the click, since the dialog no longer has one when all
    // rows are shown.
    EXPECT_EQ(dialog.showAllButton(), nullptr) << "nothing more to expand";
}

// Narrows the list, picks an entry, and then opens a second picker on a session without plain
// variables.
TEST_F(DuckDbVariablesDialogTest, PickerSearchesAndInsertsThePlaceholder) {
    {
        DuckDbVariablesInsertPickerDialog picker(manager, path);
        picker.show();
        // The list is filled some time after the picker is built, so the rows have to be waited
        // for.
        ASSERT_TRUE(test::waitFor([&] { return picker.list()->count() == 2; }));
        picker.searchField()->setText("count");
        ASSERT_EQ(picker.list()->count(), 1);
        picker.searchField()->setText("zzz");
        EXPECT_EQ(picker.messageLabel()->text(), "No matches.");
        // Clearing the search brings both rows back. Index 1 is then vTotal, the second row after
        // vCount.
        picker.searchField()->clear();
        emit picker.list()->itemClicked(picker.list()->item(1));
        EXPECT_EQ(picker.result(), QDialog::Accepted);
        EXPECT_EQ(picker.chosen(), "{{vTotal}}");
    }
    // The dotted variable is still set, but as the picker leaves it out, the session counts as
    // empty.
    manager.execute("RESET VARIABLE vTotal");
    manager.execute("RESET VARIABLE vCount");
    DuckDbVariablesInsertPickerDialog empty(manager, path);
    EXPECT_TRUE(test::waitFor(
        [&] { return empty.messageLabel()->text() == "No variables in this session (duckdb_variables() is empty)."; }));
    EXPECT_EQ(empty.chosen(), std::nullopt);
}

TEST(DuckDbVariableF2Scope, F2InTheFieldInsertsTheChosenVariableAtTheCaret) {
    QTemporaryDir dir;
    const QString path = dir.filePath("f2.kto");
    // The F2 scope is given a path but no manager, so the variable is set in the shared instance.
    // A project left open there has to be closed first.
    DuckDbManager &manager = DuckDbManager::instance();
    manager.closeProject();
    manager.openProject(path);
    manager.execute("SET VARIABLE vRegion = 'West'");
    QLineEdit field("out_");
    field.show();
    // Four characters in, the caret stands after "out_", and the placeholder is expected there.
    field.setCursorPosition(4);
    installDuckDbVariableF2Scope(&field, path);

    test::whenModal<DuckDbVariablesInsertPickerDialog>([](DuckDbVariablesInsertPickerDialog *picker) {
        ASSERT_TRUE(test::waitFor([&] { return picker->list()->count() > 0; }));
        emit picker->list()->itemClicked(picker->list()->item(0));
    });
    QKeyEvent f2(QEvent::KeyPress, Qt::Key_F2, Qt::NoModifier);
    QApplication::sendEvent(&field, &f2);
    EXPECT_EQ(field.text(), "out_{{vRegion}}");

    test::whenModal<DuckDbVariablesInsertPickerDialog>(
        [](DuckDbVariablesInsertPickerDialog *picker) { picker->reject(); });
    QApplication::sendEvent(&field, &f2);
    EXPECT_EQ(field.text(), "out_{{vRegion}}") << "Cancel inserts nothing";

    // One handler serves both key presses, since the two braces together open a single picker.
    test::whenModal<DuckDbVariablesInsertPickerDialog>(
        [](DuckDbVariablesInsertPickerDialog *picker) { picker->reject(); });
    for (int i = 0; i < 2; ++i) {
        QKeyEvent brace(QEvent::KeyPress, Qt::Key_BraceLeft, Qt::NoModifier, "{");
        QApplication::sendEvent(&field, &brace);
    }
    EXPECT_EQ(field.text(), "out_{{vRegion}}") << "a cancelled \"{{\" leaves neither brace";
    // The instance outlives this test, so the project is closed before its temporary folder goes.
    manager.closeProject();
}

// While a run holds the session's connection, the picker opens at once and says it is reading; the variables
// follow when the statement is done, instead of the window waiting for it.
TEST_F(DuckDbVariablesDialogTest, ThePickerDoesNotWaitForARunningStatement) {
    std::atomic<bool> running = false;
    std::thread run([&] {
        // Set just before the query and not during it, so seeing it true does not yet mean the
        // connection is taken; the short sleep below covers that gap.
        running = true;
        // The join makes 15000 times 15000, or 225 million, pairs, to keep the statement running
        // well past the opening of the picker.
        manager.query("SELECT sum(a.range * b.range) FROM range(15000) a, range(15000) b");
    });
    while (!running)
        std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(100)); // the statement has the connection
    // The time covers building the picker, showing it and handling its first events.
    QElapsedTimer opening;
    opening.start();
    auto picker = std::make_unique<DuckDbVariablesInsertPickerDialog>(manager, path);
    picker->show();
    QApplication::processEvents();
    const qint64 took = opening.elapsed();
    const QString shownFirst = picker->messageLabel()->text();
    // Time and text were taken before this line, while the statement could still be running. The
    // variables can arrive only after it.
    run.join();
    EXPECT_LT(took, 500) << "the window waited for the running statement";
    EXPECT_EQ(shownFirst, "Loading variables\u2026");
    EXPECT_TRUE(test::waitFor([&] { return picker->list()->count() == 2; }));
}

// A blank project path: F2 does not reach the field or its window, no picker opens, and "{{" leaves no brace
// as after a cancelled picker.
TEST(DuckDbVariableF2Scope, WithoutAProjectTheKeysAreTakenAndNothingOpens) {
    // Qt passes a key that a field ignores on to its parent. This window records such keys, so an
    // empty list means that the field's side took F2.
    class Window : public QWidget {
    public:
        QList<int> keys;

    protected:
        void keyPressEvent(QKeyEvent *event) override { keys << event->key(); }
    };
    // No path at all and a path of spaces have to behave alike.
    for (const std::optional<QString> &path : {std::optional<QString>(), std::optional<QString>("  ")}) {
        Window window;
        auto *field = new QLineEdit("out_", &window);
        window.show();
        field->setCursorPosition(4);
        installDuckDbVariableF2Scope(field, path);
        // No handler is prepared, so a picker opening by mistake would hold up sendEvent; the
        // watchdog is asked at the end whether it had to step in.
        test::ModalWatchdog watchdog(3000);
        QKeyEvent f2(QEvent::KeyPress, Qt::Key_F2, Qt::NoModifier);
        QApplication::sendEvent(field, &f2);
        EXPECT_TRUE(window.keys.isEmpty());
        for (int i = 0; i < 2; ++i) {
            QKeyEvent brace(QEvent::KeyPress, Qt::Key_BraceLeft, Qt::NoModifier, "{");
            QApplication::sendEvent(field, &brace);
        }
        EXPECT_FALSE(watchdog.fired());
        EXPECT_EQ(field->text(), "out_");
        EXPECT_EQ(field->cursorPosition(), 4);
    }
}
