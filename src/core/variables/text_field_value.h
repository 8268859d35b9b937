#pragma once

// A text field's text and selection as plain values, so the small editing rules that every variable
// picker shares can be stated and tested without a widget.

#include <QString>

namespace kto {

struct TextFieldValue {
    QString text;
    int selectionBase = -1;   // where the selection was started; -1 when there is none
    int selectionExtent = -1; // where it ends (the caret)
    bool hasValidSelection() const { return selectionBase >= 0 && selectionExtent >= 0; }
    bool isCollapsed() const { return selectionBase == selectionExtent; }
    int selectionStart() const { return qMin(selectionBase, selectionExtent); }
    int selectionEnd() const { return qMax(selectionBase, selectionExtent); }
    bool operator==(const TextFieldValue &) const = default;
};

// One replacement: [start, end) becomes `replacement`; afterwards the caret stands at `caret` (-1: no
// selection).
struct TextFieldEdit {
    int start = 0;
    int end = 0;
    QString replacement;
    int caret = -1;
    bool operator==(const TextFieldEdit &) const = default;
};

TextFieldValue applyTextFieldEdit(const TextFieldValue &value, const TextFieldEdit &edit);

} // namespace kto
