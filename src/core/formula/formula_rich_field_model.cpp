/*
 * Decides, for one formula text and cursor, whether the suggestion panel is open and what it
 * lists. The token helpers or the placeholder range supply a query, FormulaAutocompleteSource
 * filters the full list with it, and query_, filtered_ and highlight_ are then set or cleared
 * together. Accepting a suggestion leaves this state alone: insertSuggestion only describes the
 * edit.
 */
#include "formula/formula_rich_field_model.h"

#include "formula/formula_token_utils.h"

#include <algorithm>

namespace kto {

namespace {

// Digits with at most their decimal points: 100, 100.5, .5
bool isNumberLiteral(const QString &token) {
    // The any_of test is what rejects an empty token and a lone ".", both of which all_of would
    // accept.
    return std::any_of(token.cbegin(), token.cend(), [](QChar c) { return c.isDigit(); }) &&
           std::all_of(token.cbegin(), token.cend(), [](QChar c) { return c.isDigit() || c == QLatin1Char('.'); });
}

} // namespace

bool FormulaRichFieldModel::applyFilter(const QString &text, int cursor,
                                        const std::optional<FormulaTextRange> &placeholder) {
    // Once submitted, each call closes the panel until clearSubmitted runs.
    if (submitted_)
        return dismiss();
    if (!placeholder && cursorAfterCompleteVariableRef(text, cursor))
        return dismiss();
    const QString query = placeholder ? text.mid(placeholder->start, placeholder->end - placeholder->start)
                                      : formulaTokenBeforeCursor(text, cursor).value_or(QString()).trimmed();
    // A number being typed (AMOUNT > 100) names nothing; it would only match digits inside long templates.
    if (!placeholder && isNumberLiteral(query))
        return dismiss();
    // A fully typed reference needs no help, but a placeholder word is there to be replaced, so it
    // is searched even when it equals a suggestion.
    if (!query.isEmpty() && (placeholder || !tokenIsCompleteReference(query))) {
        QList<FormulaAutocompleteSuggestion> found = FormulaAutocompleteSource::filterSuggestions(all_, query);
        if (!found.isEmpty()) {
            // Compare before found is moved from and before the highlight is reset.
            const bool changed = query != query_ || found != filtered_ || highlight_ != 0;
            query_ = query;
            filtered_ = std::move(found);
            highlight_ = 0;
            return changed;
        }
    }
    return dismiss();
}

bool FormulaRichFieldModel::dismiss() {
    if (query_.isEmpty() && filtered_.isEmpty())
        return false;
    query_.clear();
    filtered_.clear();
    highlight_ = 0;
    return true;
}

void FormulaRichFieldModel::moveHighlight(int step) {
    if (!panelVisible())
        return;
    const int count = static_cast<int>(filtered_.size());
    // The remainder keeps the sign of the dividend, hence the second step: with 5 entries, 0 - 1
    // gives -1, then 4.
    highlight_ = ((highlight_ + step) % count + count) % count;
}

std::optional<FormulaAutocompleteSuggestion> FormulaRichFieldModel::highlighted() const {
    if (!panelVisible())
        return std::nullopt;
    return filtered_.at(std::clamp(highlight_, 0, static_cast<int>(filtered_.size()) - 1));
}

TextFieldEdit FormulaRichFieldModel::insertSuggestion(const QString &text, int cursor,
                                                      const std::optional<FormulaTextRange> &placeholder,
                                                      const FormulaAutocompleteSuggestion &suggestion) {
    int start = cursor;
    int end = cursor;
    if (placeholder) {
        start = placeholder->start;
        end = placeholder->end;
    } else {
        // With no token the range is empty and the text goes in at the cursor. For "1+Am" with the
        // cursor at 4, start is 2, so inserting "Amount" leaves the cursor at 8.
        start = formulaTokenStartBeforeCursor(text, cursor).value_or(cursor);
    }
    return {start, end, suggestion.insertText, start + static_cast<int>(suggestion.insertText.size())};
}

bool FormulaRichFieldModel::cursorAfterCompleteVariableRef(const QString &text, int cursor) {
    if (cursor <= 0)
        return false;
    QString before = text.left(cursor);
    while (!before.isEmpty() && before.back().isSpace())
        before.chop(1);
    return before.endsWith(QLatin1String("}}"));
}

bool FormulaRichFieldModel::tokenIsCompleteReference(const QString &token) const {
    const QString t = token.trimmed();
    if (t.isEmpty())
        return false;
    // More than four characters means that something stands between the braces.
    if (t.startsWith(QLatin1String("{{")) && t.endsWith(QLatin1String("}}")) && t.size() > 4)
        return true;
    const QString lower = t.toLower();
    return std::any_of(all_.cbegin(), all_.cend(), [&lower](const FormulaAutocompleteSuggestion &s) {
        return s.insertText.trimmed().toLower() == lower || s.label.trimmed().toLower() == lower;
    });
}

} // namespace kto
