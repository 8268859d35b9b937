#pragma once

// The non-visual half of the rich formula field: which suggestions the panel shows for the text and the
// cursor, the highlight, and what accepting a suggestion does to the text.

#include "formula/formula_autocomplete_source.h"
#include "help/formula_placeholder_catalog.h"
#include "variables/text_field_value.h"

#include <QList>
#include <QString>
#include <optional>

namespace kto {

class FormulaRichFieldModel {
public:
    void setAllSuggestions(QList<FormulaAutocompleteSuggestion> all) { all_ = std::move(all); }
    const QList<FormulaAutocompleteSuggestion> &allSuggestions() const { return all_; }

    const QString &query() const { return query_; }
    const QList<FormulaAutocompleteSuggestion> &filtered() const { return filtered_; }
    int highlight() const { return highlight_; }
    bool panelVisible() const { return !query_.isEmpty() && !filtered_.isEmpty(); }
    bool submitted() const { return submitted_; }

    // The filter step for the text, the cursor and the placeholder word at the cursor (if any); returns
    // whether the panel state changed.
    bool applyFilter(const QString &text, int cursor, const std::optional<FormulaTextRange> &placeholder);
    // Returns whether there was anything to close.
    bool dismiss();
    void moveHighlight(int step);
    std::optional<FormulaAutocompleteSuggestion> highlighted() const;
    // A submit closes the panel until the next typed change.
    void markSubmitted() {
        submitted_ = true;
        dismiss();
    }
    void clearSubmitted() { submitted_ = false; }

    // The token before the cursor, or the placeholder word at it, replaced by the suggestion's text.
    static TextFieldEdit insertSuggestion(const QString &text, int cursor,
                                          const std::optional<FormulaTextRange> &placeholder,
                                          const FormulaAutocompleteSuggestion &suggestion);
    // The text before the cursor, trailing blanks ignored, ends with "}}".
    static bool cursorAfterCompleteVariableRef(const QString &text, int cursor);
    bool tokenIsCompleteReference(const QString &token) const;

private:
    QList<FormulaAutocompleteSuggestion> all_;
    QList<FormulaAutocompleteSuggestion> filtered_;
    QString query_;
    int highlight_ = 0;
    bool submitted_ = false;
};

} // namespace kto
