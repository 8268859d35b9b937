#pragma once

// A "{" typed right after a "{" asks for the variable picker: the first brace is taken out again and
// the second is never typed; the picker then inserts the reference with its own braces.

#include "variables/text_field_value.h"

#include <optional>

namespace kto {

// For a key whose text is "{" (or the left-brace key) with a collapsed caret right after a "{": the
// edit that removes that brace. None for any other key or position; nothing is changed then.
std::optional<TextFieldEdit> openingVariableBraceEdit(const TextFieldValue &value, const QString &keyText,
                                                      bool leftBraceKey);

} // namespace kto
