// The second "{" that asks for the variable picker, and inserting the picked text at the cursor.

#include "../model/qt_print.h"
#include "variables/propagated_variables_section.h"
#include "variables/variable_brace_trigger.h"

#include <gtest/gtest.h>

namespace kto {
namespace {

// The brace may be reported as the key's text or through the flag alone; either is enough. Text
// after the caret does not matter, as "{x" with the caret at 1 shows.
TEST(VariableBraceTrigger, OnlyABraceRightAfterABraceWithACollapsedCaretCounts) {
    struct Case {
        // Text, then both ends of the selection; equal ends are a caret.
        TextFieldValue value;
        const char *key;
        bool leftBraceKey;
        // Start, end, replacement and new caret: {2, 3, "", 2} deletes the brace already typed.
        std::optional<TextFieldEdit> edit;
    } cases[] = {
        {{"a {", 3, 3}, "{", false, TextFieldEdit{2, 3, "", 2}},
        {{"a {", 3, 3}, "", true, TextFieldEdit{2, 3, "", 2}},
        {{"{x", 1, 1}, "{", false, TextFieldEdit{0, 1, "", 0}},
        {{"a {", 3, 3}, "x", false, std::nullopt},
        {{"{", 0, 0}, "{", false, std::nullopt},   // at the start of the text
        {{"a {", 2, 3}, "{", false, std::nullopt}, // with a selection
        {{"a b", 3, 3}, "{", false, std::nullopt}, // after another character
        {{"a {", -1, -1}, "{", false, std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(openingVariableBraceEdit(c.value, c.key, c.leftBraceKey), c.edit) << c.value.text.toStdString();

    // The brace at 4 to 5 is removed, leaving the caret at 4.
    const TextFieldValue typed{"x + {", 5, 5};
    const TextFieldValue removed = applyTextFieldEdit(typed, *openingVariableBraceEdit(typed, "{", false));
    EXPECT_EQ(removed, (TextFieldValue{"x + ", 4, 4}));
}

TEST(PropagatedVariablesSection, InsertAtCursorReplacesTheSelectionOrAppends) {
    struct Case {
        TextFieldValue value;
        TextFieldValue after;
    } cases[] = {
        {{"ab", 1, 1}, {"a{{v}}b", 6, 6}},
        {{"a XYZ b", 5, 2}, {"a {{v}} b", 7, 7}}, // selected right to left
        {{"ab", -1, -1}, {"ab{{v}}", -1, -1}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(applyTextFieldEdit(c.value, PropagatedVariablesSection::insertAtCursor(c.value, "{{v}}")), c.after)
            << c.value.text.toStdString();
}

} // namespace
} // namespace kto
