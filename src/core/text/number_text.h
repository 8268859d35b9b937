#pragma once

#include <QString>
#include <QStringView>
#include <optional>

namespace kto {

// The one rule for the commas of a number written as text, which every import that turns text into a number
// follows: a comma separates thousands groups ("1,234.50") and is dropped; any other comma writes a decimal
// comma ("1,5", "0,65", "1.234,56") that read without it would be 15, 65 and 1.23456, so such a text is no number.

// The pattern a text with commas must match in full to have them dropped, in the engine's regular expressions.
inline constexpr const char *kThousandsGroupedNumberPattern =
    "[+-]?[0-9]{1,3}(,[0-9]{3})+([.][0-9]*)?([eE][+-]?[0-9]+)?";

// The (already trimmed) text without its thousands separators; none when its commas are not thousands groups.
std::optional<QString> numberTextWithoutThousandsSeparators(QStringView text);

} // namespace kto
