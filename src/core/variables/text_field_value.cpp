/*
 * Splices one replacement into a copy of the text and collapses the selection.
 */
#include "variables/text_field_value.h"

namespace kto {

TextFieldValue applyTextFieldEdit(const TextFieldValue &value, const TextFieldEdit &edit) {
    return {value.text.left(edit.start) + edit.replacement + value.text.mid(edit.end), edit.caret, edit.caret};
}

} // namespace kto
