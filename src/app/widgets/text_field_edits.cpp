/*
 * Translates between Qt's text widgets and the plain values and edits the variable pickers compute
 * with. textFieldValue reads text and selection out of a field; the last two functions pass that
 * to a rule and write the edit it returns back through applyTextFieldEdit. A selection is an
 * anchor and a caret, and the caret may stand before the anchor.
 */
#include "widgets/text_field_edits.h"

#include "variables/propagated_variables_section.h"
#include "variables/variable_brace_trigger.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <functional>

namespace kto {

namespace {

TextFieldValue fromCursor(const QString &text, const QTextCursor &cursor) {
    return {text, cursor.anchor(), cursor.position()};
}

// The cursor is a copy, so the widget's own caret follows only when set puts it back, while the
// insertion reaches the document directly. Selecting start to end makes insertText replace that
// range; a negative caret leaves the cursor after the new text.
void applyToCursor(QTextCursor cursor, const TextFieldEdit &edit, const std::function<void(const QTextCursor &)> &set) {
    cursor.setPosition(edit.start);
    cursor.setPosition(edit.end, QTextCursor::KeepAnchor);
    cursor.insertText(edit.replacement);
    if (edit.caret >= 0)
        cursor.setPosition(edit.caret);
    set(cursor);
}

} // namespace

TextFieldValue textFieldValue(const QWidget *field) {
    if (const auto *line = qobject_cast<const QLineEdit *>(field)) {
        if (!line->hasSelectedText())
            return {line->text(), line->cursorPosition(), line->cursorPosition()};
        const int start = line->selectionStart();
        const int end = start + static_cast<int>(line->selectedText().size());
        // The caret stands at the end the user dragged to.
        return line->cursorPosition() == start ? TextFieldValue{line->text(), end, start}
                                               : TextFieldValue{line->text(), start, end};
    }
    if (const auto *plain = qobject_cast<const QPlainTextEdit *>(field))
        return fromCursor(plain->toPlainText(), plain->textCursor());
    if (const auto *rich = qobject_cast<const QTextEdit *>(field))
        return fromCursor(rich->toPlainText(), rich->textCursor());
    return {};
}

void applyTextFieldEdit(QWidget *field, const TextFieldEdit &edit) {
    if (auto *line = qobject_cast<QLineEdit *>(field)) {
        line->setSelection(edit.start, edit.end - edit.start);
        // An empty range has nothing to select, so the insertion point is set as a cursor
        // position.
        if (edit.start == edit.end)
            line->setCursorPosition(edit.start);
        line->insert(edit.replacement);
        if (edit.caret >= 0)
            line->setCursorPosition(edit.caret);
        // Editors follow what the user changed through textEdited; a pick is such a change.
        emit line->textEdited(line->text());
    } else if (auto *plain = qobject_cast<QPlainTextEdit *>(field)) {
        applyToCursor(plain->textCursor(), edit, [plain](const QTextCursor &c) { plain->setTextCursor(c); });
    } else if (auto *rich = qobject_cast<QTextEdit *>(field)) {
        applyToCursor(rich->textCursor(), edit, [rich](const QTextCursor &c) { rich->setTextCursor(c); });
    }
}

bool consumeOpeningVariableBraceTrigger(QWidget *field, const QKeyEvent *event) {
    const std::optional<TextFieldEdit> edit =
        openingVariableBraceEdit(textFieldValue(field), event->text(), event->key() == Qt::Key_BraceLeft);
    // Without an edit the field stays untouched, and false lets the caller treat the key as
    // ordinary typing.
    if (!edit)
        return false;
    applyTextFieldEdit(field, *edit);
    return true;
}

void insertAtCursor(QWidget *field, const QString &text) {
    applyTextFieldEdit(field, PropagatedVariablesSection::insertAtCursor(textFieldValue(field), text));
}

} // namespace kto
