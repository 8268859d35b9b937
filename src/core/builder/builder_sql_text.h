#pragma once

#include <QString>

namespace kto {

// The two quoting rules of the builder page's own import code.
namespace BuilderSqlText {

// A single-quoted SQL string with every single quote doubled; nothing else is escaped.
QString sqlStringLiteral(const QString &text);

// The name as written when DuckDB reads it bare as that name; otherwise double-quoted with inner double
// quotes doubled. Quoted: any character outside letters, digits and '_', a leading digit, and the
// engine's keywords (a bare select or 2024 is no table name). The empty name stays empty.
QString safeSqlName(const QString &name);

// Whether DuckDB lists the word among its keywords (any letter case).
bool isDuckDbKeyword(const QString &word);

} // namespace BuilderSqlText

} // namespace kto
