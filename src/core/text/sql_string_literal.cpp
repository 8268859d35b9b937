/*
 * Builds a DuckDB literal on a copy of the text, doubling quotes before wrapping it.
 */
#include "text/sql_string_literal.h"

namespace kto {

QString duckDbSqlStringLiteral(const QString &text) {
    QString body = text;
    body.remove(QChar(u'\0'));
    body.replace(QLatin1Char('\''), QLatin1String("''"));
    return QLatin1Char('\'') + body + QLatin1Char('\'');
}

} // namespace kto
