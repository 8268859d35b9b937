/*
 * Builds the table viewer's SQL texts and does the arithmetic around them; nothing here runs a
 * statement. A column's type text gives a category, which decides the operators its menu offers
 * and the conditions that can be built, and the conditions are joined into one WHERE text. Row
 * counts per rowid bucket feed the histogram, which turns a row position into a rowid window for
 * the page statement. Table and column names are quoted and compared values become literals, while
 * a WHERE text goes in as it stands apart from trimming.
 */
#include "viewer/table_viewer_sql.h"
#include "text/count_text.h"

#include "project/iso_date_time.h"
#include "text/sql_text.h"

#include <QRegularExpression>
#include <QStringList>
#include <algorithm>
#include <cmath>
#include <limits>

namespace kto {

// The brackets keep a condition with an OR in it whole once it is joined by AND. No conditions
// give an empty text, which the statement builders take as no filter.
QString combineWhereClauses(const QList<TableViewerFilterCondition> &conditions) {
    QStringList parts;
    for (const TableViewerFilterCondition &condition : conditions)
        parts << QLatin1Char('(') + condition.sql + QLatin1Char(')');
    return parts.join(QStringLiteral(" AND "));
}

TableViewerColumnCategory classifyColumnType(const QString &typeText) {
    const QString upper = typeText.toUpper();
    if (upper.contains(QLatin1String("DATE")) || upper.contains(QLatin1String("TIME")))
        return TableViewerColumnCategory::Date;
    // Anchored at the start: a type such as UNION(a VARCHAR) also has an N before a bracket but is
    // no number.
    static const QRegularExpression nPrefix(QStringLiteral("^N\\s*\\("), QRegularExpression::CaseInsensitiveOption);
    for (const char *word : {"INT", "NUMERIC", "DECIMAL", "DOUBLE", "FLOAT", "REAL", "NUMBER"})
        if (upper.contains(QLatin1String(word)))
            return TableViewerColumnCategory::Number;
    if (nPrefix.match(typeText).hasMatch())
        return TableViewerColumnCategory::Number;
    return TableViewerColumnCategory::String;
}

namespace TableViewerFilterSql {

QString isNull(const QString &column) { return sqlQuoteIdentifier(column) + QStringLiteral(" IS NULL"); }
QString isNotNull(const QString &column) { return sqlQuoteIdentifier(column) + QStringLiteral(" IS NOT NULL"); }
QString stringEqual(const QString &column, const QString &value) {
    return sqlQuoteIdentifier(column) + QStringLiteral(" = ") + duckDbSqlStringLiteral(value);
}
QString stringNotEqual(const QString &column, const QString &value) {
    return sqlQuoteIdentifier(column) + QStringLiteral(" <> ") + duckDbSqlStringLiteral(value);
}

namespace {

// A plain decimal text ("-007.50") in its normal form on its own digits ("-7.5"), however many there are:
// a double would make 9007199254740993 into ...992 and a wide DECIMAL's cell into another number.
std::optional<QString> plainDecimal(const QString &trimmed) {
    // Leading zeros are eaten before the whole digits, and the lazy fraction leaves its trailing
    // zeros outside the group: "-007.50" gives "-", "7" and "5". "100" keeps its zeros, as only a
    // fraction loses them at the end.
    static const QRegularExpression plain(QStringLiteral("^([+-]?)0*(\\d*)(?:\\.(\\d*?)0*)?$"));
    static const QRegularExpression digit(QStringLiteral("\\d"));
    const QRegularExpressionMatch m = plain.match(trimmed);
    // Every part of the pattern is optional, so an empty text, "+" and "." match too; the digit
    // test turns them away.
    if (!m.hasMatch() || !trimmed.contains(digit))
        return std::nullopt;
    const QString whole = m.captured(2).isEmpty() ? QStringLiteral("0") : m.captured(2);
    const QString fraction = m.captured(3);
    // "-0.00" ends here as "0", without its sign.
    if (whole == QLatin1String("0") && fraction.isEmpty())
        return QStringLiteral("0");
    const QString sign = m.captured(1) == QLatin1String("-") ? QStringLiteral("-") : QString();
    return sign + whole + (fraction.isEmpty() ? QString() : QLatin1Char('.') + fraction);
}

// The number in its normal form: a plain decimal text on its own digits, other forms (1e3) as the shortest
// text that reads back to the same double, with ".0" for a whole value. Only this text, never the user's,
// reaches the SQL.
QString normalNumber(const QString &value) {
    const QString trimmed = value.trimmed();
    if (const std::optional<QString> exact = plainDecimal(trimmed))
        return *exact;
    const std::optional<double> number = parseDecimalNumber(trimmed);
    if (!number || !std::isfinite(*number))
        throw TableViewerFilterFormatError(QStringLiteral("Not a valid number: ") + value);
    // "1e3" becomes "1000" here and "1000.0" below. 1e20 first comes out with an exponent and is
    // then written again with all its digits.
    QString text = QString::number(*number, 'g', QLocale::FloatingPointShortest);
    if (text.contains(QLatin1Char('e'))) // a whole value beyond the plain form still gets plain digits
        text = QString::number(*number, 'f', QLocale::FloatingPointShortest);
    if (!text.contains(QLatin1Char('.')))
        text += QStringLiteral(".0");
    return text;
}

QString dateLiteral(const QString &value) {
    const QString trimmed = value.trimmed();
    const std::optional<QDateTime> parsed = trimmed.isEmpty() ? std::nullopt : parseIsoDateTime(trimmed);
    if (!parsed || !parsed->isValid())
        throw TableViewerFilterFormatError(QStringLiteral("Not a valid date: ") + value);
    // A time with a zone counts by its UTC date; a local time keeps its own date.
    const bool zoned = parsed->timeSpec() != Qt::LocalTime;
    // 23:30 on 1 March at offset -05:00 is 04:30 UTC on 2 March, so the literal names the 2nd.
    const QDate date = zoned ? parsed->toUTC().date() : parsed->date();
    return QLatin1Char('\'') + date.toString(QStringLiteral("yyyy-MM-dd")) + QLatin1Char('\'');
}

} // namespace

QString numCompare(const QString &column, const QString &op, const QString &value) {
    static const QStringList operators = {QStringLiteral("="),  QStringLiteral("<>"), QStringLiteral(">"),
                                          QStringLiteral(">="), QStringLiteral("<"),  QStringLiteral("<=")};
    // The operator enters the SQL as it is, so only the six listed pass; anything else throws
    // before a text is built.
    if (!operators.contains(op))
        throw TableViewerFilterFormatError(QStringLiteral("Unknown operator: ") + op);
    return sqlQuoteIdentifier(column) + QLatin1Char(' ') + op + QLatin1Char(' ') + normalNumber(value);
}
QString dateOn(const QString &column, const QString &value) {
    return sqlQuoteIdentifier(column) + QStringLiteral(" = ") + dateLiteral(value);
}
QString dateNotOn(const QString &column, const QString &value) {
    return sqlQuoteIdentifier(column) + QStringLiteral(" <> ") + dateLiteral(value);
}
QString dateBefore(const QString &column, const QString &value) {
    return sqlQuoteIdentifier(column) + QStringLiteral(" < ") + dateLiteral(value);
}
QString dateAfter(const QString &column, const QString &value) {
    return sqlQuoteIdentifier(column) + QStringLiteral(" > ") + dateLiteral(value);
}

} // namespace TableViewerFilterSql

// Returns none when the operator doesn't belong to the column's category, such as gt on a text
// column. A value that doesn't read as the number or date it should be throws instead, so callers
// have to handle both outcomes.
std::optional<TableViewerFilterCondition> buildTableViewerCondition(TableViewerColumnCategory category,
                                                                    const QString &column, const QString &op,
                                                                    const QString &value) {
    using namespace TableViewerFilterSql;
    const auto make = [&](const QString &sql, const QString &sign) {
        return TableViewerFilterCondition{column, sql, sign};
    };
    // The null tests come before the switch because they suit every category and ignore the value.
    if (op == QLatin1String("isNull"))
        return make(isNull(column), QStringLiteral("NULL"));
    if (op == QLatin1String("isNotNull"))
        return make(isNotNull(column), QStringLiteral("NOT NULL"));
    switch (category) {
    case TableViewerColumnCategory::String:
        if (op == QLatin1String("eq"))
            return make(stringEqual(column, value), QStringLiteral("="));
        if (op == QLatin1String("ne"))
            return make(stringNotEqual(column, value), QStringLiteral("<>"));
        return std::nullopt;
    case TableViewerColumnCategory::Number: {
        // Operator code, SQL operator and sign, which can differ: gte runs as >= but carries ≥.
        static const QList<std::tuple<QString, QString, QString>> ops = {
            {"eq", "=", "="}, {"ne", "<>", "<>"},
            {"gt", ">", ">"}, {"gte", ">=", QString::fromUtf8("≥")},
            {"lt", "<", "<"}, {"lte", "<=", QString::fromUtf8("≤")}};
        for (const auto &[code, sqlOp, sign] : ops)
            if (op == code)
                return make(numCompare(column, sqlOp, value), sign);
        return std::nullopt;
    }
    case TableViewerColumnCategory::Date:
        if (op == QLatin1String("on"))
            return make(dateOn(column, value), QStringLiteral("="));
        if (op == QLatin1String("notOn"))
            return make(dateNotOn(column, value), QString::fromUtf8("≠"));
        if (op == QLatin1String("before"))
            return make(dateBefore(column, value), QStringLiteral("<"));
        if (op == QLatin1String("after"))
            return make(dateAfter(column, value), QStringLiteral(">"));
        return std::nullopt;
    }
    return std::nullopt;
}

// Pairs of operator code and label. The codes have to match those buildTableViewerCondition
// compares with, or a chosen entry would yield no condition.
QList<std::pair<QString, QString>> tableViewerOperatorMenu(TableViewerColumnCategory category) {
    QList<std::pair<QString, QString>> menu;
    switch (category) {
    case TableViewerColumnCategory::String: menu = {{"eq", "Equal (=)"}, {"ne", "Not equal (<>)"}}; break;
    case TableViewerColumnCategory::Number:
        menu = {{"eq", "Equal (=)"},   {"ne", "Not equal (<>)"},
                {"gt", "Greater (>)"}, {"gte", "Greater or equal (>=)"},
                {"lt", "Less (<)"},    {"lte", "Less or equal (<=)"}};
        break;
    case TableViewerColumnCategory::Date:
        menu = {{"on", "Same calendar day"}, {"notOn", "Not same day"}, {"before", "Before"}, {"after", "After"}};
        break;
    }
    menu.append({QStringLiteral("isNull"), QStringLiteral("Is NULL")});
    menu.append({QStringLiteral("isNotNull"), QStringLiteral("Is not NULL")});
    return menu;
}

// Keeps the buckets in rowid order, with the number of rows before each in prefix_, which
// therefore has one entry more than buckets_. Counts of 100 in bucket 0 and 50 in bucket 2 give
// prefix_ 0, 100, 150.
ViewerRowHistogram::ViewerRowHistogram(QList<std::pair<qint64, qint64>> bucketCounts) {
    std::sort(bucketCounts.begin(), bucketCounts.end());
    prefix_.append(0);
    for (const auto &[bucket, count] : bucketCounts) {
        // Leaving empty buckets out makes the sums strictly rising, so no search lands on a bucket
        // without rows.
        if (count <= 0)
            continue;
        buckets_.append({bucket, count});
        prefix_.append(prefix_.last() + count);
    }
}

// Finds the range of whole buckets that holds the wanted rows, and how many of its rows to skip.
// With 100 rows in bucket 0 and 50 in bucket 2, start 90 and count 20 span both: the range runs
// from bucket 0 up to the start of bucket 3, with offset 90. Start 120 needs bucket 2 alone, with
// offset 20.
std::optional<ViewerRowHistogram::Window> ViewerRowHistogram::windowFor(qint64 start, qint64 count) const {
    if (start < 0 || count <= 0 || start >= total())
        return std::nullopt;
    // First bucket whose rows reach past start, then the first bucket at which start+count rows are in.
    const auto first = std::upper_bound(prefix_.begin() + 1, prefix_.end(), start) - (prefix_.begin() + 1);
    // Cut to the total, as the last page can ask for more rows than remain and the search below
    // would then find no bucket.
    const qint64 end = std::min(start + count, total());
    // lower_bound, because a bucket whose running sum equals end already completes the page: with
    // end 100 in the example above, bucket 0 is enough.
    const auto last = std::lower_bound(prefix_.begin() + 1, prefix_.end(), end) - (prefix_.begin() + 1);
    return Window{buckets_.at(first).first * kViewerRowidBucket, (buckets_.at(last).first + 1) * kViewerRowidBucket,
                  start - prefix_.at(first)};
}

namespace {

QString whereClause(const QString &where) {
    const QString trimmed = where.trimmed();
    return trimmed.isEmpty() ? QString() : QStringLiteral(" WHERE (") + trimmed + QStringLiteral(")");
}

} // namespace

QString viewerDescribeSql(const QString &table) { return QStringLiteral("DESCRIBE ") + sqlQuoteIdentifier(table); }

// The SQL operator // is integer division, so rowids fall into runs of kViewerRowidBucket, the
// factor windowFor multiplies back. arg() acts on the literal before the names are joined on, so a
// %1 in a table name or filter is left alone.
QString viewerBucketCountSql(const TableViewerQuery &query) {
    return QStringLiteral("SELECT rowid // %1 AS _kto_bucket, COUNT(*) AS c FROM ").arg(kViewerRowidBucket) +
           sqlQuoteIdentifier(query.table) + whereClause(query.where) + QStringLiteral(" GROUP BY 1 ORDER BY 1");
}

QString viewerUnfilteredCountSql(const QString &table) {
    return QStringLiteral("SELECT COUNT(*) AS c FROM ") + sqlQuoteIdentifier(table);
}

// LIMIT 1 lets the engine stop at the first match, as only success or failure matters.
QString viewerValidationSql(const QString &table, const QString &where) {
    return QStringLiteral("SELECT 1 FROM ") + sqlQuoteIdentifier(table) + whereClause(where) +
           QStringLiteral(" LIMIT 1");
}

// With a window in use the offset argument is ignored, since window->offset counts from the
// range's first row. A sort or filter rules the window out, because its positions follow plain
// rowid order over all rows.
QString viewerPageSql(const TableViewerQuery &query, qint64 offset, qint64 limit,
                      const std::optional<ViewerRowHistogram::Window> &window, bool scanKeepsRowidOrder,
                      const QStringList &columns) {
    const bool sorted = !query.sortColumn.trimmed().isEmpty();
    const bool filtered = !query.where.trimmed().isEmpty();
    QStringList projection;
    for (const QString &column : columns)
        projection.append(sqlQuoteIdentifier(column));
    QString sql = QStringLiteral("SELECT ") + (columns.isEmpty() ? QStringLiteral("*") : projection.join(u", ")) +
                  QStringLiteral(" FROM ") + sqlQuoteIdentifier(query.table);
    if (!sorted && !filtered && window) {
        // The engine prunes a plain rowid range; combined with another filter it would scan everything.
        return sql + QStringLiteral(" WHERE rowid >= %1 AND rowid < %2 ORDER BY rowid LIMIT %3 OFFSET %4")
                         .arg(window->lowRowid)
                         .arg(window->highRowid)
                         .arg(limit)
                         .arg(window->offset);
    }
    sql += whereClause(query.where);
    // rowid breaks ties, so equal sort values keep one order across statements. Without it a row
    // could appear on two pages or on none, and column slices could join values of different rows.
    if (sorted)
        sql += QStringLiteral(" ORDER BY ") + sqlQuoteIdentifier(query.sortColumn) +
               (query.ascending ? QStringLiteral(" ASC") : QStringLiteral(" DESC")) + QStringLiteral(", rowid");
    else if (!scanKeepsRowidOrder)
        sql += QStringLiteral(" ORDER BY rowid");
    return sql + QStringLiteral(" LIMIT %1 OFFSET %2").arg(limit).arg(offset);
}

QString viewerInsertionOrderSql() { return QStringLiteral("SELECT current_setting('preserve_insertion_order') AS v"); }

QString formatViewerRecordNumber(qint64 number) {
    // The magnitude as unsigned, so the smallest 64-bit number has one too.
    const quint64 magnitude = number < 0 ? quint64(0) - quint64(number) : quint64(number);
    const QString digits = QString::number(magnitude);
    QString grouped;
    for (qsizetype i = 0; i < digits.size(); ++i) {
        // Tests how many digits are left: 1234567 gets a comma before its 2 and its 5, giving
        // 1,234,567. The i > 0 test keeps 123456 from starting with one.
        if (i > 0 && (digits.size() - i) % 3 == 0)
            grouped += QLatin1Char(',');
        grouped += digits.at(i);
    }
    return number < 0 ? QLatin1Char('-') + grouped : grouped;
}

QString viewerRowCountText(qint64 shown, qint64 unfiltered, bool filtered) {
    if (filtered)
        return QStringLiteral("Filtered ") + formatViewerRecordNumber(shown) + QStringLiteral(" of ") +
               rowsText(formatViewerRecordNumber(unfiltered), unfiltered);
    return rowsText(formatViewerRecordNumber(shown), shown);
}

qint64 viewerCountFromValue(const QVariant &value) {
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::UShort:
    case QMetaType::UInt: return value.toLongLong();
    // A value beyond the signed range is held at the maximum instead of wrapping to a negative
    // count.
    case QMetaType::ULongLong: {
        const qulonglong big = value.toULongLong();
        return big > qulonglong(std::numeric_limits<qint64>::max()) ? std::numeric_limits<qint64>::max() : qint64(big);
    }
    case QMetaType::Double:
    case QMetaType::Float: return 0; // a count is never fractional; a real number here means the wrong column
    default: break;
    }
    // Remaining types go through their text: "42" gives 42, while a null or unreadable text gives
    // 0.
    bool ok = false;
    const qint64 parsed = value.toString().trimmed().toLongLong(&ok);
    return ok ? parsed : 0;
}

} // namespace kto
