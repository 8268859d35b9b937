/*
 * Turns an opening brace typed right after another into an edit that deletes the earlier one.
 */
#include "variables/variable_brace_trigger.h"

namespace kto {

std::optional<TextFieldEdit> openingVariableBraceEdit(const TextFieldValue &value, const QString &keyText,
                                                      bool leftBraceKey) {
    if (keyText != QLatin1String("{") && !leftBraceKey)
        return std::nullopt;
    if (!value.hasValidSelection() || !value.isCollapsed())
        return std::nullopt;
    const int caret = value.selectionExtent;
    if (caret < 1 || caret > value.text.size() || value.text.at(caret - 1) != QLatin1Char('{'))
        return std::nullopt;
    // For "a{" with the caret at 2, the edit covers [1, 2) and leaves "a" with the caret at 1.
    return TextFieldEdit{caret - 1, caret, QString(), caret - 1};
}

} // namespace kto
