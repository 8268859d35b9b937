#include "text/duckdb_cast_sql.h"

#include "text/number_text.h"
#include "text/sql_text.h"

#include <QStringList>
#include <algorithm>

namespace kto {

namespace {

QString trimmed(const QString &expression) { return QStringLiteral("trim(") + expression + QLatin1Char(')'); }

QString strptimeTerm(const QString &text, const QString &pattern, const char *type) {
    return QStringLiteral("try_strptime(") + text + QStringLiteral(", ") + duckDbSqlStringLiteral(pattern) +
           QStringLiteral(")::") + QLatin1String(type);
}

QString tryCast(const QString &expression, const char *type) {
    return QStringLiteral("TRY_CAST(") + expression + QStringLiteral(" AS ") + QLatin1String(type) + QLatin1Char(')');
}

// The engine's cast skips the white space trim() takes off (and tabs and line ends too), so on the text as it
// is it reads every value the trimmed cast reads, to the same date or time, without first copying each value
// trimmed: a third of a typed CSV import's time. The trimmed cast and the other terms see only the rest.
QString untrimmedCastFirst(const QString &expression, const char *type, QStringList terms) {
    terms.prepend(tryCast(trimmed(expression), type));
    return duckDbFirstNonNullExpr(tryCast(expression, type), terms);
}

QString timestampCoalesce(const QString &expression, const QStringList &patterns) {
    const QString t = trimmed(expression);
    QStringList terms;
    for (const QString &pattern : patterns)
        terms.append(strptimeTerm(t, pattern, "TIMESTAMP"));
    return untrimmedCastFirst(expression, "TIMESTAMP", terms);
}

QStringList datePatternTerms(const QString &expression) {
    const QString t = trimmed(expression);
    QStringList terms;
    for (const char *pattern :
         {"%Y-%m-%d", "%Y/%m/%d", "%Y%m%d", "%m/%d/%Y", "%m/%d/%y", "%d/%m/%Y", "%d-%m-%Y", "%m-%d-%Y"})
        terms.append(strptimeTerm(t, QString::fromLatin1(pattern), "DATE"));
    return terms;
}

QStringList familyPatterns(TextDateTimeFormat format) {
    switch (format) {
    case TextDateTimeFormat::isoDateTimeTMs:
    case TextDateTimeFormat::isoDateTimeT:
        return {QStringLiteral("%Y-%m-%dT%H:%M:%S.%g"), QStringLiteral("%Y-%m-%dT%H:%M:%S.%f"),
                QStringLiteral("%Y-%m-%dT%H:%M:%S")};
    case TextDateTimeFormat::usMdyDateTimeMs:
    case TextDateTimeFormat::usMdyDateTime:
        // Spreadsheets write US date-times without seconds and on a 12-hour clock ("1/31/2024 1:45 PM").
        return {QStringLiteral("%m/%d/%Y %H:%M:%S.%g"), QStringLiteral("%m/%d/%Y %H:%M:%S.%f"),
                QStringLiteral("%m/%d/%Y %H:%M:%S"),    QStringLiteral("%m/%d/%Y %H:%M"),
                QStringLiteral("%m/%d/%Y %I:%M:%S %p"), QStringLiteral("%m/%d/%Y %I:%M %p")};
    default:
        return {QStringLiteral("%Y-%m-%d %H:%M:%S.%g"), QStringLiteral("%Y-%m-%d %H:%M:%S.%f"),
                QStringLiteral("%Y-%m-%d %H:%M:%S")};
    }
}

// "TRY_CAST(E AS DOUBLE) IS NOT NULL AND ... >= 1 AND ... < 1000000": the Excel serial window.
QString excelSerialWindow(const QString &expression) {
    const QString x = tryCast(expression, "DOUBLE");
    return x + QStringLiteral(" IS NOT NULL AND ") + x + QStringLiteral(" >= 1 AND ") + x +
           QStringLiteral(" < 1000000");
}

} // namespace

QString duckDbFirstNonNullExpr(const QString &first, const QStringList &others) {
    if (others.isEmpty())
        return first;
    const QString rest = others.size() == 1
                             ? others.first()
                             : QStringLiteral("COALESCE(") + others.join(QStringLiteral(", ")) + QLatin1Char(')');
    return QStringLiteral("(CASE WHEN ") + first + QStringLiteral(" IS NOT NULL THEN ") + first +
           QStringLiteral(" ELSE ") + rest + QStringLiteral(" END)");
}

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
    // One chain of terms: a text read first as a date and then as an Excel serial, each term tried only on
    // the values the ones before it left empty.
    return untrimmedCastFirst(expression, "DATE",
                              datePatternTerms(expression) +
                                  QStringList{duckDbExcelSerialToDateExpr(tryCast(trimmed(expression), "DOUBLE"))});
}

QString duckDbTextToDateExprForFormat(const QString &expression, TextDateFormat format) {
    const QString t = trimmed(expression);
    if (format == TextDateFormat::isoYmd)
        return untrimmedCastFirst(expression, "DATE", {strptimeTerm(t, QStringLiteral("%Y-%m-%d"), "DATE")});
    if (format == TextDateFormat::excelSerial)
        return duckDbExcelSerialToDateExpr(duckDbStringColumnToDoubleExpr(expression));
    QString pattern = strptimePattern(format);
    if (pattern.isEmpty())
        return QStringLiteral("TRY_CAST(") + t + QStringLiteral(" AS DATE)");
    // The text reads only in the shape the row-by-row parser accepts, normalised the same way, so that a
    // column converted here and one loaded value by value give the same dates.
    QString text = QStringLiteral("regexp_replace(replace(") + t + QStringLiteral(", ',', ''), '\\.0+$', '')");
    const QString guard = QStringLiteral("regexp_matches(") + text + QStringLiteral(", ") +
                          duckDbSqlStringLiteral(textDateFormatShapePattern(format)) + QLatin1Char(')');
    if (textDateFormatExpandsTwoDigitYears(format)) {
        text = QStringLiteral("regexp_replace(regexp_replace(") + text +
               QStringLiteral(", '/([0-6][0-9])$', '/20\\1'), '/([7-9][0-9])$', '/19\\1')");
        pattern.replace(QStringLiteral("%y"), QStringLiteral("%Y"));
    }
    return QStringLiteral("(CASE WHEN ") + guard + QStringLiteral(" THEN ") + strptimeTerm(text, pattern, "DATE") +
           QStringLiteral(" END)");
}

QString duckDbExcelSerialToDateExpr(const QString &numberExpression) {
    return QStringLiteral("(CASE WHEN ") + excelSerialWindow(numberExpression) +
           QStringLiteral(" THEN (CAST('1899-12-30' AS DATE) + CAST(FLOOR(") + tryCast(numberExpression, "DOUBLE") +
           QStringLiteral(") AS INTEGER)) ELSE NULL END)");
}

QString duckDbNumberTextWithoutThousandsSeparatorsExpr(const QString &expression) {
    const QString t = trimmed(expression);
    return QStringLiteral("(CASE WHEN NOT contains(") + t + QStringLiteral(", ',') OR regexp_full_match(") + t +
           QStringLiteral(", '") + QLatin1String(kThousandsGroupedNumberPattern) + QStringLiteral("') THEN replace(") +
           t + QStringLiteral(", ',', '') END)");
}

QString duckDbStringColumnToDoubleExpr(const QString &expression) {
    return tryCast(duckDbNumberTextWithoutThousandsSeparatorsExpr(expression), "DOUBLE");
}

QString duckDbStringColumnToDecimalExpr(const QString &expression, int decimals, int precision) {
    const int scale = std::clamp(decimals, 0, 8);
    const bool narrow = precision <= kDuckDbNarrowDecimalPrecision;
    const QByteArray typeName = QStringLiteral("DECIMAL(%1, %2)")
                                    .arg(narrow ? kDuckDbNarrowDecimalPrecision : kDuckDbDecimalCastPrecision)
                                    .arg(scale)
                                    .toLatin1();
    const QByteArray narrowName =
        QStringLiteral("DECIMAL(%1, %2)").arg(kDuckDbNarrowDecimalPrecision).arg(scale).toLatin1();
    // The engine reads text into 18 digits ten times faster than into 38, and refuses a text with a comma
    // or past 18 digits there: the plain amount takes the narrow cast, all else the lenient terms after it.
    // The text's own digits before a double: through a double, an amount or id past 15 digits comes back
    // altered (9007199254740993 as ...992). The double is left for the forms the decimal cast refuses.
    const QString first = tryCast(expression, narrowName.constData());
    return duckDbFirstNonNullExpr(
        narrow ? first : first + QStringLiteral("::") + QLatin1String(typeName),
        {tryCast(duckDbNumberTextWithoutThousandsSeparatorsExpr(expression), typeName.constData()),
         tryCast(duckDbStringColumnToDoubleExpr(expression), typeName.constData())});
}

namespace {

// A number or text read as the target type: its own cast first, an Excel serial day number next, the other
// temporal type last.
QString numericToTemporalExpr(const QString &expression, const char *target, const char *other,
                              const QString &fromSerial) {
    const QString own = tryCast(expression, target);
    const QString fallback = tryCast(expression, other);
    return QStringLiteral("(CASE WHEN ") + own + QStringLiteral(" IS NOT NULL THEN ") + own + QStringLiteral(" WHEN ") +
           excelSerialWindow(expression) + QStringLiteral(" THEN ") + fromSerial + QStringLiteral(" WHEN ") + fallback +
           QStringLiteral(" IS NOT NULL THEN CAST(") + fallback + QStringLiteral(" AS ") + QLatin1String(target) +
           QStringLiteral(") ELSE NULL END)");
}

} // namespace

QString duckDbNumericColumnToTimestampExpr(const QString &expression) {
    return numericToTemporalExpr(expression, "TIMESTAMP", "DATE",
                                 QStringLiteral("(CAST('1899-12-30' AS TIMESTAMP) + (") +
                                     tryCast(expression, "DOUBLE") + QStringLiteral(" * INTERVAL 1 DAY))"));
}

QString duckDbNumericColumnToDateExpr(const QString &expression) {
    return numericToTemporalExpr(expression, "DATE", "TIMESTAMP",
                                 QStringLiteral("(CAST('1899-12-30' AS DATE) + CAST(FLOOR(") +
                                     tryCast(expression, "DOUBLE") + QStringLiteral(") AS INTEGER))"));
}

} // namespace kto
