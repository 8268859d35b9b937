#pragma once

#include "variables/text_field_value.h"

namespace kto {

// Inserting a picked field or variable reference into a text field.
struct PropagatedVariablesSection {
    // Replaces the selection (the caret when it is collapsed) and leaves the caret after the text;
    // without a valid selection the text is appended and no selection is left.
    static TextFieldEdit insertAtCursor(const TextFieldValue &value, const QString &text);
};

} // namespace kto
