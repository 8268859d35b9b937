#include "builder/builder_sql_text.h"

#include "project/duckdb_manager.h"
#include "text/sql_text.h"

#include <QRegularExpression>
#include <QSet>
#include <mutex>

namespace kto::BuilderSqlText {

QString sqlStringLiteral(const QString &text) {
    QString inner = text;
    return QLatin1Char('\'') + inner.replace(QLatin1Char('\''), QStringLiteral("''")) + QLatin1Char('\'');
}

bool isDuckDbKeyword(const QString &word) {
    // The engine's own list, read once; a failure to read it leaves the set empty (names stay bare
    // unless their characters need quotes).
    static QSet<QString> keywords;
    static std::once_flag once;
    std::call_once(once, [] {
        try {
            for (const ResultRow &row :
                 DuckDbManager::queryEphemeral(QStringLiteral("SELECT keyword_name FROM duckdb_keywords()")))
                keywords.insert(row.value(QStringLiteral("keyword_name")).toString().toLower());
        } catch (const std::exception &) {}
    });
    return keywords.contains(word.toLower());
}

QString safeSqlName(const QString &name) {
    static const QRegularExpression unsafe(QStringLiteral("[^a-zA-Z0-9_]"));
    if (name.isEmpty())
        return name;
    if (name.contains(unsafe) || name.front().isDigit() || isDuckDbKeyword(name))
        return sqlQuoteIdentifier(name);
    return name;
}

} // namespace kto::BuilderSqlText
