#pragma once

// The editing rules of the variable pickers (core/variables) applied to the text widgets the editors
// use: QLineEdit, QPlainTextEdit and QTextEdit. Edits go through the widget's own cursor, so undo keeps
// working.

#include "variables/text_field_value.h"

class QKeyEvent;
class QWidget;

namespace kto {

TextFieldValue textFieldValue(const QWidget *field);
void applyTextFieldEdit(QWidget *field, const TextFieldEdit &edit);

// True when the key was a second "{" right after a "{": the first one is gone and the caller opens its
// variable picker.
bool consumeOpeningVariableBraceTrigger(QWidget *field, const QKeyEvent *event);
// PropagatedVariablesSection::insertAtCursor on the widget.
void insertAtCursor(QWidget *field, const QString &text);

} // namespace kto
