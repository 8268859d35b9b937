// The Join Table and analysis editors opened off screen through the task details dialog: one refusal
// that keeps the dialog open and one save that reaches the task, per editor.

#include "editor_dialog_fixture.h"
#include "field_variable_picker_driver.h"
#include "editors/analysis_field_chooser.h"
#include "editors/formula/formula_rich_field.h"
#include "editors/fuzzy_match_method_help_dialog.h"
#include "editors/join_table_editor.h"
#include "editors/task_details_dialog.h"
#include "model/codecs/find_replace_config.h"

#include <QCheckBox>
#include <QTest>
#include <atomic>
#include <thread>
#include <QComboBox>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QKeyEvent>
#include <QTextEdit>
#include <QTimer>
#include <QMouseEvent>
#include <QToolButton>
#include <QVariantAnimation>
#include <QWheelEvent>
#include <QScrollBar>

using namespace kto;
using test::waitFor;
using test::whenModal;

namespace {

// Each test here drives a modal dialog from inside. It first hands whenModal a lambda, then calls
// openEditor, and reads the outcome from captured locals and from the task once openEditor has
// returned. The lambda finds widgets by object name, works them with the helpers below and ends by
// closing the dialog through a save, a cancel or closeTaskEditorDialog. The registration must
// stand before openEditor, because the dialog is answered while that call runs. A failed ASSERT
// inside the lambda or a helper leaves just that function, so the test body still goes on to its
// own checks.
class JoinAnalysisEditorsTest : public test::EditorDialogTest {
protected:
    void openEditor(const QString &id) { TaskDetailsDialog::open(page.get(), controller(), manager, id); }

    // Presses Save and returns the refusal shown, or empty when the dialog closed.
    // Save, and what it answered once its checks (some ask the engine off the UI thread) are done.
    static QString save(QDialog *dialog) {
        QPushButton *save = button(dialog, "taskEditorSave");
        // Kept from before the click, because the wait below takes a button that shows this text
        // again as a sign that the checks are over. Read after the click, it could already be the
        // text shown while they run.
        const QString label = save->text();
        save->click();
        // Looked up after the click, so a label that the click itself creates is found too. A null
        // pointer is allowed and counts as no message.
        auto *message = dialog->findChild<QLabel *>("taskEditorMessage");
        test::waitFor(
            [&] { return !dialog->isVisible() || (message && message->isVisible()) || save->text() == label; });
        // A dialog that is still open but shows no message also gives the empty string, so an
        // empty answer alone does not prove a save. The tests compare the task's inputData
        // afterwards for that.
        return dialog->isVisible() && message && message->isVisible() ? message->text() : QString();
    }
    // QLineEdit sends textEdited for a user's typing but not for setText, so the signal is emitted
    // by hand. Without it an editor that listens to textEdited would show the new text and still
    // hold the old value.
    static void type(QDialog *dialog, const char *name, const QString &text) {
        auto *field = dialog->findChild<QLineEdit *>(name);
        ASSERT_TRUE(field) << name;
        field->setText(text);
        emit field->textEdited(text);
    }
    // setCurrentIndex does not send activated, which Qt keeps for a choice made by the user, so it
    // is emitted here. The index counts from 0 in the order the combo lists its entries; a change
    // of that order changes what the tests choose.
    static void choose(QComboBox *combo, int index) {
        ASSERT_TRUE(combo);
        combo->setCurrentIndex(index);
        emit combo->activated(index);
    }
    // Clicks the add button of a field in one of the dialog's field choosers and lets the list redraw.
    static void add(QDialog *dialog, const char *chooser, const QString &field) {
        // The button is searched for inside the named chooser and not in the whole dialog, since
        // one field can be on offer in several choosers under the same button name.
        auto *box = dialog->findChild<AnalysisFieldChooser *>(chooser);
        ASSERT_TRUE(box) << chooser;
        auto *button = box->findChild<QToolButton *>("addField_" + field);
        ASSERT_TRUE(button) << field.toStdString();
        button->click();
        // Callers look up widgets of the new row, such as groupMode_0, right after this returns,
        // so the redraw has to be through by then. The second round gives events posted late in
        // the first one their turn.
        QApplication::processEvents();
        QApplication::processEvents();
    }
    void setInputs(const QString &id, const FieldList &fields) { task(id)->setPrimaryInputFields(fields); }
    // The ids of the three tasks, with left and right named by the order in which they were
    // connected, not by the sides after a switch.
    struct JoinOfTwo {
        QString left, right, join;
    };
    // A Join Table task fed by two Open Table tasks, each of its table of that name with these fields.
    JoinOfTwo joinOfTwoTables(const QString &leftTable, const FieldList &leftFields, const QString &rightTable,
                              const FieldList &rightFields) {
        // One name serves as task name, input and output table, which is why a side's title reads
        // "Regions (Regions)" in the test below. The fields are set by hand, so no table has to be
        // read for the editor to list them.
        const auto openTable = [this](const QString &table, double y, const FieldList &fields) {
            QString id = controller().addTask({.type = "Open Table",
                                               .position = {0, y},
                                               .name = table,
                                               .inputData = table,
                                               .outputTableName = table});
            task(id)->setOutputFields(fields);
            return id;
        };
        const QString left = openTable(leftTable, 0, leftFields);
        const QString right = openTable(rightTable, 200, rightFields);
        const QString join = controller().addTask({.type = "Join Table", .position = {200, 100}, .name = "Join1"});
        // The order of these two calls matters: the task connected first becomes the left side,
        // number 0 in the widget names, and the second becomes the right side, number 1.
        controller().connectTasks(left, join);
        controller().connectTasks(right, join);
        return {left, right, join};
    }
};

// A table wider than a join side's list: fifteen columns, and the key last.
FieldList wideTableFields() {
    FieldList fields;
    // The number is padded to two digits, so column 3 gives col_03. The fields are one character
    // long at positions 1 to 15, and the key follows at 16 with a length of 4.
    for (int column = 1; column <= 15; ++column)
        fields.append(AclField(QString("col_%1").arg(column, 2, 10, QChar('0')), "Character", column, 1));
    fields.append(AclField("customer_id", "Numeric", 16, 4));
    return fields;
}

// A join side's list keeps the height it is given and shows whole rows only, each taller than its text
// line so that a name's underscore stays in its own row, whether it stands at its top or is wheeled on
// to its last field, which then shows whole.
void expectWholeRows(QListWidget *list, int boxHeight) {
    // A null list ends the check here with a failure, before it is used below.
    ASSERT_TRUE(list);
    EXPECT_EQ(list->height(), boxHeight);
    // Names the rows that are partly in view: they touch the viewport but start above it or end
    // below it. QRect's bottom is top + height - 1, so in a viewport 198 high a row at 176 with
    // height 22 ends at 197 and fits, while one at 180 with height 24 ends at 203 and is named.
    // Rows wholly outside the view do not count.
    const auto rowsInPart = [list] {
        QStringList cut;
        const int shown = list->viewport()->height();
        for (int row = 0; row < list->count(); ++row) {
            const QRect rect = list->visualItemRect(list->item(row));
            if (rect.bottom() >= 0 && rect.top() < shown && (rect.top() < 0 || rect.bottom() >= shown))
                cut << list->item(row)->text();
        }
        return cut.join(", ").toStdString();
    };
    EXPECT_EQ(rowsInPart(), "") << "at the top";
    // Strictly greater, because a row of exactly the text's height would leave no room around the
    // line.
    EXPECT_GT(list->visualItemRect(list->item(0)).height(), list->fontMetrics().height());
    const QPointF inside = list->viewport()->rect().center();
    // A delta of -120 is one wheel notch downwards. One notch per row is enough to reach the end
    // as long as a notch moves the list by at least a row, and further notches at the end change
    // nothing. The events go to the viewport, which is where a scroll area receives its wheel
    // events.
    for (int turn = 0; turn < list->count(); ++turn) {
        QWheelEvent wheel(inside, list->viewport()->mapToGlobal(inside), {}, {0, -120}, Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(list->viewport(), &wheel);
    }
    QApplication::processEvents();
    EXPECT_EQ(rowsInPart(), "") << "at the end";
    // The check for cut rows also passes when the last row lies wholly below the view, so this is
    // what shows that the wheel really reached the end.
    const QRect last = list->visualItemRect(list->item(list->count() - 1));
    EXPECT_TRUE(last.top() >= 0 && last.bottom() < list->viewport()->height()) << "the last field is shown whole";
}

// The refused save and the accepted one happen in the same dialog, so the test also shows that a
// refusal leaves the editor usable. The condition is filled in while Sales is still on the left
// and the sides are switched afterwards, so the switch has to turn the condition round as well.
TEST_F(JoinAnalysisEditorsTest, JoinRefusesWithoutAConditionThenSavesTheSwitchedSides) {
    const auto [left, right, join] =
        joinOfTwoTables("Sales", {AclField("id", "Numeric", 1, 4), AclField("region", "Character", 5, 20)}, "Regions",
                        {AclField("code", "Character", 1, 20), AclField("manager", "Character", 21, 20)});
    QString refusal, leftTitle;
    whenModal<QDialog>([&](QDialog *dialog) {
        refusal = save(dialog);
        choose(dialog->findChild<QComboBox *>("joinConditionLeft_0"), 1);  // region
        choose(dialog->findChild<QComboBox *>("joinConditionRight_0"), 0); // code
        ASSERT_TRUE(waitFor([&] { return dialog->findChild<QWidget *>("joinTypeCard_LEFT") != nullptr; }));
        dialog->findChild<QToolButton *>("joinSwitchSides")->click();
        // The title is looked up anew at each try, as the switch may draw the sides again and
        // leave an earlier pointer stale.
        ASSERT_TRUE(waitFor([&] {
            auto *title = dialog->findChild<QLabel *>("joinSideTitle_0");
            return title && title->text().contains("Regions");
        }));
        leftTitle = dialog->findChild<QLabel *>("joinSideTitle_0")->text();
        // Side 0 is Regions by now, so this selects code and manager, and the fields of Sales stay
        // out of the saved output.
        dialog->findChild<QPushButton *>("joinSelectAll_0")->click();
        QApplication::processEvents();
        EXPECT_EQ(save(dialog), "");
    });
    openEditor(join);
    EXPECT_EQ(refusal, "Add at least one join condition with both sides filled");
    EXPECT_EQ(leftTitle, "Left Table: Regions (Regions)");
    // Traced from the left: the key of the new left side, the key of the right, the join type
    // nobody changed, the two task ids in switched order, then code,manager for the left side and
    // an empty list for the right. The condition at the end is turned round too, with code on its
    // left.
    EXPECT_EQ(task(join)->inputData.toStdString(),
              "code|region|INNER|" + right.toStdString() + "|" + left.toStdString() +
                  R"J(|code,manager||JC1|{"mode":"basic","conditions":[{"left":"code","op":"=","right":"region"}]})J");
    // The save put the inputs in the saved order.
    EXPECT_EQ(task(join)->inputConnections, (QStringList{right, left}));
}

TEST_F(JoinAnalysisEditorsTest, AdvancedConditionsAreRichFormulaFieldsOverEachSidesFields) {
    const QString join =
        joinOfTwoTables("Sales", {AclField("id", "Numeric", 1, 4), AclField("region", "Character", 5, 20)}, "Regions",
                        {AclField("code", "Character", 1, 20)})
            .join;
    QStringList offered;
    whenModal<QDialog>([&](QDialog *dialog) {
        dialog->findChild<QCheckBox *>("joinAdvancedSwitch")->click();
        ASSERT_TRUE(waitFor([&] { return dialog->findChild<QTextEdit *>("joinConditionLeft_0") != nullptr; }));
        auto *leftField = dialog->findChild<QTextEdit *>("joinConditionLeft_0");
        // For a letter, Qt's key code equals the code of its capital, so "r" is sent as Key_R with
        // the text "r". Of the left table's fields id and region, just region begins with these
        // four letters.
        for (const QChar c : QString("regi")) {
            QKeyEvent key(QEvent::KeyPress, c.toUpper().unicode(), Qt::NoModifier, c);
            QApplication::sendEvent(leftField, &key);
        }
        // Read before the Tab below, which takes the suggestion and so ends the list. If the
        // parent is not a FormulaRichField, the list stays empty and the comparison after the
        // dialog fails.
        if (auto *rich = qobject_cast<FormulaRichField *>(leftField->parentWidget()))
            for (const FormulaAutocompleteSuggestion &s : rich->panelState().filtered())
                offered << s.label;
        // Tab completes "regi" to "region"; the saved condition further down shows the full name
        // although four letters were typed.
        QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
        QApplication::sendEvent(leftField, &tab);
        dialog->findChild<QTextEdit *>("joinConditionRight_0")->setPlainText("UPPER(code)");
        QApplication::processEvents();
        EXPECT_EQ(save(dialog), "");
    });
    openEditor(join);
    EXPECT_EQ(offered, QStringList{"region"}) << "the left formula offers the left table's fields";
    // The raw string needs its own delimiter J, because the text contains a closing bracket
    // followed by a quote, which would end a plain raw string after UPPER(code.
    EXPECT_TRUE(task(join)->inputData.contains(R"J({"left":"region","op":"=","right":"UPPER(code)"})J"))
        << task(join)->inputData.toStdString();
}

// F2 in a join condition while the project runs a long statement: the picker lists the sides' fields at once, says
// the session's variables come when the run lets go of the project (no busy bar turning for the whole run), and
// adds them then.
TEST_F(JoinAnalysisEditorsTest, TheF2PickerListsTheFieldsWhileAStatementHoldsTheProject) {
    const QString join = joinOfTwoTables("Sales", {AclField("region", "Character", 1, 20)}, "Regions",
                                         {AclField("code", "Character", 1, 20)})
                             .join;
    // Set before the thread starts, so the variable already exists while the project is held and
    // can be missing from the first listing for no other reason than the running statement.
    manager.execute("SET VARIABLE vThreshold = 10.5::DOUBLE");
    // Both flags are shared between the statement's thread and the UI thread, hence atomic:
    // holding reports that the transaction has begun, release tells it to end.
    std::atomic<bool> holding{false}, release{false};
    std::thread statement([&] {
        // The transaction does no work and just stays open until it is released or cancelled,
        // looking at both flags about every 5 ms.
        manager.runInTransaction([&](Connection &, const std::atomic<bool> &cancelled) {
            holding = true;
            while (!release && !cancelled)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        });
    });
    // The dialog must not open earlier: without this wait the picker could read the session
    // variables before the statement has taken hold of the project.
    ASSERT_TRUE(waitFor([&] { return holding.load(); }));
    QStringList atOnce, afterwards;
    bool stillReading = false;
    test::ModalWatchdog watchdog;
    whenModal<QDialog>([&](QDialog *dialog) {
        dialog->findChild<QCheckBox *>("joinAdvancedSwitch")->click();
        ASSERT_TRUE(waitFor([&] { return dialog->findChild<QTextEdit *>("joinConditionLeft_0") != nullptr; }));
        auto *leftField = dialog->findChild<QTextEdit *>("joinConditionLeft_0");
        // Registered before F2 is pressed, since the picker is a second modal dialog on top of the
        // editor and is answered while the key press is still being handled.
        test::whenModalNamed<QDialog>("fieldVariablePicker", [&](QDialog *picker) {
            QApplication::processEvents();
            const QWidget *line = picker->findChild<QWidget *>("pickerSessionLoading");
            const QLabel *said = line ? line->findChild<QLabel *>() : nullptr;
            const QWidget *bar = picker->findChild<QWidget *>("pickerLoading");
            // True only when the picker reports that it is loading, the line with exactly this
            // text is visible, and the busy bar exists but is hidden. A missing widget gives false
            // instead of a crash.
            stillReading = picker->property("loading").toBool() && line && line->isVisible() && said &&
                           said->text() == "The project is busy running: its session variables are listed when the "
                                           "run lets go of it." &&
                           bar && !bar->isVisible();
            for (const test::PickerRow &row : test::shownPickerRows(picker))
                atOnce << row.section + ": " + row.cells.value(0);
            // Released only after the first listing has been taken, so atOnce shows the state
            // during the run and the next loop the state after it.
            release = true;
            for (const test::PickerRow &row : test::pickerRows(picker))
                afterwards << row.section + ": " + row.cells.value(0);
            picker->reject();
        });
        leftField->setFocus();
        QTest::keyClick(leftField, Qt::Key_F2);
        closeTaskEditorDialog(dialog);
    });
    openEditor(join);
    // Set once more in case the picker never opened and its lambda did not run; otherwise join
    // would wait for a thread that nobody releases.
    release = true;
    statement.join();
    ASSERT_FALSE(watchdog.fired());
    EXPECT_TRUE(stillReading);
    // The condition's left side lists the left table's field; code, which belongs to Regions, must
    // not show up here. After the release the fields stay and the variable joins them in a section
    // of its own.
    EXPECT_EQ(atOnce, QStringList{"Fields: region"});
    EXPECT_EQ(afterwards, (QStringList{"Fields: region", "Session variables: vThreshold"}));
}

TEST_F(JoinAnalysisEditorsTest, TheOutputFieldListsShowWholeRows) {
    const QString join =
        joinOfTwoTables("Wide", wideTableFields(), "Orders",
                        {AclField("order_id", "Numeric", 1, 4), AclField("customer_id", "Numeric", 5, 4)})
            .join;
    whenModal<QDialog>([&](QDialog *dialog) {
        // Side 0 is Wide with its sixteen fields, so the list has something to scroll. The dialog
        // is then cancelled, as the test is about the drawing and not about a save.
        expectWholeRows(dialog->findChild<QListWidget *>("joinFields_0"), 200);
        button(dialog, "taskEditorCancel")->click();
    });
    openEditor(join);
}

// The ACL mode's key lists, 100 high, show whole rows as the field lists do.
TEST(JoinKeyListsTest, TheKeyListsShowWholeRows) {
    // The editor is built directly from two task values, without page, controller or dialog. The
    // ids t1 and t2 tie the input list to these tasks, and t1, the wide one, becomes side 0.
    RaruzazizTask wide({.id = "t1", .type = "Open Table", .name = "Wide", .inputData = "WIDE"});
    wide.setOutputFields(wideTableFields());
    RaruzazizTask orders({.id = "t2", .type = "Open Table", .name = "Orders", .inputData = "ORDERS"});
    orders.setOutputFields({AclField("customer_id", "Numeric", 1, 4)});
    JoinTableEditor editor(JoinTableEditorModel("Join1", "", {"t1", "t2"}, {wide, orders}, false), {});
    // Size, showing and event processing come before the measuring, because row rectangles and the
    // viewport's height are settled once the widget has been laid out.
    editor.resize(800, 700);
    editor.show();
    QApplication::processEvents();
    expectWholeRows(editor.findChild<QListWidget *>("joinKeys_0"), 100);
    expectWholeRows(editor.findChild<QListWidget *>("joinFields_0"), 200);
}

// Adding fields one after another from far down the Summarize list: the list stays where the wheel put it, so
// the next field is still under the pointer instead of the list jumping back to its top.
TEST_F(JoinAnalysisEditorsTest, SummarizeKeepsTheAvailableFieldsWhereTheyWereScrolledAfterAnAdd) {
    const QString id = addFedTask("Summarize", "Sum1");
    FieldList fields;
    for (int i = 1; i <= 40; ++i)
        fields.append(AclField(QString("amount_%1").arg(i, 2, 10, QChar('0')), "Numeric", i * 8, 8, 2));
    setInputs(id, fields);
    // Both start at -1, a value no scroll position of this list has, so a lambda that stops early
    // fails the check that before is above 0 instead of passing with two equal defaults.
    int before = -1, after = -1;
    whenModal<QDialog>([&](QDialog *dialog) {
        auto *box = dialog->findChild<AnalysisFieldChooser *>("aggregates");
        ASSERT_TRUE(box);
        QListWidget *list = box->availableList();
        const QPointF inside = list->viewport()->rect().center();
        for (int turn = 0; turn < 6; ++turn) {
            QWheelEvent wheel(inside, list->viewport()->mapToGlobal(inside), {}, {0, -120}, Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(list->viewport(), &wheel);
        }
        before = list->verticalScrollBar()->value();
        // The item in the middle of the view is taken, so its button is already in sight and the
        // click itself gives no reason to scroll. The field's name comes from the item's user data
        // and leads to the button.
        const QListWidgetItem *shown = list->itemAt(list->viewport()->rect().center());
        ASSERT_TRUE(shown);
        auto *button = box->findChild<QToolButton *>("addField_" + shown->data(Qt::UserRole).toString());
        ASSERT_TRUE(button);
        // Sends a real press and release to the button, unlike the click() call in add, so the
        // test goes the way of a user's mouse.
        QTest::mouseClick(button, Qt::LeftButton);
        QApplication::processEvents();
        QApplication::processEvents();
        // The list is asked for again and not taken from the pointer above, since the add redraws
        // the chooser and the position that counts is that of the list now shown.
        after = box->availableList()->verticalScrollBar()->value();
        closeTaskEditorDialog(dialog);
    });
    openEditor(id);
    // Needed for the next check to mean something: a list that never moved would compare 0 with 0.
    EXPECT_GT(before, 0) << "the wheel moved the list";
    EXPECT_EQ(after, before);
}

TEST_F(JoinAnalysisEditorsTest, SummarizeSavesADatePartGroup) {
    const QString id = addFedTask("Summarize", "Sum1");
    setInputs(id, {AclField("OrderDate", "Datetime", 1, 19), AclField("amount", "Numeric", 20, 8, 2),
                   AclField("region", "Character", 28, 20)});
    // Both flags start with the opposite of what is expected, here as in the other tests, so that
    // a dialog that never opened cannot pass.
    bool noticeBefore = false, noticeAfter = true;
    whenModal<QDialog>([&](QDialog *dialog) {
        noticeBefore = dialog->findChild<QWidget *>("summarizeNoGroupNotice")->isVisible();
        add(dialog, "summarizeOn", "OrderDate");
        choose(dialog->findChild<QComboBox *>("groupMode_0"), 2); // Month
        add(dialog, "aggregates", "amount");
        choose(dialog->findChild<QComboBox *>("aggregateMethod_0"), 1); // Average
        QApplication::processEvents();
        noticeAfter = dialog->findChild<QWidget *>("summarizeNoGroupNotice")->isVisible();
        dialog->findChild<QCheckBox *>("summarizePresort")->setChecked(false);
        EXPECT_EQ(save(dialog), "");
    });
    openEditor(id);
    EXPECT_TRUE(noticeBefore);
    EXPECT_FALSE(noticeAfter);
    // Group and aggregate carry their method after a colon: entry 2 of the group modes became
    // month, entry 1 of the methods became avg. The last part is the presort box, 0 because it was
    // unchecked above.
    EXPECT_EQ(task(id)->inputData, "OrderDate:month|amount:avg||0");
}

// Sum and Average of a text field fail when the flow runs, so a text field is neither offered them nor
// given one when it is added; a numeric field still starts with Sum.
TEST_F(JoinAnalysisEditorsTest, SummarizeOffersATextFieldOnlyTheMethodsThatRun) {
    const QString id = addFedTask("Summarize", "Sum1");
    QStringList textMethods, numberMethods;
    QString textCurrent;
    bool noteShown = false;
    whenModal<QDialog>([&](QDialog *dialog) {
        noteShown = dialog->findChild<QLabel *>("summarizeNumericNote")->isVisibleTo(dialog);
        // The order of adding gives the row numbers: region becomes aggregateMethod_0 and amount
        // aggregateMethod_1.
        add(dialog, "aggregates", "region");
        add(dialog, "aggregates", "amount");
        auto *text = dialog->findChild<QComboBox *>("aggregateMethod_0");
        auto *number = dialog->findChild<QComboBox *>("aggregateMethod_1");
        ASSERT_TRUE(text && number);
        for (int i = 0; i < text->count(); ++i)
            textMethods << text->itemText(i);
        for (int i = 0; i < number->count(); ++i)
            numberMethods << number->itemText(i);
        textCurrent = text->currentText();
        // Chosen by its text, because Concat stands at a different place in the two lists: index 3
        // for a text field, index 5 for a number, which has Sum and Average ahead of it.
        choose(text, text->findText("Concat"));
        EXPECT_EQ(save(dialog), "");
    });
    openEditor(id);
    EXPECT_TRUE(noteShown);
    EXPECT_EQ(textCurrent, "Count");
    EXPECT_EQ(textMethods, (QStringList{"Count", "Min", "Max", "Concat", "First", "Last"}));
    EXPECT_EQ(numberMethods, (QStringList{"Sum", "Average", "Count", "Min", "Max", "Concat", "First", "Last"}));
    // The part before the first bar is empty as no group field was chosen. The concatenation
    // carries a third part, a comma written as %2C, while amount keeps the sum it was given when
    // added. The final 1 is the presort box left as it was.
    EXPECT_EQ(task(id)->inputData, "|region:concat:%2C;amount:sum||1");
}

// A number is flattened by its text; the editor says so for such a field and not for a text field.
TEST_F(JoinAnalysisEditorsTest, FlattenFileSaysANumberIsSplitByItsText) {
    const QString id = addFedTask("Flatten File", "Flat1");
    bool noteForNumber = false, noteForText = true;
    whenModal<QDialog>([&](QDialog *dialog) {
        auto *list = dialog->findChild<QListWidget *>("flattenFieldList");
        auto *note = dialog->findChild<QLabel *>("flattenTextNote");
        ASSERT_TRUE(list && note);
        // Before a field is chosen there is nothing to say, so the note must be hidden at the
        // start. isVisibleTo asks whether it would show together with the dialog.
        EXPECT_FALSE(note->isVisibleTo(dialog));
        // Emitting itemClicked stands for the mouse click; changing the current row would not send
        // it.
        emit list->itemClicked(list->item(0)); // id, Numeric
        ASSERT_TRUE(waitFor([&] { return note->isVisibleTo(dialog); }));
        noteForNumber = true;
        emit list->itemClicked(list->item(2)); // region
        // The wait is for the label that names the chosen field. Without it the note might be read
        // while it still belongs to id, and would wrongly seem to stay for a text field.
        ASSERT_TRUE(
            waitFor([&] { return dialog->findChild<QLabel *>("flattenSelectedField")->text().startsWith("region"); }));
        noteForText = note->isVisibleTo(dialog);
        EXPECT_EQ(save(dialog), "");
    });
    openEditor(id);
    EXPECT_TRUE(noteForNumber);
    EXPECT_FALSE(noteForText);
    // The field, no further fields, then the comma and the double quote that the editor starts
    // with, since the test touches neither.
    EXPECT_EQ(task(id)->inputData, "region||,|\"");
}

TEST_F(JoinAnalysisEditorsTest, SampleRefusesACountTheGeneratorCannotRunThenSavesMonetaryUnit) {
    const QString id = addFedTask("Sample", "Sample1");
    QString refusal;
    whenModal<QDialog>([&](QDialog *dialog) {
        // The text begins with a valid number on purpose: the whole entry must be a positive
        // integer or a {{variable}}, so reading just the leading 10 would not do.
        type(dialog, "sampleRowCount", "10 OR 1=1");
        refusal = save(dialog);
        dialog->findChild<QPushButton *>("sampleMode_2")->click();
        // The amount combo belongs to the chosen sample mode and may appear only after a redraw,
        // hence the wait before it is used.
        ASSERT_TRUE(waitFor([&] { return dialog->findChild<QComboBox *>("sampleAmountColumn") != nullptr; }));
        choose(dialog->findChild<QComboBox *>("sampleAmountColumn"), 1); // amount
        type(dialog, "sampleSize", " 5 ");
        type(dialog, "sampleMusSeed", "{{vSeed}}");
        EXPECT_EQ(save(dialog), "");
    });
    openEditor(id);
    EXPECT_EQ(refusal, "Enter a positive row count (integer or {{variable}}).");
    // The refused row count neither blocks this save nor appears in it, as this mode has fields of
    // its own. The size " 5 " is trimmed to 5, and the seed keeps its variable as written, to be
    // filled in later than the save.
    EXPECT_EQ(task(id)->inputData, "Monetary Unit Sample|amount|5|{{vSeed}}");
}

TEST_F(JoinAnalysisEditorsTest, TotalSavesItsFieldsAndTrimmedFilter) {
    const QString id = addFedTask("Total", "Total1");
    whenModal<QDialog>([&](QDialog *dialog) {
        add(dialog, "totalFields", "amount");
        add(dialog, "totalFields", "id");
        // No signal has to be emitted by hand here: QTextEdit sends textChanged for setPlainText
        // as well, unlike the textEdited of a line edit.
        dialog->findChild<QTextEdit *>("taskFilterExpression")->setPlainText("  amount > 2  ");
        EXPECT_EQ(save(dialog), "");
    });
    openEditor(id);
    // The fields keep the order in which they were added, not the order of the input. The filter
    // has its own place in the task and loses its outer blanks but not the inner ones.
    EXPECT_EQ(task(id)->inputData, "amount,id");
    EXPECT_EQ(task(id)->filter, "amount > 2");
}

// Without a field Save is greyed out; choosing one enables it.
TEST_F(JoinAnalysisEditorsTest, StatisticsSavesOnlyOnceAFieldIsChosen) {
    const QString id = addFedTask("Statistics", "Stats1");
    bool enabledWithoutField = true;
    whenModal<QDialog>([&](QDialog *dialog) {
        enabledWithoutField = button(dialog, "taskEditorSave")->isEnabled();
        choose(dialog->findChild<QComboBox *>("statisticsField"), 1);
        EXPECT_EQ(save(dialog), "");
    });
    openEditor(id);
    EXPECT_FALSE(enabledWithoutField);
    // This is the check that proves the save. A click on a greyed-out button does nothing, and the
    // helper would still answer with an empty string.
    EXPECT_EQ(task(id)->inputData, "amount");
}

TEST_F(JoinAnalysisEditorsTest, SequenceRefusesAnUnreadableLimitThenSaves) {
    // The task starts with a saved setting that names region, a text field. Opening the editor
    // drops it and says so, which leaves id and the limit of 50.
    const QString id = addFedTask("Sequence", "Seq1", "id,region|true|50");
    QString refusal, removed;
    whenModal<QDialog>([&](QDialog *dialog) {
        auto *notice = dialog->findChild<QWidget *>("sequenceRemovedNotice");
        // Without a notice the text stays empty, so the comparison after the dialog fails there
        // instead of a null pointer being followed here.
        removed = notice ? notice->findChildren<QLabel *>().last()->text() : QString();
        type(dialog, "sequenceErrorLimit", "abc");
        refusal = save(dialog);
        type(dialog, "sequenceErrorLimit", "25");
        EXPECT_EQ(save(dialog), "");
    });
    openEditor(id);
    EXPECT_EQ(removed, "Removed 1 non-numeric field(s) from Sequence settings. Sequence supports numeric values only.");
    EXPECT_EQ(refusal, "Enter the error limit as a whole number (0 or more).");
    EXPECT_EQ(task(id)->inputData, "id|true|25");
}

TEST_F(JoinAnalysisEditorsTest, RunningTotalsSavesBreakFieldsAheadOfTheSortOrder) {
    const QString id = addFedTask("Running Totals", "RT1", "fields:;break:;presort:1");
    whenModal<QDialog>([&](QDialog *dialog) {
        add(dialog, "runningTotalFields", "amount");
        add(dialog, "runningSortFields", "id");
        add(dialog, "runningBreakFields", "region");
        EXPECT_EQ(save(dialog), "");
    });
    openEditor(id);
    // The break field was added after the sort field, yet region stands first in the sort part.
    // Break groups are contiguous only if the rows are ordered by the break field before id.
    EXPECT_EQ(task(id)->inputData, "fields:amount;break:region;presort:1;sort:region:asc,id:asc");
}

TEST_F(JoinAnalysisEditorsTest, SortDataRefusesANameTheTextCannotKeepThenSavesTheKeys) {
    const QString id = addFedTask("Sort Data", "Sort1");
    // Replaces the task's input fields to get a name with a blank in it. The saved text separates
    // name and direction by a blank, as in "amount DESC", so such a name could not be told apart
    // from a direction.
    setInputs(id, {AclField("amount", "Numeric", 1, 8, 2), AclField("first name", "Character", 9, 20)});
    QString refusal;
    whenModal<QDialog>([&](QDialog *dialog) {
        add(dialog, "sortFields", "first name");
        refusal = save(dialog);
        // The refused key has to go before the next save. Once it is removed, amount takes row 0,
        // which the direction button below counts on.
        dialog->findChild<AnalysisFieldChooser *>("sortFields")->findChild<QToolButton *>("removeField_0")->click();
        QApplication::processEvents();
        add(dialog, "sortFields", "amount");
        dialog->findChild<QToolButton *>("sortDirection_0")->click();
        // The button is looked up anew at each try because the click may redraw the row. Its tip
        // names the direction now in force, as the saved DESC confirms.
        ASSERT_TRUE(waitFor([&] {
            auto *direction = dialog->findChild<QToolButton *>("sortDirection_0");
            return direction && direction->toolTip() == "Sort descending";
        }));
        EXPECT_EQ(save(dialog), "");
    });
    openEditor(id);
    EXPECT_EQ(refusal, "The name \"first name\" cannot be saved in this configuration because it contains a blank.");
    EXPECT_EQ(task(id)->inputData, "amount DESC");
}

// The fields a Summarize makes are typed by the method that made them, as the engine types the columns:
// a count of a text field is a number, a concatenation of a number is text.
TEST_F(JoinAnalysisEditorsTest, SortLabelsSummarizedFieldsByTheMethodThatMadeThem) {
    const QString summarize = addFedTask("Summarize", "Sum1", "id|region:count;region:min;amount:concat||0");
    // Saved unchanged from its editor, as a user leaves it, then followed by a Sort.
    whenModal<QDialog>([&](QDialog *dialog) { EXPECT_EQ(save(dialog), ""); });
    openEditor(summarize);
    const QString sort = controller().addTask({.type = "Sort Data", .position = {400, 0}, .name = "Sort1"});
    controller().connectTasks(summarize, sort);
    QStringList offered;
    whenModal<QDialog>([&](QDialog *dialog) {
        auto *available = dialog->findChild<QListWidget *>("sortFieldsAvailable");
        ASSERT_TRUE(available);
        for (int row = 0; row < available->count(); ++row) {
            QStringList texts;
            // A row is drawn by a widget of its own, so the name and the type are read from its
            // labels and joined with a blank, which gives texts such as "id (Numeric)".
            for (QLabel *label : available->itemWidget(available->item(row))->findChildren<QLabel *>())
                texts << label->text();
            offered << texts.join(' ');
        }
        button(dialog, "taskEditorCancel")->click();
    });
    openEditor(sort);
    // region was summarized twice, so its results carry the method in their names, while amount,
    // used once, keeps its own. The count of text is a number, the minimum of text stays text, and
    // the concatenated amount turns from a number into text. The row count closes the list.
    EXPECT_EQ(offered, (QStringList{"id (Numeric)", "region_count (Numeric)", "region_min (Character)",
                                    "amount (Character)", "COUNT (Numeric)"}));
}

TEST_F(JoinAnalysisEditorsTest, SetVariableRefusesAnUntypableValueThenSavesTheEnginesType) {
    const QString id = addFedTask("Set Variable", "SetVar1");
    QString refusal, typeLine;
    whenModal<QDialog>([&](QDialog *dialog) {
        type(dialog, "setVariableName_0", "vLimit");
        // The expression names a field that the input does not have, so no type can be found for
        // it and the save is refused with the variable's name in the message.
        type(dialog, "setVariableValue_0", "no_such_field + 1");
        refusal = save(dialog);
        type(dialog, "setVariableValue_0", "amount * 2");
        // Read before the save, while the line still shows the general hint. The type itself
        // appears first in the saved text below, as Decimal for amount * 2.
        typeLine = dialog->findChild<QLabel *>("setVariableType_0")->text();
        EXPECT_EQ(save(dialog), "");
    });
    openEditor(id);
    EXPECT_EQ(refusal, "Could not determine type for \"vLimit\". Fix the expression before saving.");
    EXPECT_EQ(typeLine, "Shorthand: vName = FieldName (first row by rowid). Type confirmed on Save.");
    EXPECT_EQ(task(id)->inputData, R"([{"name":"vLimit","value":"amount * 2","dataType":"Decimal"}])");
}

TEST_F(JoinAnalysisEditorsTest, UniqueGreysSaveUntilAKeyIsChosenThenSavesKeysAndMode) {
    const QString id = addFedTask("Unique", "Unique1");
    bool enabledAtOpening = true;
    whenModal<QDialog>([&](QDialog *dialog) {
        enabledAtOpening = button(dialog, "taskEditorSave")->isEnabled();
        add(dialog, "uniqueKeys", "region");
        add(dialog, "uniqueKeys", "id");
        dialog->findChild<QRadioButton *>("uniqueModeDuplicates")->click();
        // Checked inside the dialog, since the label saying that no key is chosen can be asked
        // about its visibility only while the dialog is open.
        EXPECT_FALSE(dialog->findChild<QLabel *>("uniqueNoKeys")->isVisible());
        EXPECT_EQ(save(dialog), "");
    });
    openEditor(id);
    EXPECT_FALSE(enabledAtOpening);
    // The keys are saved in the order they were added, region before id, followed by the mode of
    // the radio button clicked above.
    EXPECT_EQ(task(id)->inputData, "region,id|duplicates");
}

TEST_F(JoinAnalysisEditorsTest, UnpivotGreysSaveWhileTheColumnNamesAreEqualThenSaves) {
    const QString id = addFedTask("Unpivot", "Unpivot1");
    bool enabledWithEqualNames = true;
    whenModal<QDialog>([&](QDialog *dialog) {
        add(dialog, "unpivotDetail", "region");
        add(dialog, "unpivotFields", "amount");
        add(dialog, "unpivotFields", "id");
        type(dialog, "unpivotAttribute", "Metric");
        // The blanks are there on purpose: the names are compared after trimming, so " Metric "
        // counts as equal to "Metric" and Save stays grey.
        type(dialog, "unpivotValue", " Metric ");
        enabledWithEqualNames = button(dialog, "taskEditorSave")->isEnabled();
        type(dialog, "unpivotValue", "Value");
        dialog->findChild<QCheckBox *>("unpivotPresort")->setChecked(false);
        EXPECT_EQ(save(dialog), "");
    });
    openEditor(id);
    EXPECT_FALSE(enabledWithEqualNames);
    // The kept field, the fields turned into rows in the order they were added, the two column
    // names, and at the end 0 for the presort box unchecked above.
    EXPECT_EQ(task(id)->inputData, "region|amount,id|Metric|Value|1|0");
}

TEST_F(JoinAnalysisEditorsTest, TextToColumnsGreysSaveForTooManyColumnsThenSavesACustomDelimiter) {
    const QString id = addFedTask("Text to Columns", "Split1");
    QString preview;
    bool enabledForTooMany = true;
    whenModal<QDialog>([&](QDialog *dialog) {
        // 25 is a readable number but too many columns, so Save greys out while typing; 2 brings
        // it back without a refusal message in between.
        type(dialog, "textToColumnsCount", "25");
        enabledForTooMany = button(dialog, "taskEditorSave")->isEnabled();
        type(dialog, "textToColumnsCount", "2");
        dialog->findChild<QRadioButton *>("textToColumnsPreset_custom")->click();
        type(dialog, "textToColumnsCustom", "||");
        preview = dialog->findChild<QLabel *>("textToColumnsPreview")->text();
        EXPECT_EQ(save(dialog), "");
    });
    openEditor(id);
    EXPECT_FALSE(enabledForTooMany);
    EXPECT_EQ(preview, "New columns: region_1, region_2");
    // The test chooses no field, so region comes from the editor's own starting choice. The two
    // bars of the delimiter are saved as %7C%7C, because a plain bar separates the parts of this
    // text and would split it in the wrong places.
    EXPECT_EQ(task(id)->inputData, "region|_|custom|2||%7C%7C");
}

TEST_F(JoinAnalysisEditorsTest, FlattenFileRefusesAPipeDelimiterThenSaves) {
    const QString id = addFedTask("Flatten File", "Flat1");
    QString refusal;
    whenModal<QDialog>([&](QDialog *dialog) {
        auto *list = dialog->findChild<QListWidget *>("flattenFieldList");
        emit list->itemClicked(list->item(2)); // region
        ASSERT_TRUE(
            waitFor([&] { return dialog->findChild<QLabel *>("flattenSelectedField")->text().startsWith("region"); }));
        add(dialog, "flattenOthers", "id");
        // A bar separates the parts of this saved text as well, but here the delimiter is written
        // as it stands, as the ; in the final text shows. The editor therefore refuses the bar
        // instead of encoding it.
        type(dialog, "flattenDelimiter", "|");
        refusal = save(dialog);
        type(dialog, "flattenDelimiter", ";");
        EXPECT_EQ(save(dialog), "");
    });
    openEditor(id);
    EXPECT_EQ(refusal, "The delimiter \"|\" cannot be saved in this configuration.");
    EXPECT_EQ(task(id)->inputData, "region|id|;|\"");
}

TEST_F(JoinAnalysisEditorsTest, FindReplaceGreysSaveWithoutATargetThenSavesAnAppend) {
    const QString orders = controller().addTask(
        {.type = "Open Table", .position = {0, 0}, .name = "Orders", .inputData = "Sales", .outputTableName = "Sales"});
    const QString lookup = controller().addTask({.type = "Open Table",
                                                 .position = {0, 200},
                                                 .name = "Lookup",
                                                 .inputData = "Regions",
                                                 .outputTableName = "Regions"});
    task(orders)->setOutputFields({AclField("region", "Character", 1, 20)});
    task(lookup)->setOutputFields({AclField("code", "Character", 1, 20), AclField("manager", "Character", 21, 20)});
    const QString id = controller().addTask({.type = "Find and Replace", .position = {200, 100}, .name = "FR1"});
    // The order decides the roles: the first connected task is the one searched in, which the
    // saved findTaskId confirms, and the second supplies the values to find.
    controller().connectTasks(orders, id);
    controller().connectTasks(lookup, id);
    bool enabledWithoutTarget = true;
    whenModal<QDialog>([&](QDialog *dialog) {
        choose(dialog->findChild<QComboBox *>("findWithinField"), 0);
        ASSERT_TRUE(waitFor([&] {
            auto *c = dialog->findChild<QComboBox *>("findValueField");
            return c && c->isVisible();
        }));
        choose(dialog->findChild<QComboBox *>("findValueField"), 0);
        // Read after both search fields are chosen, so the missing target is what is left to keep
        // Save grey.
        enabledWithoutTarget = button(dialog, "taskEditorSave")->isEnabled();
        ASSERT_TRUE(waitFor([&] { return dialog->findChild<QRadioButton *>("replaceModeAppend") != nullptr; }));
        dialog->findChild<QRadioButton *>("replaceModeAppend")->click();
        // The chips for the fields to append are drawn after the mode has changed, so the test
        // waits for the one it needs.
        ASSERT_TRUE(waitFor([&] { return dialog->findChild<QPushButton *>("appendChip_manager") != nullptr; }));
        dialog->findChild<QPushButton *>("appendChip_manager")->click();
        QApplication::processEvents();
        EXPECT_EQ(save(dialog), "");
    });
    openEditor(id);
    EXPECT_FALSE(enabledWithoutTarget);
    // The saved text is read back through the config's own parser, so the test checks the meaning
    // of the parts and does not depend on their layout.
    const FindReplaceConfig saved = FindReplaceConfig::parse(task(id)->inputData);
    EXPECT_EQ(saved.findTaskId(), orders);
    EXPECT_EQ(saved.findWithinField(), "region");
    EXPECT_EQ(saved.findValueField(), "code");
    EXPECT_EQ(saved.appendFields(), QStringList{"manager"});
}

// With fewer than two inputs Join Table and Find and Replace show their notice with Delete and Close only.
TEST_F(JoinAnalysisEditorsTest, OneInputLeavesOnlyTheNoticeDeleteAndClose) {
    struct Case {
        const char *type;
        const char *notice;
    };
    for (const Case &c :
         {Case{"Join Table", "Close this editor, then drag and drop a second table onto this Join task."},
          Case{"Find and Replace", "Connect two inputs before configuring:"}}) {
        SCOPED_TRACE(c.type);
        // The task is fed by a single input, one short of the two that both editors need. The type
        // serves as its name too.
        const QString id = addFedTask(c.type, c.type);
        bool saveShown = true, updateShown = true, noticeShown = false;
        QString cancelText;
        whenModal<QDialog>([&](QDialog *dialog) {
            saveShown = button(dialog, "taskEditorSave")->isVisible();
            QPushButton *update = button(dialog, "taskEditorUpdateFieldFlow");
            // The button may be missing altogether in this state, which counts as not shown.
            updateShown = update && update->isVisible();
            cancelText = button(dialog, "taskEditorCancel")->text();
            // One visible label that begins with the notice is enough. The beginning is compared,
            // not the whole text, so a notice may go on after it.
            for (QLabel *label : dialog->findChildren<QLabel *>())
                noticeShown |= label->isVisible() && label->text().startsWith(c.notice);
            EXPECT_TRUE(button(dialog, "taskEditorDelete")->isVisible());
            button(dialog, "taskEditorCancel")->click();
        });
        openEditor(id);
        EXPECT_FALSE(saveShown);
        EXPECT_FALSE(updateShown);
        EXPECT_EQ(cancelText, "Close");
        EXPECT_TRUE(noticeShown);
    }
}

// The join type cards share the width in fours, kept 120 to 200 wide, and wrap when four do not fit;
// a click selects the card and eases it into its selected look.
TEST(JoinTypeCardsTest, CardsWrapWithinTheirWidthRangeAndAClickSelects) {
    // The tables are picked by hand here, so no tasks are needed to get an editor with its type
    // cards drawn.
    JoinTableEditor editor(JoinTableEditorModel("Joined", "", JoinTableManualPick{{"A", "B"}, "A", "B"}, true), {});
    editor.show();
    // A redraw hides the old cards before they go.
    const auto card = [&](const char *value) -> QWidget * {
        for (QWidget *found : editor.findChildren<QWidget *>(QString("joinTypeCard_") + value))
            if (found->isVisible())
                return found;
        return nullptr;
    };
    struct Case {
        int width;
        int cardWidth;
        bool oneRow;
    };
    // The numbers follow from gaps of 8 between four cards: 4 * 120 + 3 * 8 = 504 is the narrowest
    // single row, and 664 gives (664 - 24) / 4 = 160. At 1000 the share would be 244 and is held
    // at 200. At 420 it would be 99, so the cards stay at 120 and OUTER moves to the next row.
    for (const Case &c : {Case{420, 120, false}, Case{504, 120, true}, Case{664, 160, true}, Case{1000, 200, true}}) {
        SCOPED_TRACE(c.width);
        auto *row = editor.findChild<QWidget *>("joinTypeCards");
        ASSERT_TRUE(row);
        row->setFixedWidth(c.width);
        // Lays the cards out at once for the new width, so that the positions read below belong to
        // this case and not to the one before.
        row->layout()->activate();
        QApplication::processEvents();
        EXPECT_EQ(card("INNER")->width(), c.cardWidth);
        EXPECT_EQ(card("OUTER")->width(), c.cardWidth);
        EXPECT_EQ(card("OUTER")->y() == card("INNER")->y(), c.oneRow);
        // The row asks for the height of all its rows of cards.
        EXPECT_EQ(row->layout()->heightForWidth(c.width), card("OUTER")->y() + card("OUTER")->height());
    }
    EXPECT_TRUE(card("INNER")->property("selected").toBool());
    EXPECT_EQ(card("INNER")->findChild<QVariantAnimation *>(), nullptr); // the first drawing does not ease
    // A card is handled as a plain QWidget here, which has no click(), so press and release are
    // sent by hand. In the release the list of held buttons is empty, because the left button is
    // no longer down at that moment.
    const QPointF centre = card("LEFT")->rect().center();
    QMouseEvent press(QEvent::MouseButtonPress, centre, card("LEFT")->mapToGlobal(centre), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, centre, card("LEFT")->mapToGlobal(centre), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(card("LEFT"), &press);
    QApplication::sendEvent(card("LEFT"), &release);
    // The null check covers the moment in a redraw when no visible LEFT card exists.
    ASSERT_TRUE(waitFor([&] { return card("LEFT") && card("LEFT")->property("selected").toBool(); }));
    EXPECT_EQ(editor.model().selectedJoinCard(), "LEFT");
    EXPECT_FALSE(card("INNER")->property("selected").toBool());
    // Two cards change their look and both ease: LEFT into the selected state and INNER out of it.
    // RIGHT stays as it was and gets no animation.
    EXPECT_NE(card("LEFT")->findChild<QVariantAnimation *>("joinTypeCardEase"), nullptr);
    EXPECT_NE(card("INNER")->findChild<QVariantAnimation *>("joinTypeCardEase"), nullptr);
    EXPECT_EQ(card("RIGHT")->findChild<QVariantAnimation *>("joinTypeCardEase"), nullptr);
}

// The question before Basic mode drops conditions runs an event loop, in which a finished reload of the
// tables may draw the editor anew: the answer then goes to nothing, and the editor stays as it is.
TEST_F(JoinAnalysisEditorsTest, TheEditorDrawnAnewDuringTheBasicModeQuestionIsLeftAsItIs) {
    const QString join = joinOfTwoTables("Sales", {AclField("region", "Character", 1, 20)}, "Regions",
                                         {AclField("code", "Character", 1, 20)})
                             .join;
    int asked = 0;
    bool stillAdvanced = false;
    int dropped = -1;
    whenModal<QDialog>([&](QDialog *dialog) {
        auto *editor = dialog->findChild<JoinTableEditor *>();
        ASSERT_TRUE(editor);
        // As the editor is drawn anew in this test, a hidden older switch may still exist under
        // the same name; the visible one is the one a user could click.
        const auto visible = [&](const char *name) -> QWidget * {
            for (QWidget *found : dialog->findChildren<QWidget *>(name))
                if (found->isVisible())
                    return found;
            return nullptr;
        };
        qobject_cast<QCheckBox *>(visible("joinAdvancedSwitch"))->click();
        ASSERT_TRUE(waitFor([&] { return dialog->findChild<QTextEdit *>("joinConditionLeft_0") != nullptr; }));
        auto *leftField = dialog->findChild<QTextEdit *>("joinConditionLeft_0");
        for (const QChar c : QString("regi")) {
            QKeyEvent key(QEvent::KeyPress, c.toUpper().unicode(), Qt::NoModifier, c);
            QApplication::sendEvent(leftField, &key);
        }
        QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
        QApplication::sendEvent(leftField, &tab);
        // A formula on one side is what Basic mode cannot express, so this condition is the one
        // the question will be about.
        dialog->findChild<QTextEdit *>("joinConditionRight_0")->setPlainText("UPPER(code)");
        QApplication::processEvents();
        // Takes the place of the question box and answers no. The rebuild is queued for the first
        // turn of the loop and the loop ends after 50 ms, so the editor has been drawn anew by the
        // time the answer is returned to code that was started by the old switch.
        editor->setConfirm([&](QWidget *, const QString &) {
            ++asked;
            QEventLoop loop; // as the question's own loop, in which the reload ends and the editor is drawn anew
            QTimer::singleShot(0, editor, [editor] { editor->rebuild(); });
            QTimer::singleShot(50, &loop, &QEventLoop::quit);
            loop.exec();
            return false;
        });
        ASSERT_TRUE(waitFor([&] { return visible("joinAdvancedSwitch") != nullptr; }));
        qobject_cast<QCheckBox *>(visible("joinAdvancedSwitch"))->click();
        QApplication::processEvents();
        // The switch clicked above has been replaced by the rebuild, so the state is read from the
        // new one. It was drawn from the model and must still be checked, although the click had
        // unchecked the old one.
        auto *shown = qobject_cast<QCheckBox *>(visible("joinAdvancedSwitch"));
        stillAdvanced = shown && shown->isChecked();
        // Asks the model itself, so the result does not rest on the drawing alone: the one
        // condition with UPPER(code) must still be there. The start value -1 keeps an early exit
        // from passing.
        dropped = editor->model().conditionSection().conditionsBasicCannotKeep();
        EXPECT_EQ(save(dialog), "");
    });
    openEditor(join);
    // Exactly one question: drawing the editor anew must not ask a second time.
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(stillAdvanced);
    EXPECT_EQ(dropped, 1) << "the condition Basic mode cannot keep is kept";
    EXPECT_TRUE(task(join)->inputData.contains(R"J({"left":"region","op":"=","right":"UPPER(code)"})J"))
        << task(join)->inputData.toStdString();
}

TEST(FuzzyMatchMethodHelpTest, ShowsTheThreeOfferedMethodsAndCloses) {
    QStringList titles;
    whenModal<QDialog>([&](QDialog *dialog) {
        // The titles of the methods are told from the explanations by their bold font. They are
        // compared as a list, so their order and the remark after the first title count too.
        for (QLabel *label : dialog->findChildren<QLabel *>())
            if (label->font().bold())
                titles.append(label->text());
        dialog->findChild<QPushButton *>("fuzzyMatchMethodHelpClose")->click();
    });
    showFuzzyMatchMethodHelpDialog(nullptr);
    EXPECT_EQ(titles, (QStringList{"Name / short text (Jaro–Winkler) (most commonly used)",
                                   "Typos / edit distance (Levenshtein)", "Codes / same length (Hamming)"}));
}

} // namespace
