// F2 in the editors' formula and number fields: the picker opens over what that field offers and the
// choice lands at the cursor. Every case runs under a watchdog, so a picker nobody answers fails the
// test instead of hanging the run.

#include "editors/analysis_field_chooser.h"
#include "editors/field_variable_f2_scope.h"
#include "editor_dialog_fixture.h"
#include "field_variable_picker_driver.h"
#include "editors/task_details_dialog.h"
#include "editors/sample_editor.h"
#include "editors/task_editor_frame.h"

#include <QLabel>
#include <QListWidget>
#include <QTableWidget>
#include <QTest>
#include <QVBoxLayout>
#include <QWindow>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QTextEdit>

using namespace kto;
using test::ModalWatchdog;
using test::whenModal;
using test::whenModalNamed;

namespace {

class F2PickerTest : public test::EditorDialogTest {
protected:
    // What the picker showed, and the field's text once the choice was inserted.
    struct Seen {
        QString pickerTitle;
        QStringList offered;
        QString text;
    };

    // Types the text, puts the cursor at `cursor`, presses F2 and picks the row of the picker whose text
    // first cell starts with `choice`, with the arrow keys and Enter.
    static Seen pressF2(QWidget *field, const QString &text, int cursor, const QString &choice) {
        Seen seen;
        setText(field, text, cursor);
        whenModalNamed<QDialog>("fieldVariablePicker", [&](QDialog *picker) {
            // With a Korvel project the session variables are read first, off the user-interface thread.
            test::waitFor([picker] { return !picker->property("loading").toBool(); });
            seen.pickerTitle = picker->windowTitle();
            const QList<test::PickerRow> rows = test::pickerRows(picker);
            int chosen = -1;
            for (int i = 0; i < rows.size(); ++i) {
                seen.offered << rows[i].section + ": " + rows[i].text();
                if (chosen < 0 && rows[i].cells.value(0).startsWith(choice))
                    chosen = i;
            }
            if (chosen >= 0)
                test::choosePickerRow(picker, chosen);
            else
                picker->reject();
        });
        QKeyEvent f2(QEvent::KeyPress, Qt::Key_F2, Qt::NoModifier);
        QApplication::sendEvent(field, &f2);
        seen.text = textOf(field);
        return seen;
    }

    // The plain fields are line or plain-text edits; the rich formula fields are text edits.
    template <typename Edit>
    static void placeText(Edit *edit, const QString &text, int cursor) {
        edit->setPlainText(text);
        QTextCursor at = edit->textCursor();
        at.setPosition(cursor);
        edit->setTextCursor(at);
    }
    static void setText(QWidget *field, const QString &text, int cursor) {
        if (auto *line = qobject_cast<QLineEdit *>(field)) {
            line->setText(text);
            line->setCursorPosition(cursor);
        } else if (auto *plain = qobject_cast<QPlainTextEdit *>(field)) {
            placeText(plain, text, cursor);
        } else if (auto *rich = qobject_cast<QTextEdit *>(field)) {
            placeText(rich, text, cursor);
        }
    }
    static QString textOf(QWidget *field) {
        if (auto *line = qobject_cast<QLineEdit *>(field))
            return line->text();
        if (auto *plain = qobject_cast<QPlainTextEdit *>(field))
            return plain->toPlainText();
        if (auto *rich = qobject_cast<QTextEdit *>(field))
            return rich->toPlainText();
        return {};
    }

    // A Count between the source and the task, so the task has its vCount variable to offer (the editor
    // refreshes the variables from upstream when it opens).
    QString addCountedTask(const QString &type) {
        const QString count = addFedTask("Count", "Count1");
        QString id = controller().addTask({.type = type, .position = {400, 0}, .name = type});
        controller().connectTasks(count, id);
        if (task(id)->getPrimaryInputFields().isEmpty())
            task(id)->setPrimaryInputFields(task(count)->getPrimaryInputFields());
        return id;
    }

    QString joinWithAdvancedFormula() {
        const QString left = addFedTask("Count", "Count1");
        const QString right = controller().addTask({.type = "Open Table",
                                                    .position = {0, 200},
                                                    .name = "Regions",
                                                    .inputData = "Regions",
                                                    .outputTableName = "Regions"});
        task(left)->setOutputFields({AclField("amount", "Numeric", 1, 8, 2)});
        task(right)->setOutputFields({AclField("code", "Character", 1, 20)});
        QString join = controller().addTask(
            {.type = "Join Table",
             .position = {200, 100},
             .name = "Join1",
             .inputData = "|||" + left + "|" + right +
                          R"J(|||JC1|{"mode":"advanced","conditions":[{"left":"amount","op":">","right":"code"}]})J"});
        controller().connectTasks(left, join);
        controller().connectTasks(right, join);
        return join;
    }
};

TEST_F(F2PickerTest, F2OpensThePickerOverTheFieldsOfferAndInsertsAtTheCursor) {
    struct Case {
        const char *type;
        const char *field;
        QString text;
        int cursor;
        QString choice;
        const char *title;
        QStringList firstOffered; // the picker's list starts with these
        QString inserted;
    };
    // "$v" stands for the qualified name of the Count's variable, "$label" for its row in the picker.
    const Case cases[] = {
        // Filters offer the input fields by name, then the variables.
        {"Total",
         "taskFilterExpression",
         "amount >  AND region = 'N'",
         9,
         "vCount",
         "Insert field or variable",
         {"Fields: amount | Numeric, 2 decimals", "Fields: id | Numeric", "Fields: region | Character"},
         "amount > {{$v}} AND region = 'N'"},
        {"Statistics",
         "taskFilterExpression",
         " > 1",
         0,
         "region",
         "Insert field or variable",
         {"Fields: amount | Numeric, 2 decimals"},
         "region > 1"},
        // The Sample numbers offer the fields as well as the variables.
        {"Sample",
         "sampleRowCount",
         "",
         0,
         "vCount",
         "Insert field or variable",
         {"Fields: amount | Numeric, 2 decimals"},
         "{{$v}}"},
        {"Set Variable",
         "setVariableValue_0",
         "amount * ",
         9,
         "amount",
         "Insert field or variable",
         {"Fields: amount | Numeric, 2 decimals"},
         "amount * amount"},
        // An Advanced join formula offers its own side's fields.
        {"Join Table",
         "joinConditionLeft_0",
         "amount",
         0,
         "vCount",
         "Insert field or variable",
         {"Fields: amount | Numeric, 2 decimals", "Variables: $label"},
         "{{$v}}amount"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        const QString id = QLatin1String(c.type) == "Join Table" ? joinWithAdvancedFormula() : addCountedTask(c.type);
        ModalWatchdog watchdog;
        Seen seen;
        bool found = false;
        whenModal<QDialog>([&](QDialog *dialog) {
            QWidget *field = dialog->findChild<QWidget *>(c.field);
            found = field != nullptr;
            if (found)
                seen = pressF2(field, c.text, c.cursor, c.choice);
            closeTaskEditorDialog(dialog);
        });
        TaskDetailsDialog::open(page.get(), controller(), manager, id);
        ASSERT_FALSE(watchdog.fired());
        ASSERT_TRUE(found) << c.field;
        ASSERT_FALSE(task(id)->scalarVariables.isEmpty());
        const TaskScalarVariable count = task(id)->scalarVariables.first();
        QStringList expected = c.firstOffered;
        expected.replaceInStrings("$label", count.qualifiedName + " | — | " + count.dataType);
        EXPECT_EQ(seen.pickerTitle, c.title);
        ASSERT_GE(seen.offered.size(), expected.size()) << seen.offered.join(" | ").toStdString();
        EXPECT_EQ(seen.offered.mid(0, expected.size()), expected);
        EXPECT_EQ(seen.text, QString(c.inserted).replace("$v", count.qualifiedName));
    }
}

// In a Korvel project the picker also lists the session's own variables, with their values, and the
// live type of a propagated one; loop variables and task-qualified names of other tasks are left out.
TEST_F(F2PickerTest, InAKorvelProjectThePickerListsTheSessionVariables) {
    // A Count named like a flow's task gives the task-qualified name vCount.Task002.
    const QString count = addFedTask("Count", "Task002");
    const QString id = controller().addTask({.type = "Define Field", .position = {400, 0}, .name = "Banded"});
    controller().connectTasks(count, id);
    if (task(id)->getPrimaryInputFields().isEmpty())
        task(id)->setPrimaryInputFields(task(count)->getPrimaryInputFields());
    ASSERT_FALSE(task(id)->scalarVariables.isEmpty());
    const QString counted = task(id)->scalarVariables.first().qualifiedName;
    ASSERT_EQ(counted, "vCount.Task002");
    manager.execute("SET VARIABLE \"" + counted + "\" = 42::BIGINT");
    manager.execute("SET VARIABLE vThreshold = 10.5::DOUBLE");
    manager.execute("SET VARIABLE vGroupField = 'region'");
    manager.execute("SET VARIABLE \"vOther.Task099\" = 1");
    ModalWatchdog watchdog;
    Seen seen;
    whenModal<QDialog>([&](QDialog *dialog) {
        auto *formula = dialog->findChild<QTextEdit *>("defineFieldFormula");
        ASSERT_TRUE(formula);
        seen = pressF2(formula, "amount > ", 9, "vThreshold");
        closeTaskEditorDialog(dialog);
    });
    TaskDetailsDialog::open(page.get(), controller(), manager, id);
    ASSERT_FALSE(watchdog.fired());
    EXPECT_EQ(seen.text, "amount > {{vThreshold}}");
    EXPECT_TRUE(seen.offered.contains("Variables: " + counted + " | 42 | BIGINT"))
        << seen.offered.join(" / ").toStdString();
    EXPECT_TRUE(seen.offered.contains("Session variables: vThreshold | 10.5 | DOUBLE"));
    EXPECT_FALSE(seen.offered.join("|").contains("vGroupField"));
    EXPECT_FALSE(seen.offered.join("|").contains("vOther.Task099"));
}

// The editors' own settings (a count, a comment, an output name) offer the session variables as well.
TEST_F(F2PickerTest, TheEditorsSettingsFieldsListTheSessionVariables) {
    manager.execute("SET VARIABLE vThreshold = 10.5::DOUBLE");
    const struct {
        const char *type;
        const char *field;
    } cases[] = {{"Sample", "sampleRowCount"}, {"Comments", "commentText"}, {"Extract Data", "extractOutputTableName"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.type);
        const QString id = addCountedTask(c.type);
        ModalWatchdog watchdog;
        Seen seen;
        whenModal<QDialog>([&](QDialog *dialog) {
            if (QWidget *field = dialog->findChild<QWidget *>(c.field))
                seen = pressF2(field, "", 0, "vThreshold");
            closeTaskEditorDialog(dialog);
        });
        TaskDetailsDialog::open(page.get(), controller(), manager, id);
        ASSERT_FALSE(watchdog.fired());
        EXPECT_TRUE(seen.offered.contains("Session variables: vThreshold | 10.5 | DOUBLE"))
            << seen.offered.join(" / ").toStdString();
        EXPECT_EQ(seen.text, "{{vThreshold}}");
    }
}

// The Sample editor on its own, no dialog around it: every number names F2 in its hint, and F2 offers the
// input fields and the variables, a variable written "{{name}}" also in the ACL mode.
TEST_F(F2PickerTest, TheSampleNumbersNameF2AndOfferFieldsAndVariables) {
    const TaskScalarVariable counted{
        .baseVariableName = "vCount", .qualifiedName = "COUNT1_Task3", .sourceTaskId = "Task3", .dataType = "Integer"};
    const FieldList fields{AclField("amount", "Numeric", 1, 8, 2), AclField("region", "Character", 9, 10)};
    struct Case {
        const char *config;
        const char *field;
        const char *hint;
    };
    for (const Case &c :
         {Case{"", "sampleRowCount", "Exact number of random rows (F2 to insert)"},
          Case{"", "sampleRandomSeed", "Integer or {{variable}} for repeatable sampling (F2)"},
          Case{"Systematic Sample|1|10|", "sampleStartRow", "First row number to include (F2)"},
          Case{"Systematic Sample|1|10|", "sampleInterval", "Include every Nth row after the start (F2)"},
          Case{"Monetary Unit Sample|amount|10|", "sampleSize", "Dollar-interval selections (F2)"},
          Case{"Monetary Unit Sample|amount|10|", "sampleMusSeed",
               "Integer or {{variable}} for repeatable start (F2)"}}) {
        SCOPED_TRACE(c.field);
        SampleEditor editor(SampleEditorModel("Sample1", c.config, fields, false), {counted});
        editor.show();
        auto *field = editor.findChild<QLineEdit *>(c.field);
        ASSERT_TRUE(field);
        EXPECT_EQ(field->placeholderText(), c.hint);
    }
    SampleEditor acl(SampleEditorModel("Sample1", "", fields, true), {counted});
    acl.show();
    auto *count = acl.findChild<QLineEdit *>("sampleRowCount");
    ModalWatchdog watchdog;
    const Seen seen = pressF2(count, "", 0, "COUNT1_Task3");
    ASSERT_FALSE(watchdog.fired());
    EXPECT_EQ(seen.pickerTitle, "Insert field or variable");
    EXPECT_TRUE(seen.offered.contains("Fields: amount | Numeric, 2 decimals"))
        << seen.offered.join(" / ").toStdString();
    EXPECT_TRUE(seen.offered.contains("Fields: region | Character"));
    EXPECT_TRUE(seen.offered.contains("Variables: COUNT1_Task3 | — | Integer"));
    EXPECT_EQ(seen.text, "{{COUNT1_Task3}}");
    EXPECT_EQ(pressF2(count, "", 0, "amount").text, "amount");
}

// The choice reaches what the editor stores, not only the field on screen.
TEST_F(F2PickerTest, AnInsertedVariableIsSaved) {
    const QString id = addCountedTask("Sample");
    ModalWatchdog watchdog;
    whenModal<QDialog>([&](QDialog *dialog) {
        QWidget *field = dialog->findChild<QLineEdit *>("sampleRowCount");
        ASSERT_TRUE(field);
        pressF2(field, "", 0, "vCount");
        button(dialog, "taskEditorSave")->click();
        if (dialog->isVisible())
            closeTaskEditorDialog(dialog);
    });
    TaskDetailsDialog::open(page.get(), controller(), manager, id);
    ASSERT_FALSE(watchdog.fired());
    ASSERT_FALSE(task(id)->scalarVariables.isEmpty());
    EXPECT_TRUE(task(id)->inputData.contains("{{" + task(id)->scalarVariables.first().qualifiedName + "}}"))
        << task(id)->inputData.toStdString();
}

// Without the rich editor (no project) the analysis filters say how to reach the picker.
TEST(AnalysisFilterSection, ThePlainFormNamesF2) {
    std::unique_ptr<QWidget> section(analysisFilterSection("Filter", {}, [](const QString &) {}, {}));
    auto *field = section->findChild<QPlainTextEdit *>("taskFilterExpression");
    ASSERT_TRUE(field);
    EXPECT_EQ(field->placeholderText(),
              "Enter a filter expression (e.g., AMOUNT > 1000). Press F2 to insert fields or variables.");
}

// Choosing with a double-click or with Enter puts the field's name at the cursor and hands the keyboard back to the
// formula there, so what the user types next goes on from the name: the second click of the double-click, which
// comes once the picker has closed, must not reach the list that lies beneath it and take the focus.
TEST(F2PickerChoice, TypingGoesOnInTheFormulaAfterADoubleClickOrEnter) {
    const struct {
        const char *how;
        bool doubleClick;
    } cases[] = {{"double-click", true}, {"Enter", false}};
    for (const auto &c : cases) {
        QWidget window;
        window.resize(900, 700);
        auto *column = new QVBoxLayout(&window);
        auto *formula = new QPlainTextEdit;
        formula->setMaximumHeight(60);
        auto *beneath = new QListWidget; // fills the window where the picker's rows stand
        beneath->addItems({"one", "two", "three"});
        column->addWidget(formula);
        column->addWidget(beneath, 1);
        FieldVariableF2Scope::attach(formula, {.fields = {AclField("amount_sum", "Numeric", 1, 8)}});
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        formula->setPlainText("ROUND() + 1");
        QTextCursor at = formula->textCursor();
        at.setPosition(6);
        formula->setTextCursor(at);
        formula->setFocus();

        QPoint clickedAt;
        test::ModalWatchdog watchdog;
        test::whenModalNamed<QDialog>("fieldVariablePicker", [&](QDialog *picker) {
            const QList<test::PickerRow> rows = test::pickerRows(picker);
            ASSERT_FALSE(rows.isEmpty());
            if (!c.doubleClick) {
                test::pressInPicker(picker, Qt::Key_Return);
                return;
            }
            QTableWidget *table = test::pickerTable(picker);
            const QPoint inRow = table->visualItemRect(table->item(rows.first().tableRow, 1)).center();
            clickedAt = table->viewport()->mapToGlobal(inRow);
            ASSERT_TRUE(beneath->rect().contains(beneath->mapFromGlobal(clickedAt))) << "the list lies beneath";
            QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, inRow);
        });
        QTest::keyClick(formula, Qt::Key_F2);
        ASSERT_FALSE(watchdog.fired()) << c.how;
        if (c.doubleClick) {
            // The second click, as the window system delivers it: to the window now under the pointer.
            const QPoint local = window.windowHandle()->mapFromGlobal(clickedAt);
            QTest::mousePress(window.windowHandle(), Qt::LeftButton, {}, local);
            QTest::mouseRelease(window.windowHandle(), Qt::LeftButton, {}, local);
        }
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window)) << c.how;
        ASSERT_NE(QApplication::focusWidget(), nullptr) << c.how;
        QTest::keyClicks(QApplication::focusWidget(), ", 2");
        EXPECT_EQ(formula->toPlainText(), "ROUND(amount_sum, 2) + 1") << c.how;
        EXPECT_EQ(beneath->currentRow(), -1) << c.how;
    }
}

// Cancelling the picker leaves the field as it was, and the dialog goes on working.
TEST_F(F2PickerTest, CancellingThePickerChangesNothing) {
    const QString id = addFedTask("Total", "Total1");
    ModalWatchdog watchdog;
    QString text;
    whenModal<QDialog>([&](QDialog *dialog) {
        QWidget *field = dialog->findChild<QWidget *>("taskFilterExpression");
        ASSERT_TRUE(field);
        setText(field, "amount > 1", 0);
        whenModalNamed<QDialog>("fieldVariablePicker", [](QDialog *picker) { picker->reject(); });
        QKeyEvent f2(QEvent::KeyPress, Qt::Key_F2, Qt::NoModifier);
        QApplication::sendEvent(field, &f2);
        text = textOf(field);
        closeTaskEditorDialog(dialog);
    });
    TaskDetailsDialog::open(page.get(), controller(), manager, id);
    ASSERT_FALSE(watchdog.fired());
    EXPECT_EQ(text, "amount > 1");
}

} // namespace
