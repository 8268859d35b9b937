/*
 * Turns an insertion into a range to replace, the new text and the caret position after it.
 */
#include "variables/propagated_variables_section.h"

namespace kto {

TextFieldEdit PropagatedVariablesSection::insertAtCursor(const TextFieldValue &value, const QString &text) {
    if (!value.hasValidSelection()) {
        const int end = static_cast<int>(value.text.size());
        return {end, end, text, -1};
    }
    // Clamping keeps a selection that outlived a shorter text within bounds.
    const int start = qMin(value.selectionStart(), static_cast<int>(value.text.size()));
    const int end = qMin(value.selectionEnd(), static_cast<int>(value.text.size()));
    return {start, end, text, start + static_cast<int>(text.size())};
}

} // namespace kto
