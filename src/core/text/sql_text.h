#pragma once

#include <QString>

namespace kto {

// The text with NUL characters removed and every single quote doubled.
QString sanitizeForDuckDbSqlLiteral(const QString &text);
// The text as a DuckDB string literal: sanitised and wrapped in single quotes.
QString duckDbSqlStringLiteral(const QString &text);
// Always quotes: double quotes around the name, inner double quotes doubled. For names from outside.
QString sqlQuoteIdentifier(const QString &name);

} // namespace kto
