// The rich formula field driven through its keys: the suggestion panel's filter, highlight and accept,
// pills over unreplaced placeholders, the caller's controller, submit, session variables; and the plain
// field's "{{" picker, whose cancel leaves neither brace.

#include "../shell/modal_helper.h"
#include "editors/field_variable_f2_scope.h"
#include "editors/formula/formula_expression_field.h"
#include "editors/formula/formula_placeholder_pill_overlay.h"
#include "editors/formula/formula_rich_field.h"
#include "editors/formula/formula_suggestion_panel.h"
#include "project/duckdb_manager.h"

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include "field_variable_picker_driver.h"

#include <QListWidget>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextLayout>
#include <QTextEdit>
#include <gtest/gtest.h>

namespace kto {
namespace {

// Drives the rich formula field and its plain counterpart with synthetic key and mouse events,
// then checks text, caret, suggestion rows and pills. Key events are delivered synchronously,
// while settle() lets queued work run before state that depends on it is read. The fixture shares
// one TextEditingController with the field, so a test can read what was typed or set a text as a
// caller would. make() has to come before the other fixture helpers, which dereference the field
// it creates. The last tests need no fixture: they check the pill width sums, the plain fields and
// the brace picker.
void press(QWidget *widget, int key, const QString &text = {}, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QKeyEvent down(QEvent::KeyPress, key, modifiers, text);
    QApplication::sendEvent(widget, &down);
    QKeyEvent up(QEvent::KeyRelease, key, modifiers, text);
    QApplication::sendEvent(widget, &up);
}

// Qt's key codes for letters and digits equal the upper-case Latin character codes, so 'u' is sent
// as Key_U while the event's text keeps the lower-case u that gets inserted.
void type(QWidget *widget, const QString &text) {
    for (const QChar c : text) {
        const int key = c == QLatin1Char('{')   ? Qt::Key_BraceLeft
                        : c == QLatin1Char('}') ? Qt::Key_BraceRight
                        : c == QLatin1Char(' ') ? Qt::Key_Space
                                                : c.toUpper().unicode();
        press(widget, key, c);
    }
}

// Handling one event can post another, so a single pass may leave work behind; three passes let
// such follow-ups run.
void settle() {
    for (int i = 0; i < 3; ++i)
        QApplication::processEvents();
}

class FormulaRichFieldTest : public ::testing::Test {
protected:
    TextEditingController controller;
    QStringList changes;
    QStringList submits;
    // Declared last and so destroyed first: the field holds a pointer to the controller, and its
    // callbacks write to the lists above.
    std::unique_ptr<FormulaRichField> field;

    // Empty fields or variables are replaced by the defaults, so a test cannot ask for a field
    // without them, and an onChanged passed in is overwritten by the one that records the changes.
    FormulaRichField &make(FormulaRichField::Options options = {}) {
        if (options.fields.isEmpty())
            options.fields = {AclField("AMOUNT", "Numeric", 0, 0, 2), AclField("REGION", "Character", 0, 0)};
        if (options.variables.isEmpty())
            options.variables = {{"vCount", "vCount.Task002", "Task002", "Task002", "record_count", "Integer"}};
        options.onChanged = [this](const QString &text) { changes << text; };
        field = std::make_unique<FormulaRichField>(&controller, std::move(options));
        field->resize(600, 300);
        field->show();
        field->textField()->setFocus();
        settle();
        return *field;
    }
    QTextEdit *edit() const { return field->textField(); }
    // Group headings count as rows and the highlighted suggestion carries a leading "*", so with
    // one group the first suggestion is row 1.
    QStringList rows() const { return field->suggestionPanel()->rowTexts(); }
};

TEST_F(FormulaRichFieldTest, TypingFiltersAndTabInsertsTheTemplateWithAPill) {
    make();
    type(edit(), "UP");
    ASSERT_TRUE(field->panelState().panelVisible());
    EXPECT_TRUE(field->suggestionPanel()->isVisible());
    EXPECT_EQ(rows().value(0), "FUNCTIONS");
    EXPECT_EQ(rows().value(1), "*UPPER(stringToConvert)") << "the first match is highlighted";
    EXPECT_TRUE(field->pillOverlay()->pills().isEmpty());

    press(edit(), Qt::Key_Tab);
    settle();
    EXPECT_EQ(edit()->toPlainText(), "UPPER( stringToConvert )");
    EXPECT_EQ(controller.text(), "UPPER( stringToConvert )") << "the caller's controller follows";
    EXPECT_EQ(changes.last(), "UPPER( stringToConvert )");
    // The caret lands behind the closing parenthesis: "UPPER(" is 6 characters, the placeholder
    // with its two blanks 17, the parenthesis 1, together 24.
    EXPECT_EQ(edit()->textCursor().position(), 24);
    EXPECT_FALSE(field->suggestionPanel()->isVisible()) << "nothing to complete behind the parenthesis";

    const QList<FormulaPlaceholderPillOverlay::Pill> pills = field->pillOverlay()->pills();
    ASSERT_EQ(pills.size(), 1);
    EXPECT_EQ(pills.first().word, "stringToConvert");
    EXPECT_FALSE(pills.first().active);
    EXPECT_GT(pills.first().rect.width(), QFontMetricsF(edit()->font()).horizontalAdvance("stringToConvert"))
        << "the hidden word is widened to leave room for the pill";
}

TEST_F(FormulaRichFieldTest, GroupsArrowsWrapAndTypedBracesOpenTheVariables) {
    make();
    type(edit(), "fun");
    // The number follows the function catalogue and changes when a function is added or removed
    // there.
    EXPECT_EQ(field->panelState().filtered().size(), 65) << "the group name matches every function";

    edit()->clear();
    type(edit(), "ROUND");
    const int count = static_cast<int>(field->panelState().filtered().size());
    // With a single match the last index would be 0 as well, and wrapping could not be told from
    // standing still.
    ASSERT_GT(count, 1);
    press(edit(), Qt::Key_Up);
    // Up from index 0 wraps to the last match; Down from there returns to 0.
    EXPECT_EQ(field->panelState().highlight(), count - 1);
    EXPECT_TRUE(rows().last().startsWith("*"));
    press(edit(), Qt::Key_Down);
    EXPECT_EQ(field->panelState().highlight(), 0);

    edit()->clear();
    type(edit(), "x + {{");
    EXPECT_EQ(edit()->toPlainText(), "x + {{") << "both braces stay: the rich field has no brace picker";
    // The query starts at the braces, not at "x + ", so accepting a row replaces the typed braces
    // instead of doubling them.
    EXPECT_EQ(field->panelState().query(), "{{");
    EXPECT_EQ(rows(), (QStringList{"TASK VARIABLES", "*vCount.Task002"}));
    press(edit(), Qt::Key_Tab);
    settle();
    EXPECT_EQ(edit()->toPlainText(), "x + {{vCount.Task002}}");
    EXPECT_FALSE(field->panelState().panelVisible()) << "a closed reference does not reopen the panel";

    edit()->clear();
    // The field is named AMOUNT, so the lower-case text also shows that case does not matter for a
    // complete name.
    type(edit(), "amount");
    EXPECT_FALSE(field->panelState().panelVisible()) << "a complete field name closes the panel";
}

TEST_F(FormulaRichFieldTest, ClickingAPillSelectsItsWordAndARowClickReplacesIt) {
    make({.maxLines = 2});
    controller.setText("ROUND( numericValue , 2)");
    settle();
    EXPECT_EQ(edit()->toPlainText(), "ROUND( numericValue , 2)");
    EXPECT_EQ(edit()->textCursor().position(), 24) << "the caller's text arrives with the caret at its end";
    QList<FormulaPlaceholderPillOverlay::Pill> pills = field->pillOverlay()->pills();
    ASSERT_EQ(pills.size(), 1);

    const QPoint inside = pills.first().rect.center().toPoint();
    QMouseEvent pressEvent(QEvent::MouseButtonPress, inside, edit()->viewport()->mapToGlobal(inside), Qt::LeftButton,
                           Qt::LeftButton, Qt::NoModifier);
    // A QTextEdit takes its mouse events on the viewport, and the pill's rectangle is used in the
    // viewport's coordinates.
    QApplication::sendEvent(edit()->viewport(), &pressEvent);
    QMouseEvent release(QEvent::MouseButtonRelease, inside, edit()->viewport()->mapToGlobal(inside), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(edit()->viewport(), &release);
    settle();
    EXPECT_EQ(edit()->textCursor().selectedText(), "numericValue");
    pills = field->pillOverlay()->pills();
    ASSERT_EQ(pills.size(), 1);
    EXPECT_TRUE(pills.first().active) << "the selected word's pill is drawn active";
    EXPECT_EQ(field->panelState().query(), "numericValue");

    // The panel lists the functions that hold the word; a click on one replaces the whole word.
    QListWidget *list = field->suggestionPanel()->list();
    ASSERT_GT(list->count(), 1);
    // Row 0 is the group heading, so row 1 is the first function. The template of ABS brings its
    // own numericValue, which is why that word is still there, now inside ABS( ).
    emit list->itemClicked(list->item(1));
    settle();
    EXPECT_EQ(edit()->toPlainText(), "ROUND( ABS( numericValue ) , 2)");
}

TEST_F(FormulaRichFieldTest, EnterSubmitsAndKeepsThePanelClosedUntilTheNextTypedChange) {
    make({.onSubmitted = [this](const QString &text) { submits << text; }});
    type(edit(), "REG");
    ASSERT_TRUE(field->panelState().panelVisible());
    press(edit(), Qt::Key_Return);
    settle();
    EXPECT_EQ(submits, QStringList{"REG"}) << "Enter applies the text instead of inserting the suggestion";
    EXPECT_EQ(edit()->toPlainText(), "REG");
    EXPECT_FALSE(field->suggestionPanel()->isVisible());
    // Left and then Right bring the caret back behind REG, where the panel had been open, so only
    // the submit can be what keeps it closed.
    press(edit(), Qt::Key_Left);
    press(edit(), Qt::Key_Right);
    EXPECT_FALSE(field->panelState().panelVisible()) << "moving the caret does not reopen it";
    // The text is now REGI, still an incomplete name, so REGION is offered again.
    type(edit(), "I");
    EXPECT_TRUE(field->panelState().panelVisible());
    EXPECT_EQ(rows().value(1), "*REGION");
}

TEST_F(FormulaRichFieldTest, WithoutPillsNothingIsHiddenAndTheCallerCanReplaceTheText) {
    make({.showPlaceholderPills = false});
    // There is no overlay object at all with this option off, so pills() must not be called in
    // this test.
    EXPECT_EQ(field->pillOverlay(), nullptr);
    type(edit(), "UP");
    press(edit(), Qt::Key_Tab);
    settle();
    EXPECT_EQ(edit()->toPlainText(), "UPPER( stringToConvert )");
    const QTextBlock block = edit()->document()->firstBlock();
    // A hidden word would show only in the layout's formats, as a foreground with alpha 0; the
    // plain text is the same either way.
    for (const QTextLayout::FormatRange &range : block.layout()->formats())
        EXPECT_NE(range.format.foreground().color().alpha(), 0) << "no word is laid out invisibly";

    // Opens the panel again, so that its closing after the caller's setText is a real change.
    type(edit(), " + U");
    ASSERT_TRUE(field->panelState().panelVisible());
    controller.setText("AMOUNT > 1");
    settle();
    EXPECT_EQ(edit()->toPlainText(), "AMOUNT > 1");
    EXPECT_FALSE(field->suggestionPanel()->isVisible()) << "a text set by the caller closes the panel";
}

TEST_F(FormulaRichFieldTest, SessionVariablesOfTheProjectJoinTheSuggestions) {
    QTemporaryDir dir;
    const QString path = dir.filePath("rich.kto");
    DuckDbManager &manager = DuckDbManager::instance();
    // The manager is one instance for the whole process, so a project left open by another test is
    // closed first.
    manager.closeProject();
    manager.openProject(path);
    manager.execute("SET VARIABLE vThreshold = 10.5::DOUBLE");
    // The same name is also among the variables given by make(); it must be listed once, as a task
    // variable, and not again under the global ones.
    manager.execute("SET VARIABLE \"vCount.Task002\" = 42::BIGINT");
    make({.projectPath = path});
    // The session is read asynchronously; typing before it has finished could miss vThreshold.
    ASSERT_TRUE(test::waitFor([this] { return !field->isLoadingSessionVariables(); }));
    type(edit(), "{{");
    EXPECT_EQ(rows(), (QStringList{"TASK VARIABLES", "*vCount.Task002", "GLOBAL VARIABLES", "vThreshold"}));
    type(edit(), "vTh");
    // The whole query "{{vTh" is replaced, so the result has one pair of braces on each side.
    press(edit(), Qt::Key_Tab);
    settle();
    EXPECT_EQ(edit()->toPlainText(), "{{vThreshold}}");

    // New fields alone keep the session read; the global variable is still offered.
    FormulaRichField::Options options{
        .fields = {AclField("OTHER", "Numeric", 0, 0)},
        .variables = {{"vCount", "vCount.Task002", "Task002", "Task002", "record_count", "Integer"}},
        .projectPath = path};
    manager.closeProject(); // a second read would now open the project again
    // The project path is the same as before, which is what lets the field keep the variables it
    // has already read.
    field->setOptions(&controller, options);
    EXPECT_FALSE(field->isLoadingSessionVariables());
    // Still closed, so setting the options did not go back to the project.
    EXPECT_FALSE(manager.isOpen());
    edit()->clear();
    type(edit(), "vThr");
    EXPECT_EQ(rows(), (QStringList{"GLOBAL VARIABLES", "*vThreshold"}));
}

TEST_F(FormulaRichFieldTest, AGivenTextOpensNoPanelUntilTheUserTypes) {
    // An editor opening on a saved filter ends in a word that has matches; the session read that
    // finishes after the field is shown must not open the panel over it (Tab would then insert).
    QTemporaryDir dir;
    const QString path = dir.filePath("given.kto");
    DuckDbManager &manager = DuckDbManager::instance();
    manager.closeProject();
    manager.openProject(path);
    // Set before make(), so the field is created over a text that is already there, as an editor
    // opening on a saved filter does.
    controller.setText("REGION = 'N' AND UP");
    make({.projectPath = path});
    ASSERT_TRUE(test::waitFor([this] { return !field->isLoadingSessionVariables(); }));
    settle();
    EXPECT_FALSE(field->suggestionPanel()->isVisible());
    // With an open panel Tab would turn UP into the UPPER template; the unchanged text shows that
    // nothing was accepted.
    press(edit(), Qt::Key_Tab);
    settle();
    EXPECT_EQ(edit()->toPlainText(), "REGION = 'N' AND UP");

    // The caret stands at the end of the given text, so this makes the last word UPP.
    type(edit(), "P");
    EXPECT_TRUE(field->suggestionPanel()->isVisible());
    EXPECT_TRUE(rows().join("|").contains("UPPER(stringToConvert)")) << rows().join(", ").toStdString();
    // Closed before the temporary directory goes out of scope and deletes the project file.
    manager.closeProject();
}

TEST_F(FormulaRichFieldTest, PillsFollowHorizontalScrollingOfALongLine) {
    make();
    // The 120 characters make the line wider than the 600 pixel field, and the caret at the end of
    // the text leaves the view scrolled to the right.
    controller.setText(QString(120, QLatin1Char('x')) + " + ABS( numericValue )");
    settle();
    const qreal atEnd = field->pillOverlay()->pills().value(0).rect.left();
    edit()->horizontalScrollBar()->setValue(0);
    settle();
    // Scrolling back to 0 moves the text to the right, so the left edge grows. Were there no pill,
    // value(0) would give a default one both times and the difference would be 0.
    const qreal atStart = field->pillOverlay()->pills().value(0).rect.left();
    EXPECT_GT(atStart - atEnd, 100) << "the pill moved with the text";
}

TEST(FormulaPlaceholderPillLayout, SpacingSpreadsTheMissingWidthOverTheGaps) {
    struct Case {
        qsizetype characters;
        qreal natural;
        qreal target;
        qreal spacing;
    } cases[] = {
        {15, 100, 128, 2}, // (target - natural) / 14
        {15, 140, 128, 0}, // already wider than its pill
        {1, 8, 40, 32},    // one character takes all of it
        {0, 0, 32, 0},
    };
    // The short texts are the edge cases: one character has no gap to divide by and takes 40 - 8 =
    // 32 whole, and an empty text gives 0 although 32 is missing.
    for (const Case &c : cases)
        EXPECT_DOUBLE_EQ(FormulaPlaceholderPillLayout::letterSpacingFor(c.characters, c.natural, c.target), c.spacing)
            << c.characters;
    QFont font("Monospace");
    font.setPixelSize(14);
    // The width is measured in the pill's own label font, not in the font of the field, before the
    // fixed 32 is added.
    EXPECT_DOUBLE_EQ(
        FormulaPlaceholderPillLayout::targetPillWidth("base", font),
        FormulaPlaceholderPillLayout::measureTextWidth("base", FormulaPlaceholderPillLayout::pillLabelFont(font)) + 32);
}

TEST(FormulaExpressionField, PlainOrRichEditTheCallersController) {
    TextEditingController controller("a");
    QStringList changes;
    FormulaExpressionField plain(&controller,
                                 {.onChanged = [&changes](const QString &t) { changes << t; }, .maxLines = 1});
    auto *line = qobject_cast<QLineEdit *>(plain.plainField());
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(plain.richField(), nullptr);
    // setText emits textChanged but not textEdited, so the controller also follows changes made by
    // code, and each is reported once.
    line->setText("a > 1");
    EXPECT_EQ(controller.text(), "a > 1");
    EXPECT_EQ(changes, QStringList{"a > 1"});
    // The other direction: a text set on the controller shows up in the widget.
    controller.setText("b");
    EXPECT_EQ(line->text(), "b");

    // More than one line gives a plain-text edit instead of a line edit, on the same controller.
    FormulaExpressionField box(&controller, {.maxLines = 3});
    EXPECT_NE(qobject_cast<QPlainTextEdit *>(box.plainField()), nullptr);
    FormulaExpressionField rich(&controller, {.useRichEditor = true, .richMaxLines = 2});
    ASSERT_NE(rich.richField(), nullptr);
    // The text was set before this field existed, so it must take over the controller's current
    // text when it is created.
    EXPECT_EQ(rich.richField()->textField()->toPlainText(), "b");
}

// The plain field's scope: "{{" asks for a variable and takes both braces; Cancel leaves neither. A held key
// (auto-repeat) types on without a picker.
TEST(FieldVariableF2ScopeBraces, TypedBracesOpenThePickerAndCancelLeavesNeither) {
    QLineEdit line("x + ");
    line.show();
    line.setCursorPosition(4);
    FieldVariableF2Scope::attach(
        &line, {.variables = {{"vCount", "vCount.Task002", "Task002", "Task002", "record_count", "Integer"}}});
    QString title;
    test::whenModal<QDialog>([&title](QDialog *picker) {
        title = picker->windowTitle();
        picker->reject();
    });
    // The first brace is typed normally and the second opens the picker within its key event, so
    // type() returns only after the rejection above.
    type(&line, "{{");
    EXPECT_EQ(title, "Insert variable");
    EXPECT_EQ(line.text(), "x + ");
    EXPECT_EQ(line.cursorPosition(), 4);

    {
        // No picker is expected and so no answer is registered; the watchdog keeps an unexpected
        // one from blocking the run.
        test::ModalWatchdog watchdog(3000);
        type(&line, "{");
        for (const int key : {int(Qt::Key_BraceLeft), int(Qt::Key_F2)}) {
            // The last argument marks the event as auto-repeat. The held brace is still inserted,
            // giving "x + {{", while the held F2 carries no text and changes nothing.
            QKeyEvent held(QEvent::KeyPress, key, Qt::NoModifier, key == Qt::Key_F2 ? QString() : "{", true);
            QApplication::sendEvent(&line, &held);
        }
        EXPECT_FALSE(watchdog.fired()) << "no picker for a repeated key";
    }
    EXPECT_EQ(line.text(), "x + {{");

    // The first brace comes from setText, so the field goes by the text before the cursor and not
    // by the keys pressed earlier.
    line.setText("a {");
    line.setCursorPosition(3);
    test::whenModal<QDialog>([](QDialog *picker) { test::choosePickerRow(picker, 0); });
    type(&line, "{");
    EXPECT_EQ(line.text(), "a {{vCount.Task002}}");

    line.setText("ab");
    line.setSelection(0, 1);
    type(&line, "{"); // with a selection the brace is typed normally
    EXPECT_EQ(line.text(), "{b");
}

} // namespace
} // namespace kto
