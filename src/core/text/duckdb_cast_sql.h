#pragma once

#include "text/text_date_format.h"

#include <QString>
#include <optional>

namespace kto {

// SQL expressions that turn text into DATE or TIMESTAMP without ever failing a statement: every branch is
// a TRY_CAST or try_strptime, so an unreadable value becomes NULL. The expression E is inserted unchanged.

QString duckDbStringColumnToTimestampExpr(const QString &expression,
                                          std::optional<TextDateTimeFormat> format = std::nullopt);
QString duckDbTextToTimestampExprForFormat(const QString &expression, TextDateTimeFormat format);
QString duckDbStringColumnToDateExpr(const QString &expression, std::optional<TextDateFormat> format = std::nullopt);
QString duckDbVarcharTextToDateExpr(const QString &expression);
QString duckDbTextToDateExprForFormat(const QString &expression, TextDateFormat format);
// X yields a number: days from 1899-12-30, whole part, for 1 <= X < 1000000.
QString duckDbExcelSerialToDateExpr(const QString &numberExpression);

} // namespace kto
