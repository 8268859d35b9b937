#pragma once

// The token being typed just before the cursor in a formula: the run of word characters (letters,
// digits, "_" and ".", so vCount.Task002 is one token), or a variable reference opened with "{{" and
// not yet closed. Offsets are character offsets; the cursor c lies between characters c-1 and c.

#include <QString>
#include <optional>

namespace kto {

// "{{" and the word characters after it ("{{", "{{vCo"); none right after "}}".
std::optional<QString> formulaVariableBraceTokenBeforeCursor(const QString &text, int cursor);
// The open reference if there is one, else the word characters ending at the cursor.
std::optional<QString> formulaTokenBeforeCursor(const QString &text, int cursor);
// Where that token starts.
std::optional<int> formulaTokenStartBeforeCursor(const QString &text, int cursor);

} // namespace kto
