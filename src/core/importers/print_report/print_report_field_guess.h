#pragma once

#include <QString>

namespace kto {

// What the field assignment dialog proposes for the text selected on a report line: a field type
// ("String", "Number", "Date", "DateTime" or "Boolean") and a number of decimals (0 to 8).
namespace PrintReportFieldGuess {
QString suggestedType(const QString &selectedText);
int decimals(const QString &selectedText);
} // namespace PrintReportFieldGuess

} // namespace kto
