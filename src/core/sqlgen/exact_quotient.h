#pragma once

// The engine divides every number in double precision, decimals too, which keeps 15 significant digits. A
// formula's quotient of exact numbers (decimals and whole numbers) is worked out here as a scaled division of
// 128-bit integers instead, rounded half away from zero, and kept as a decimal of 38 digits whose places are
// the dividend's and six more (or the divisor's, where it has more). Whether the operands are exact is known
// only where the statement is bound, so the written expression decides it there: with a double operand it is
// the engine's own division, a double.

#include <QString>
#include <optional>

namespace kto {

// The expression of dividend / divisor as above. A divisor of zero gives NULL, as the engine's whole-number
// division does; a quotient past what the decimal holds fails the statement with a message saying so.
QString exactQuotientSql(const QString &dividend, const QString &divisor);

// The expression with each of its divisions written by exactQuotientSql; none when it is not one expression.
std::optional<QString> withExactQuotients(const QString &expression);

// The message an overflowing quotient fails with.
QString exactQuotientOverflowMessage();

} // namespace kto
