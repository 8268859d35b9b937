// The Define Field editor opened from the canvas off screen: a conditional field built with the condition
// dialog and the F2 picker and saved after its check, and formulas the check refuses.

#include "builder/menu_bar_widget.h"
#include "builder/status_bar_widget.h"
#include "editor_dialog_fixture.h"
#include "editors/define_field_condition_dialog.h"
#include "editors/define_field_formula_check.h"
#include "editors/task_edit_apply.h"
#include "editors/task_editor_frame.h"
#include "help/duckdb_formula_help_dialog.h"
#include "theme/app_theme.h"
#include "theme/theme_helper.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include "field_variable_picker_driver.h"

#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextEdit>
#include <QToolButton>

using namespace kto;
using test::waitFor;
using test::whenModal;

namespace {

class DefineFieldEditorTest : public test::EditorDialogTest {
protected:
    template <typename Edit>
    static void pickWithF2(Edit *field, const QString &insertion) {
        field->moveCursor(QTextCursor::End);
        whenModal<QDialog>([insertion](QDialog *picker) {
            waitFor([picker] { return !picker->property("loading").toBool(); });
            if (!test::choosePickerRow(picker, insertion))
                picker->reject();
        });
        QKeyEvent f2(QEvent::KeyPress, Qt::Key_F2, Qt::NoModifier);
        QApplication::sendEvent(field, &f2);
    }
};

TEST_F(DefineFieldEditorTest, AConditionalFieldIsCheckedThenSaved) {
    const QString id = addFedTask("Define Field", "Band it");
    const int undoBefore = controller().history().cursor();
    QString saveText;
    whenModal<QDialog>([&](QDialog *dialog) {
        auto *name = dialog->findChild<QLineEdit *>("defineFieldName");
        name->setText("Band");
        emit name->textEdited("Band");
        dialog->findChild<QTextEdit *>("defineFieldFormula")->setPlainText("'Low'");
        dialog->findChild<QCheckBox *>("defineFieldConditional")->setChecked(true);
        whenModal<DefineFieldConditionDialog>([&](DefineFieldConditionDialog *pair) {
            auto *condition = pair->findChild<QTextEdit *>("defineFieldConditionText");
            ASSERT_TRUE(condition) << "the Korvel mode's rich formula field";
            pickWithF2(condition, "amount");
            condition->insertPlainText(" > 5");
            button(pair, "conditionOk")->click(); // the value is still blank: nothing happens
            EXPECT_TRUE(pair->isVisible());
            pair->findChild<QTextEdit *>("defineFieldConditionValue")->setPlainText(" 'High' ");
            button(pair, "conditionOk")->click();
        });
        button(dialog, "defineFieldAddCondition")->click();
        button(dialog, "taskEditorSave")->click();
        saveText = button(dialog, "taskEditorSave")->text(); // while the check runs
    });
    page->openTaskEditor(id);
    EXPECT_EQ(saveText, "Checking…");
    EXPECT_EQ(task(id)->inputData, "Band|'Low'|1|amount > 5|'High'|DFTYPE|Character");
    const FieldList out = task(id)->getOutputFields();
    ASSERT_FALSE(out.isEmpty());
    EXPECT_EQ(out.last().name(), "Band");
    EXPECT_EQ(out.last().type(), "Character");
    EXPECT_EQ(controller().history().cursor(), undoBefore + 1);
}

// The condition dialog keeps its geometry while a condition is typed and its suggestions open and close,
// so a click aimed at Value when the dialog opened lands in Value.
TEST_F(DefineFieldEditorTest, TheConditionDialogKeepsItsGeometryWhileTyping) {
    const QString id = addFedTask("Define Field", "Band it");
    QStringList moves;
    QString condition, value;
    whenModal<QDialog>([&](QDialog *dialog) {
        dialog->findChild<QCheckBox *>("defineFieldConditional")->setChecked(true);
        whenModal<DefineFieldConditionDialog>([&](DefineFieldConditionDialog *pair) {
            ASSERT_TRUE(QTest::qWaitForWindowExposed(pair));
            QTest::qWait(20);
            auto *conditionField = pair->findChild<QTextEdit *>("defineFieldConditionText");
            auto *valueField = pair->findChild<QTextEdit *>("defineFieldConditionValue");
            const auto place = [&] {
                return QList<QRect>{QRect(QPoint(), pair->size()),
                                    QRect(valueField->mapTo(pair, QPoint()), valueField->size())};
            };
            const QList<QRect> opened = place();
            conditionField->setFocus();
            for (const char *typed : {"amou", "nt", " > 500"}) {
                QTest::keyClicks(conditionField, QString::fromLatin1(typed));
                QTest::qWait(30);
                if (place() != opened)
                    moves << QString::fromLatin1(typed);
            }
            const QPoint aim = opened.at(1).center();
            QWidget *target = pair->childAt(aim);
            ASSERT_TRUE(target);
            QTest::mouseClick(target, Qt::LeftButton, Qt::NoModifier, target->mapFrom(pair, aim));
            QTest::qWait(20);
            QTest::keyClicks(QApplication::focusWidget(), "'Large'");
            condition = conditionField->toPlainText();
            value = valueField->toPlainText();
            QTest::qWait(20);
            button(pair, "conditionOk")->click();
            if (pair->isVisible()) // a blank Value keeps the dialog open
                button(pair, "conditionCancel")->click();
        });
        button(dialog, "defineFieldAddCondition")->click();
        whenModal<QMessageBox>(
            [](QMessageBox *box) { box->findChild<QPushButton *>("discardChangesButton")->click(); });
        button(dialog, "taskEditorCancel")->click();
    });
    page->openTaskEditor(id);
    EXPECT_EQ(moves.join(", ").toStdString(), "");
    EXPECT_EQ(condition, "amount > 500");
    EXPECT_EQ(value, "'Large'");
}

TEST_F(DefineFieldEditorTest, FormulasTheCheckRefusesAreNotSaved) {
    const QString id = addFedTask("Define Field", "Net", "Net|amout * 2");
    QString onOpen, refusal, placeholder, checked;
    whenModal<QDialog>([&](QDialog *dialog) {
        auto *result = dialog->findChild<QLabel *>("defineFieldCheckResult");
        // A stored formula is checked as the editor opens.
        waitFor([&] { return result->isVisible(); });
        onOpen = result->text();
        auto *message = dialog->findChild<QLabel *>("taskEditorMessage");
        button(dialog, "taskEditorSave")->click();
        waitFor([&] { return message->isVisible(); });
        refusal = message->text();
        auto *formula = dialog->findChild<QTextEdit *>("defineFieldFormula");
        formula->setPlainText("ROUND(numericValue, 2)");
        EXPECT_FALSE(result->isVisible()); // an edit clears the shown result
        button(dialog, "taskEditorSave")->click();
        waitFor([&] { return message->isVisible(); });
        placeholder = message->text();
        formula->setPlainText("amount * 2");
        button(dialog, "defineFieldCheck")->click();
        waitFor([&] { return result->isVisible(); });
        checked = result->text();
        whenModal<QMessageBox>(
            [](QMessageBox *box) { box->findChild<QPushButton *>("discardChangesButton")->click(); });
        button(dialog, "taskEditorCancel")->click();
    });
    page->openTaskEditor(id);
    EXPECT_EQ(onOpen, "Formula not valid.");
    EXPECT_EQ(refusal, onOpen);
    EXPECT_EQ(placeholder, "Replace placeholder: numericValue");
    EXPECT_EQ(checked, "Formula OK: Numeric");
    EXPECT_EQ(task(id)->inputData, "Net|amout * 2");
}

// Only a type the engine confirmed shows as a success; an OK from the fallback rules (a text in double
// quotes that DuckDB reads as a missing column) keeps its message in the error colour.
TEST_F(DefineFieldEditorTest, TheCheckResultIsGreenOnlyWhenTheEngineTypedIt) {
    struct Case {
        QString formula;
        QString text;
        QColor colour;
    };
    const Case cases[] = {
        {"amount * 2", "Formula OK: Numeric", ThemeHelper::getSuccessColor()},
        // A quotient says how it is kept: exactly over numbers with decimals and whole numbers, a double
        // over a double.
        {"amount / id", "Formula OK: Numeric." + exactDivisionNote(8), ThemeHelper::getSuccessColor()},
        {"ROUND(amount / CAST(id AS DOUBLE), 2)", "Formula OK: Numeric." + doublePrecisionDivisionNote(),
         ThemeHelper::getSuccessColor()},
        {"\"High\"", "Formula OK. Inferred field type: Character (VARCHAR).", ThemeHelper::getErrorColor()},
        {"amout * 2", "Formula not valid.", ThemeHelper::getErrorColor()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.formula.toStdString());
        const QString id = addFedTask("Define Field", "Checked", "Checked|" + c.formula);
        QString text, style;
        whenModal<QDialog>([&](QDialog *dialog) {
            auto *result = dialog->findChild<QLabel *>("defineFieldCheckResult");
            waitFor([&] { return result->isVisible(); }); // checked as the editor opens
            text = result->text();
            style = result->styleSheet();
            closeTaskEditorDialog(dialog);
        });
        page->openTaskEditor(id);
        if (!c.text.isEmpty()) {
            EXPECT_EQ(text, c.text);
        }
        EXPECT_EQ(style, "color: " + c.colour.name() + ";");
    }
}

// The formula help's pick lands at the formula's cursor, after what was typed.
TEST_F(DefineFieldEditorTest, TheFormulaHelpInsertsItsTemplateAtTheCursor) {
    const QString id = addFedTask("Define Field", "Loud", "Loud|amount");
    test::ModalWatchdog watchdog(20000);
    QString formulaText;
    whenModal<QDialog>([&](QDialog *dialog) {
        auto *formula = dialog->findChild<QTextEdit *>("defineFieldFormula");
        formula->setPlainText("amount || ");
        formula->moveCursor(QTextCursor::End);
        whenModal<DuckDbFormulaHelpDialog>([](DuckDbFormulaHelpDialog *help) {
            help->searchField()->setText("UPPER");
            QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
            QApplication::sendEvent(help->searchField(), &enter);
            if (help->isVisible())
                help->done(QDialog::Rejected);
        });
        dialog->findChild<QToolButton *>("defineFieldFormulaHelp")->click();
        formulaText = formula->toPlainText();
        dialog->done(QDialog::Rejected);
    });
    page->openTaskEditor(id);
    EXPECT_FALSE(watchdog.fired());
    EXPECT_TRUE(formulaText.startsWith("amount || UPPER(")) << "[" << formulaText.toStdString() << "]";
    EXPECT_TRUE(formulaText.contains("stringToConvert")) << formulaText.toStdString();
}

// The dialog keeps its size and its buttons their place while the user types, checks the formula and
// ticks the options, so a button is never moved away from under the pointer.
TEST_F(DefineFieldEditorTest, TheDialogAndItsButtonsStayPutWhileEditing) {
    // With the theme's style sheet, as the application always runs.
    AppTheme::apply(*qobject_cast<QApplication *>(QCoreApplication::instance()), AppTheme::lightTheme());
    const QString id = addFedTask("Define Field", "Net", "Net|amout * 2");
    QStringList moves;
    whenModal<QDialog>([&](QDialog *dialog) {
        auto *result = dialog->findChild<QLabel *>("defineFieldCheckResult");
        waitFor([&] { return result->isVisible(); });
        // The opening's own layout passes run first.
        for (int i = 0; i < 5; ++i)
            QApplication::processEvents();
        const auto place = [dialog] {
            return QList<QRect>{dialog->geometry(),
                                QRect(button(dialog, "taskEditorSave")->mapTo(dialog, QPoint()),
                                      button(dialog, "taskEditorSave")->size()),
                                QRect(button(dialog, "defineFieldCheck")->mapTo(dialog, QPoint()),
                                      button(dialog, "defineFieldCheck")->size())};
        };
        const QList<QRect> opened = place();
        const auto expectStill = [&](const char *step) {
            for (int i = 0; i < 5; ++i)
                QApplication::processEvents();
            const QList<QRect> now = place();
            for (int i = 0; i < now.size(); ++i)
                if (now.at(i) != opened.at(i))
                    moves << QStringLiteral("%1: %2 at %3,%4 %5x%6 (was %7,%8 %9x%10)")
                                 .arg(QString::fromLatin1(step), QStringList{"dialog", "Save", "Check formula"}.at(i))
                                 .arg(now.at(i).x())
                                 .arg(now.at(i).y())
                                 .arg(now.at(i).width())
                                 .arg(now.at(i).height())
                                 .arg(opened.at(i).x())
                                 .arg(opened.at(i).y())
                                 .arg(opened.at(i).width())
                                 .arg(opened.at(i).height());
        };
        auto *formula = dialog->findChild<QTextEdit *>("defineFieldFormula");
        formula->moveCursor(QTextCursor::End);
        QKeyEvent key(QEvent::KeyPress, Qt::Key_0, Qt::NoModifier, QStringLiteral("0"));
        QApplication::sendEvent(formula, &key);
        expectStill("typing");
        button(dialog, "defineFieldCheck")->click();
        expectStill("checking starts");
        waitFor([&] { return result->isVisible(); });
        expectStill("check result");
        dialog->findChild<QCheckBox *>("defineFieldConditional")->click();
        expectStill("conditional ticked");
        dialog->findChild<QCheckBox *>("defineFieldConditional")->click();
        expectStill("conditional cleared");
        dialog->findChild<QCheckBox *>("defineFieldStatic")->click();
        expectStill("static ticked");
        dialog->findChild<QCheckBox *>("defineFieldStatic")->click();
        expectStill("static cleared");
        whenModal<QMessageBox>(
            [](QMessageBox *box) { box->findChild<QPushButton *>("discardChangesButton")->click(); });
        button(dialog, "taskEditorCancel")->click();
    });
    page->openTaskEditor(id);
    EXPECT_EQ(moves.join("; ").toStdString(), "");
}

} // namespace

// The field-error marks follow the task as it is now: a Define Field given its field through the editor and
// checked "Formula OK" loses its mark by the time its run is green, and a Find and Replace that is not set up has
// its mark, with the one error counted, before anything runs.
TEST_F(DefineFieldEditorTest, FieldErrorMarksFollowTheTasksAsTheyAreNow) {
    const auto chipText = [this] {
        auto *chip = page->statusBar()->findChild<QAbstractButton *>("fieldErrorChip");
        return chip && chip->isVisible() ? chip->text() : QString();
    };
    // Dropped on the canvas, before any connection.
    const QString replace =
        controller().addTask({.type = "Find and Replace", .position = {0, 200}, .name = "Replaced"});
    EXPECT_EQ(task(replace)->fieldPropagationStatus, kFieldFlowNeedsAttention);
    EXPECT_TRUE(waitFor([&] { return chipText() == "1 Field Error"; })) << chipText().toStdString();
    ASSERT_TRUE(controller().deleteEditedTask(replace));

    const QString summarize = addFedTask("Summarize", "Totals");
    ASSERT_TRUE(controller().applyTaskEdit(summarize, {.title = "Totals", .configuration = "region|amount||1"}));
    const QString id = controller().addTask({.type = "Define Field", .position = {400, 0}, .name = "Doubled"});
    controller().connectTasks(summarize, id);
    QString checked;
    whenModal<QDialog>([&](QDialog *dialog) {
        auto *name = dialog->findChild<QLineEdit *>("defineFieldName");
        name->setText("Doubled");
        emit name->textEdited("Doubled");
        dialog->findChild<QTextEdit *>("defineFieldFormula")->setPlainText("amount / COUNT");
        QTest::mouseClick(button(dialog, "defineFieldCheck"), Qt::LeftButton);
        auto *result = dialog->findChild<QLabel *>("defineFieldCheckResult");
        waitFor([&] { return result->isVisible() && result->text().startsWith("Formula"); });
        checked = result->text();
        button(dialog, "taskEditorSave")->click();
    });
    page->openTaskEditor(id);
    EXPECT_EQ(checked, "Formula OK: Numeric." + exactDivisionNote(8));
    QTest::mouseClick(page->menuBar()->findChild<QAbstractButton *>("pill_Run"), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return !controller().runState().isFlowRunning(); }, 30000));
    ASSERT_EQ(task(id)->status, TaskStatus::completed);
    EXPECT_EQ(task(id)->fieldPropagationStatus, kFieldFlowComplete);
    EXPECT_TRUE(waitFor([&] { return chipText().isEmpty(); })) << chipText().toStdString();
}
