#include "text/duckdb_cast_sql.h"

#include "text/sql_text.h"

#include <QStringList>

namespace kto {

namespace {

QString trimmed(const QString &expression) { return QStringLiteral("trim(") + expression + QLatin1Char(')'); }

QString strptimeTerm(const QString &text, const QString &pattern, const char *type) {
    return QStringLiteral("try_strptime(") + text + QStringLiteral(", ") + duckDbSqlStringLiteral(pattern) +
           QStringLiteral(")::") + QLatin1String(type);
}

QString timestampCoalesce(const QString &expression, const QStringList &patterns) {
    const QString t = trimmed(expression);
    QStringList terms{QStringLiteral("TRY_CAST(") + t + QStringLiteral(" AS TIMESTAMP)")};
    for (const QString &pattern : patterns)
        terms.append(strptimeTerm(t, pattern, "TIMESTAMP"));
    return QStringLiteral("(COALESCE(") + terms.join(QStringLiteral(", ")) + QStringLiteral("))");
}

QStringList familyPatterns(TextDateTimeFormat format) {
    switch (format) {
    case TextDateTimeFormat::isoDateTimeTMs:
    case TextDateTimeFormat::isoDateTimeT:
        return {QStringLiteral("%Y-%m-%dT%H:%M:%S.%g"), QStringLiteral("%Y-%m-%dT%H:%M:%S.%f"),
                QStringLiteral("%Y-%m-%dT%H:%M:%S")};
    case TextDateTimeFormat::usMdyDateTimeMs:
    case TextDateTimeFormat::usMdyDateTime:
        return {QStringLiteral("%m/%d/%Y %H:%M:%S.%g"), QStringLiteral("%m/%d/%Y %H:%M:%S.%f"),
                QStringLiteral("%m/%d/%Y %H:%M:%S")};
    default:
        return {QStringLiteral("%Y-%m-%d %H:%M:%S.%g"), QStringLiteral("%Y-%m-%d %H:%M:%S.%f"),
                QStringLiteral("%Y-%m-%d %H:%M:%S")};
    }
}

} // namespace

QString duckDbStringColumnToTimestampExpr(const QString &expression, std::optional<TextDateTimeFormat> format) {
    if (format)
        return duckDbTextToTimestampExprForFormat(expression, *format);
    return timestampCoalesce(expression,
                             {QStringLiteral("%Y-%m-%dT%H:%M:%S.%g"), QStringLiteral("%Y-%m-%d %H:%M:%S.%g"),
                              QStringLiteral("%Y-%m-%dT%H:%M:%S"), QStringLiteral("%Y-%m-%d %H:%M:%S"),
                              QStringLiteral("%m/%d/%Y %H:%M:%S.%g"), QStringLiteral("%m/%d/%Y %H:%M:%S")});
}

QString duckDbTextToTimestampExprForFormat(const QString &expression, TextDateTimeFormat format) {
    QStringList patterns;
    for (const QString &pattern : QStringList{strptimePattern(format)} + familyPatterns(format))
        if (!pattern.isEmpty() && !patterns.contains(pattern))
            patterns.append(pattern);
    return timestampCoalesce(expression, patterns);
}

QString duckDbStringColumnToDateExpr(const QString &expression, std::optional<TextDateFormat> format) {
    if (format)
        return duckDbTextToDateExprForFormat(expression, *format);
    return QStringLiteral("(COALESCE(") + duckDbVarcharTextToDateExpr(expression) + QStringLiteral(", ") +
           duckDbExcelSerialToDateExpr(QStringLiteral("TRY_CAST(") + trimmed(expression) + QStringLiteral(" AS DOUBLE)")) +
           QStringLiteral("))");
}

QString duckDbVarcharTextToDateExpr(const QString &expression) {
    const QString t = trimmed(expression);
    QStringList terms{QStringLiteral("TRY_CAST(") + t + QStringLiteral(" AS DATE)")};
    for (const char *pattern : {"%Y-%m-%d", "%Y/%m/%d", "%Y%m%d", "%m/%d/%Y", "%m/%d/%y", "%d/%m/%Y", "%d-%m-%Y",
                                "%m-%d-%Y"})
        terms.append(strptimeTerm(t, QString::fromLatin1(pattern), "DATE"));
    return QStringLiteral("(COALESCE(") + terms.join(QStringLiteral(", ")) + QStringLiteral("))");
}

QString duckDbTextToDateExprForFormat(const QString &expression, TextDateFormat format) {
    const QString t = trimmed(expression);
    if (format == TextDateFormat::isoYmd)
        return QStringLiteral("(COALESCE(TRY_CAST(") + t + QStringLiteral(" AS DATE), ") +
               strptimeTerm(t, QStringLiteral("%Y-%m-%d"), "DATE") + QStringLiteral("))");
    if (format == TextDateFormat::excelSerial)
        return duckDbExcelSerialToDateExpr(QStringLiteral("TRY_CAST(") + t + QStringLiteral(" AS DOUBLE)"));
    const QString pattern = strptimePattern(format);
    return pattern.isEmpty() ? QStringLiteral("TRY_CAST(") + t + QStringLiteral(" AS DATE)")
                             : strptimeTerm(t, pattern, "DATE");
}

QString duckDbExcelSerialToDateExpr(const QString &numberExpression) {
    const QString x = QStringLiteral("TRY_CAST(") + numberExpression + QStringLiteral(" AS DOUBLE)");
    return QStringLiteral("(CASE WHEN ") + x + QStringLiteral(" IS NOT NULL AND ") + x + QStringLiteral(" >= 1 AND ") +
           x + QStringLiteral(" < 1000000 THEN (CAST('1899-12-30' AS DATE) + CAST(FLOOR(") + x +
           QStringLiteral(") AS INTEGER)) ELSE NULL END)");
}

} // namespace kto
