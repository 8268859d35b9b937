/*
 * Quotes identifiers and string literals through one shared helper.
 */
#include "text/sql_text.h"

namespace kto {

namespace {

QString quoted(const QString &text, QChar quote) {
    QString doubled = text;
    // Doubling comes before wrapping, or the outer quotes would be doubled too.
    doubled.replace(quote, QString(2, quote));
    return quote + doubled + quote;
}

} // namespace

QString sqlQuoteIdentifier(const QString &name) { return quoted(name, QLatin1Char('"')); }

QString sqlStringLiteral(const QString &text) { return quoted(text, QLatin1Char('\'')); }

} // namespace kto
