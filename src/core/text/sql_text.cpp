#include "text/sql_text.h"

namespace kto {

QString sanitizeForDuckDbSqlLiteral(const QString &text) {
    QString clean = text;
    clean.remove(QChar(u'\0'));
    return clean.replace(QLatin1Char('\''), QStringLiteral("''"));
}

QString duckDbSqlStringLiteral(const QString &text) {
    return QLatin1Char('\'') + sanitizeForDuckDbSqlLiteral(text) + QLatin1Char('\'');
}

QString sqlQuoteIdentifier(const QString &name) {
    QString inner = name;
    return QLatin1Char('"') + inner.replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
}

} // namespace kto
