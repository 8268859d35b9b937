// What the formula field's suggestion panel shows for the text at the cursor, and what accepting a
// suggestion does to the text.

#include "../model/qt_print.h"
#include "formula/formula_rich_field_model.h"

#include <gtest/gtest.h>

namespace kto {
namespace {

using Model = FormulaRichFieldModel;

// Holds the whole function catalogue, one field and one task variable. Callers take a fresh model
// where an earlier filter or highlight must not carry over.
Model model() {
    Model m;
    m.setAllSuggestions(FormulaAutocompleteSource({AclField("AMOUNT", "Numeric", 0, 0)},
                                                  {{"vCount", "vCount.Task002", "Task002", "Task002", "", "Integer"}},
                                                  std::nullopt)
                            .buildAllSuggestions());
    return m;
}

// Finds the template placeholder word at the cursor. In "ROUND( numericValue , 2)" the word covers
// positions 7 to 19, so cursor 10 gives that range. The same range goes to the filter and to the
// insertion, which keeps the searched word and the replaced word identical.
std::optional<FormulaTextRange> placeholderAt(const QString &text, int cursor) {
    return FormulaPlaceholderCatalog::placeholderRangeAt(text, FormulaPlaceholderCatalog::placeholderWordPattern(),
                                                         cursor);
}

TEST(FormulaRichFieldModel, OpensThePanelForTheTokenOrPlaceholderAtTheCursor) {
    // The cursor is the number of characters before it: 6 in "x + {{" means the end of the text.
    struct Case {
        const char *text;
        int cursor;
        const char *query; // "" when the panel stays closed
    } cases[] = {
        {"UP", 2, "UP"},
        {"x + {{", 6, "{{"},
        {"x + {{vCo", 9, "{{vCo"},
        {"{{vCount.Task002}}  ", 20, ""},             // right after a closed reference, blanks ignored
        {"amount", 6, ""},                            // a complete field name in any case
        {"{{vCount.Task002", 16, "{{vCount.Task002"}, // not closed yet: still an open reference
        {"ROUND( numericValue , 2)", 10, "numericValue"},
        {"AMOUNT > ", 9, ""},
        {"qqqq", 4, ""}, // nothing matches
        // A number names nothing, though its digits occur in long templates (1000000 in the serial date).
        {"AMOUNT > 100", 12, ""},
        {"AMOUNT > 100.5", 14, ""},
        {"ROUND(AMOUNT, 1", 15, ""},
        {"AMOUNT > 100 AND ROU", 20, "ROU"},
        {"vCount.Task002 + 1", 18, ""},
    };
    for (const Case &c : cases) {
        Model m = model();
        m.applyFilter(c.text, c.cursor, placeholderAt(c.text, c.cursor));
        EXPECT_EQ(m.query(), c.query) << c.text;
        // The first character of the expected query is zero only for an empty string, so the panel
        // must be open exactly when a query is expected.
        EXPECT_EQ(m.panelVisible(), *c.query != 0) << c.text;
    }
    Model m = model();
    // Bare opening braces ask for a reference, so functions and fields, which insert no braces,
    // must be gone.
    m.applyFilter("{{", 2, std::nullopt);
    for (const FormulaAutocompleteSuggestion &s : m.filtered())
        EXPECT_TRUE(s.insertText.startsWith("{{")) << s.label.toStdString();
    // Without this check the loop above would also pass on an empty list.
    EXPECT_FALSE(m.filtered().isEmpty());
}

TEST(FormulaRichFieldModel, HighlightWrapsAndEveryNewResultStartsAtTheTop) {
    Model m = model();
    m.applyFilter("ROUND", 5, std::nullopt);
    ASSERT_TRUE(m.panelVisible());
    const int count = static_cast<int>(m.filtered().size());
    // From the first entry one step up wraps to count - 1, and the next step down wraps back to 0.
    m.moveHighlight(-1);
    EXPECT_EQ(m.highlight(), count - 1);
    m.moveHighlight(+1);
    EXPECT_EQ(m.highlight(), 0);
    // Moves off the top first. Otherwise the highlight of 0 after the next filter would prove
    // nothing.
    m.moveHighlight(+1);
    m.applyFilter("ROUN", 4, std::nullopt);
    EXPECT_EQ(m.highlight(), 0);
    EXPECT_EQ(m.highlighted()->label, m.filtered().first().label);

    // Closes the panel and holds it closed: the same "ROUN" that opened it before has no effect
    // until clearSubmitted.
    m.markSubmitted();
    EXPECT_FALSE(m.panelVisible());
    m.applyFilter("ROUN", 4, std::nullopt);
    EXPECT_FALSE(m.panelVisible()) << "no panel after a submit until the next typed change";
    m.clearSubmitted();
    // Lifting the block is followed by a new filter call, and the panel is expected only after
    // that call.
    m.applyFilter("ROUN", 4, std::nullopt);
    EXPECT_TRUE(m.panelVisible());
    // The result tells whether a panel was actually closed, so a second call in a row gives false.
    EXPECT_TRUE(m.dismiss());
    EXPECT_FALSE(m.dismiss()) << "nothing left to close";
    EXPECT_EQ(m.highlighted(), std::nullopt);
}

TEST(FormulaRichFieldModel, AcceptingReplacesTheTokenOrTheWholePlaceholder) {
    // The three suggestions cover the forms an insertion can take: a bare field name, a reference
    // that brings its own braces, and a function template.
    const FormulaAutocompleteSuggestion amount{"Fields", "AMOUNT", "Numeric", "AMOUNT"};
    const FormulaAutocompleteSuggestion count{"Task variables", "vCount.Task002", "", "{{vCount.Task002}}"};
    const FormulaAutocompleteSuggestion upper{"Functions", "UPPER(stringToConvert)", "", "UPPER( stringToConvert )"};
    struct Case {
        const char *text;
        int cursor;
        FormulaAutocompleteSuggestion suggestion;
        // The text, then the selection's start and end, which are equal for a plain caret. The
        // caret lands behind the inserted text: in "x > AMO AND y" the token starts at 4 and
        // AMOUNT has 6 characters, giving 10.
        TextFieldValue result;
    } cases[] = {
        {"AMO", 3, amount, {"AMOUNT", 6, 6}},
        {"x > AMO AND y", 7, amount, {"x > AMOUNT AND y", 10, 10}},
        {"{{vCo", 5, count, {"{{vCount.Task002}}", 18, 18}},
        {"UP", 2, upper, {"UPPER( stringToConvert )", 24, 24}},
        {"ROUND( numericValue , 2)", 12, amount, {"ROUND( AMOUNT , 2)", 13, 13}},
        {"a + ", 4, amount, {"a + AMOUNT", 10, 10}}, // no token: inserted at the cursor
    };
    // The insertion yields an edit, which is applied to the text with the caret at the cursor. For
    // "{{vCo" the typed braces are replaced too, so they are not doubled. For numericValue the
    // whole word from 7 to 19 goes although the cursor is at 12, and the caret ends at 7 + 6 = 13.
    for (const Case &c : cases)
        EXPECT_EQ(applyTextFieldEdit(
                      {c.text, c.cursor, c.cursor},
                      Model::insertSuggestion(c.text, c.cursor, placeholderAt(c.text, c.cursor), c.suggestion)),
                  c.result)
            << c.text;
}

} // namespace
} // namespace kto
