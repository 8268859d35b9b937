#pragma once

#include <QString>

namespace kto {

// The text as a DuckDB string literal: NUL characters removed (the engine would cut the text there),
// single quotes doubled, the whole wrapped in single quotes.
QString duckDbSqlStringLiteral(const QString &text);

} // namespace kto
