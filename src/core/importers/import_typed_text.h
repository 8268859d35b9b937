#pragma once

#include <QByteArrayView>
#include <optional>

namespace kto {

// Typed values read straight from the texts of an import, so the engine need not cast them. Each reads only the
// plain forms for which it gives exactly what the column's cast in the engine gives (see importCastExprForType);
// for any other text it gives none, and that text is left to the engine's cast.

// "-"? digits ("." digits)? as DECIMAL(18, scale): its scaled whole number, the first dropped digit rounding half
// away from zero; none past 18 digits.
std::optional<qint64> importDecimalFromText(QByteArrayView text, int scale);
// "yyyy-MM-dd" (years 1 to 9999) as days from 1970-01-01.
std::optional<qint32> importDateFromText(QByteArrayView text);
// "yyyy-MM-dd", optionally followed by " HH:mm:ss" and a fraction of 1 to 6 digits, as microseconds from
// 1970-01-01 00:00.
std::optional<qint64> importTimestampFromText(QByteArrayView text);
// The same with "T" or " " between the date and the time: the plain ISO forms, which the general date-time reader
// of the file imports reads to the same instant.
std::optional<qint64> importIsoTimestampFromText(QByteArrayView text);

} // namespace kto
