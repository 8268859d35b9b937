/*
 * Finds the token that ends at the cursor by walking back over word characters. The brace form is
 * tried first, so an open "{{" belongs to the token and is replaced along with it.
 */
#include "formula/formula_token_utils.h"

namespace kto {

namespace {

// ASCII letters only: an accented letter ends the token.
bool isFormulaWordChar(QChar c) {
    const char16_t u = c.unicode();
    return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '_' || u == '.';
}

// The first position of the word-character run that ends at the cursor.
int wordStartBefore(const QString &text, int cursor) {
    int i = cursor;
    while (i > 0 && isFormulaWordChar(text.at(i - 1)))
        --i;
    return i;
}

// Guards the backward walk, which reads text.at(cursor - 1); at 0 nothing precedes the cursor.
bool cursorInText(const QString &text, int cursor) { return cursor > 0 && cursor <= text.size(); }

} // namespace

std::optional<QString> formulaVariableBraceTokenBeforeCursor(const QString &text, int cursor) {
    if (!cursorInText(text, cursor))
        return std::nullopt;
    if (cursor >= 2 && QStringView(text).mid(cursor - 2, 2) == QLatin1String("}}"))
        return std::nullopt;
    const int i = wordStartBefore(text, cursor);
    // For "{{vCo" after "1+", cursor 7, the run starts at 4 and the token at 2.
    if (i >= 2 && QStringView(text).mid(i - 2, 2) == QLatin1String("{{"))
        return text.mid(i - 2, cursor - i + 2);
    return std::nullopt;
}

std::optional<QString> formulaTokenBeforeCursor(const QString &text, int cursor) {
    if (auto brace = formulaVariableBraceTokenBeforeCursor(text, cursor))
        return brace;
    if (!cursorInText(text, cursor))
        return std::nullopt;
    const int i = wordStartBefore(text, cursor);
    if (i < cursor)
        return text.mid(i, cursor - i);
    return std::nullopt;
}

std::optional<int> formulaTokenStartBeforeCursor(const QString &text, int cursor) {
    // Works because a token ends exactly at the cursor.
    if (auto token = formulaTokenBeforeCursor(text, cursor))
        return cursor - static_cast<int>(token->size());
    return std::nullopt;
}

} // namespace kto
