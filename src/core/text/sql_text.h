#pragma once

#include <QString>

namespace kto {

// The one identifier quoting: always double-quoted, inner double quotes doubled, so any name (keywords,
// blanks, quotes) reaches the engine as exactly that name.
QString sqlQuoteIdentifier(const QString &name);

// A SQL string literal: single-quoted with inner single quotes doubled. Prefer bound parameters; this is
// for statements that cannot take them (LOAD, DDL defaults).
QString sqlStringLiteral(const QString &text);

} // namespace kto
