#pragma once

#include "text/text_date_format.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace kto {

// SQL expressions that turn text into DATE or TIMESTAMP without ever failing a statement: every branch is
// a TRY_CAST or try_strptime, so an unreadable value becomes NULL. The expression E is inserted unchanged.

// COALESCE(first, others...) written as a CASE on the first, so that the engine evaluates the others only
// for the rows the first leaves empty: as a COALESCE it pays for terms with regular expressions and text
// functions on every row, although nearly all read at the first, cheap one.
QString duckDbFirstNonNullExpr(const QString &first, const QStringList &others);

QString duckDbStringColumnToTimestampExpr(const QString &expression,
                                          std::optional<TextDateTimeFormat> format = std::nullopt);
QString duckDbTextToTimestampExprForFormat(const QString &expression, TextDateTimeFormat format);
QString duckDbStringColumnToDateExpr(const QString &expression, std::optional<TextDateFormat> format = std::nullopt);
QString duckDbTextToDateExprForFormat(const QString &expression, TextDateFormat format);
// X yields a number: days from 1899-12-30, whole part, for 1 <= X < 1000000.
QString duckDbExcelSerialToDateExpr(const QString &numberExpression);

// The trimmed text without its thousands separators, NULL when its commas are not thousands groups (see
// number_text.h).
QString duckDbNumberTextWithoutThousandsSeparatorsExpr(const QString &expression);
// Text to DOUBLE with thousands separators "," removed; a text whose commas are not thousands groups is NULL.
QString duckDbStringColumnToDoubleExpr(const QString &expression);
// Text to DECIMAL with 0 to 8 decimals, of the precision given: 38, the widest DuckDB has, keeps a large
// amount instead of leaving it empty for not fitting 18 digits (an amount that fits is still read through
// DECIMAL(18, d), the engine's fast cast); 18 (or less) gives DECIMAL(18, d), whose amounts past 18
// digits are empty.
constexpr int kDuckDbDecimalCastPrecision = 38;
constexpr int kDuckDbNarrowDecimalPrecision = 18;
QString duckDbStringColumnToDecimalExpr(const QString &expression, int decimals,
                                        int precision = kDuckDbDecimalCastPrecision);
// Already typed values: a timestamp or date, else an Excel serial (its fraction the time of day).
QString duckDbNumericColumnToTimestampExpr(const QString &expression);
QString duckDbNumericColumnToDateExpr(const QString &expression);

} // namespace kto
