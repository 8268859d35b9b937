#include "sqlgen/exact_quotient.h"

#include "interpreter/engine_statement_reader.h"
#include "text/sql_text.h"

#include <QHash>
#include <mutex>

namespace kto {

namespace {

QString scaleOf(const QString &value) {
    return QStringLiteral("coalesce(TRY_CAST(regexp_extract(typeof(%1), ',(\\d+)\\)$', 1) AS INTEGER), 0)").arg(value);
}

// 10 to the power of a whole number from 0 to 38, the widest power the signed 128-bit integer holds.
QString powerOfTen(const QString &exponent) {
    return QStringLiteral("CAST('1' || repeat('0', %1) AS HUGEINT)").arg(exponent);
}

// The magnitude of a number's digits with its decimal point dropped, as a 128-bit integer: a decimal's text holds
// exactly its places. The engine's own arithmetic on a 38-digit decimal would overflow where it scales the value up.
QString unscaledMagnitude(const QString &value) {
    return QStringLiteral("abs(CAST(replace(CAST(%1 AS VARCHAR), '.', '') AS HUGEINT))").arg(value);
}

} // namespace

QString exactQuotientOverflowMessage() {
    return QStringLiteral("A quotient of the formula has more digits than a decimal of 38 digits holds at its places, "
                          "so it cannot be kept exactly; cast an operand to DOUBLE to work it out in double "
                          "precision, exact to 15 significant digits.");
}

QString exactQuotientSql(const QString &dividend, const QString &divisor) {
    const QString a = QLatin1Char('(') + dividend + QLatin1Char(')');
    const QString b = QLatin1Char('(') + divisor + QLatin1Char(')');
    // Typed as the result: the dividend's places and six more at 38 digits, or a double where an operand is
    // one. Only its type is read.
    const QString type = QStringLiteral("(%1 * 1.000000 + %2 * 0 + CAST(0 AS HUGEINT))").arg(a, b);
    const QString places = scaleOf(type);
    // The quotient's digits past the ones of the dividend's and the divisor's unscaled integers.
    const QString shift = QStringLiteral("(%1 - %2 + %3)").arg(places, scaleOf(a), scaleOf(b));
    const QString ua = unscaledMagnitude(a);
    const QString ub = unscaledMagnitude(b);
    const QString exactTypes = QStringLiteral("'(DECIMAL\\(.*|U?(TINYINT|SMALLINT|INTEGER|BIGINT|HUGEINT))'");
    // The whole quotient q, then the remainder's digits rounded half away from zero: (2r + d) // 2d, with the
    // remainder r = n - q * d (a product costs far less than a second division of 128-bit integers).
    const QString whole = QStringLiteral("(%1 // %2)").arg(ua, ub);
    const QString magnitude =
        QStringLiteral("(%1 * %3 + ((%2 - %1 * %4) * %3 * 2 + %4) // (%4 * 2))").arg(whole, ua, powerOfTen(shift), ub);
    const QString overflow = duckDbSqlStringLiteral(exactQuotientOverflowMessage());
    // The statement is bound before it runs, so every test on the types is a constant there and only the branch
    // the operands' types pick is worked out for each row.
    return QStringLiteral("CASE WHEN NOT (regexp_full_match(typeof(%1), %3) AND regexp_full_match(typeof(%2), %3)) "
                          "THEN cast_to_type(%1 / %2, %4) "
                          "WHEN %6 = 0 THEN NULL "
                          "WHEN %7 > 38 OR %6 > CAST('170141183460469231731687303715884105727' AS HUGEINT) // (%8 * 2) "
                          "OR %5 >= %9 THEN error(%10) "
                          "ELSE cast_to_type(%11 * CASE WHEN (%1 < 0) <> (%2 < 0) THEN -1 ELSE 1 END * "
                          "cast_to_type('1e-' || %12, %4), %4) END")
        .arg(a, b, exactTypes, type, whole, ub, shift, powerOfTen(shift), powerOfTen(QStringLiteral("38 - ") + shift),
             overflow, magnitude, places);
}

std::optional<QString> withExactQuotients(const QString &expression) {
    // A flow's generation, its checks and its run write the same formulas again and again, each rewrite a few
    // round trips through the parser. Bounded, as the texts are the user's.
    static std::mutex mutex;
    static QHash<QString, std::optional<QString>> written;
    {
        const std::lock_guard lock(mutex);
        if (const auto known = written.constFind(expression); known != written.cend())
            return *known;
    }
    std::optional<QString> rewritten = engineRewriteDivisions(expression, exactQuotientSql);
    const std::lock_guard lock(mutex);
    if (written.size() >= 256)
        written.clear();
    written.insert(expression, rewritten);
    return rewritten;
}

} // namespace kto
