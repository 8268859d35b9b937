/*
 * Maps field type words to the target types of a cleanse conversion, and from those to output
 * field metadata and to SQL literals for replacing NULL. Type texts are copied into the SQL as
 * written, so the functions that build a CAST from one pass it through cleanseTypeSqlProblem first
 * and throw std::invalid_argument with its message. The metadata function does no such check and
 * falls back to defaults.
 */
#include "model/codecs/cleanse_field_type.h"

#include "model/codecs/config_text.h"
#include "text/sql_text.h"

#include <QRegularExpression>
#include <stdexcept>

namespace kto {

namespace {

bool isNumericBase(const QString &base) { return isOneOf(base, {"INTEGER", "BIGINT", "DECIMAL", "DOUBLE"}); }

// Precision and scale of the first DECIMAL(p, s) or NUMERIC(p, s) in the text; 18 and 2 otherwise.
std::pair<int, int> decimalPrecisionScale(const QString &type) {
    // The pattern is not anchored, so it finds the pair anywhere in a longer type text.
    static const QRegularExpression pattern(
        QStringLiteral("(?:DECIMAL|NUMERIC)\\s*\\(\\s*(\\d+)\\s*,\\s*(\\d+)\\s*\\)"),
        QRegularExpression::CaseInsensitiveOption);
    const auto match = pattern.match(type);
    if (!match.hasMatch())
        return {18, 2};
    bool okP = false;
    bool okS = false;
    const int p = match.captured(1).toInt(&okP);
    const int s = match.captured(2).toInt(&okS);
    // A digit run too long for int makes toInt fail, and then both values fall back together
    // rather than mixing a read one with a default.
    return okP && okS ? std::pair{p, s} : std::pair{18, 2};
}

// Turns the message form of a check into an exception; an empty message means there is no problem.
void require(const QString &problem) {
    if (!problem.isEmpty())
        throw std::invalid_argument(problem.toStdString());
}

} // namespace

QString CleanseFieldType::baseType(const QString &type) {
    QString base = type.trimmed().toUpper();
    const qsizetype paren = base.indexOf(QLatin1Char('('));
    if (paren >= 0)
        base = base.left(paren);
    return base;
}

// The order of the tests matters, since several only look for a part of the word. BIGINT has to
// come before the "INT" test, which would otherwise make it INTEGER. A word that no test knows
// becomes VARCHAR.
QString normalizeAclTypeToCleanseType(const QString &type) {
    const QString t = type.trimmed().toUpper();
    if (t.contains(QLatin1String("DECIMAL")) || t.contains(QLatin1String("NUMERIC")))
        return QStringLiteral("DECIMAL");
    if (t == QLatin1String("BIGINT"))
        return QStringLiteral("BIGINT");
    if (t.contains(QLatin1String("INT")))
        return QStringLiteral("INTEGER");
    if (isOneOf(t, {"DOUBLE", "REAL", "FLOAT"}))
        return QStringLiteral("DOUBLE");
    if (isOneOf(t, {"BOOLEAN", "BOOL", "LOGICAL"}))
        return QStringLiteral("BOOLEAN");
    if (t == QLatin1String("DATE"))
        return QStringLiteral("DATE");
    if (t.contains(QLatin1String("TIMESTAMP")) || t == QLatin1String("DATETIME"))
        return QStringLiteral("TIMESTAMP");
    return QStringLiteral("VARCHAR");
}

AclField cleanseTypeToAclFieldMeta(const QString &type, const AclField &inputField, const QString &name) {
    const QString t = type.trimmed().toUpper();
    QString category = QStringLiteral("Character");
    // Stays in force only for the Character category, as each branch below sets its own length. An
    // input without a positive length gets 255.
    qint64 length = inputField.length() > 0 ? inputField.length() : 255;
    // Left empty by the branches for whole numbers, logicals and dates; only decimal and floating
    // types set it.
    std::optional<int> decimals;
    if (t.contains(QLatin1String("DECIMAL")) || t.contains(QLatin1String("NUMERIC"))) {
        // "DECIMAL(12, 3)" gives length 12 and 3 decimals, while a bare "DECIMAL" gives 18 and 2.
        const auto [p, s] = decimalPrecisionScale(t);
        category = QStringLiteral("Numeric");
        length = p;
        decimals = s;
    } else if (t.contains(QLatin1String("BIGINT"))) {
        category = QStringLiteral("Numeric");
        length = 18;
    } else if (t.contains(QLatin1String("INT"))) {
        category = QStringLiteral("Numeric");
        length = 10;
    } else if (isOneOf(t, {"DOUBLE", "REAL", "FLOAT"})) {
        category = QStringLiteral("Numeric");
        length = 18;
        decimals = 4;
    } else if (isOneOf(t, {"BOOLEAN", "BOOL"})) {
        category = QStringLiteral("Logical");
        length = 1;
    } else if (t == QLatin1String("DATE")) {
        category = QStringLiteral("Date");
        length = 8;
    } else if (t.contains(QLatin1String("TIMESTAMP"))) {
        category = QStringLiteral("Datetime");
        length = 20;
    }
    return AclField(name, category, inputField.startPosition(), length, decimals, inputField.aclFieldType(),
                    inputField.computedFormula());
}

// Both patterns are anchored at each end, so no further text can follow a valid type into the SQL.
QString cleanseTypeSqlProblem(const QString &type) {
    static const QRegularExpression plain(
        QStringLiteral("^(VARCHAR|INTEGER|BIGINT|DOUBLE|BOOLEAN|DATE|TIMESTAMP|DECIMAL)$"),
        QRegularExpression::CaseInsensitiveOption);
    // At most nine digits are accepted, so the toInt calls below cannot overflow: 999999999 still
    // fits an int.
    static const QRegularExpression decimal(QStringLiteral("^DECIMAL\\s*\\(\\s*(\\d{1,9})\\s*,\\s*(\\d{1,9})\\s*\\)$"),
                                            QRegularExpression::CaseInsensitiveOption);
    const QString t = type.trimmed();
    if (plain.match(t).hasMatch())
        return {};
    const auto match = decimal.match(t);
    if (!match.hasMatch())
        return QStringLiteral("Unsupported target type \"%1\".").arg(t);
    const int p = match.captured(1).toInt();
    const int s = match.captured(2).toInt();
    // The pattern admits no minus sign, so the scale needs only its upper limit. DECIMAL(38, 38)
    // passes, DECIMAL(10, 12) is refused.
    if (p < 1 || p > 38 || s > p)
        return QStringLiteral("Invalid decimal type \"%1\": precision must be 1 to 38 and scale 0 to the precision.")
            .arg(t);
    return {};
}

QString defaultNullReplacementSql(const QString &type) {
    const QString base = CleanseFieldType::baseType(type);
    if (base == QLatin1String("INTEGER"))
        return QStringLiteral("CAST(0 AS INTEGER)");
    if (base == QLatin1String("BIGINT"))
        return QStringLiteral("CAST(0 AS BIGINT)");
    if (base == QLatin1String("DECIMAL")) {
        // DECIMAL is the one branch that copies the caller's type text; the others write fixed SQL
        // and need no check.
        require(cleanseTypeSqlProblem(type));
        return QStringLiteral("CAST(0 AS ") + type.trimmed() + QLatin1Char(')');
    }
    if (base == QLatin1String("DOUBLE"))
        return QStringLiteral("CAST(0 AS DOUBLE)");
    if (base == QLatin1String("BOOLEAN"))
        return QStringLiteral("CAST(FALSE AS BOOLEAN)");
    if (base == QLatin1String("DATE"))
        return QStringLiteral("DATE '1900-01-01'");
    if (base == QLatin1String("TIMESTAMP"))
        return QStringLiteral("TIMESTAMP '1900-01-01 00:00:00'");
    // VARCHAR and any base not listed above are replaced by an empty string literal.
    return QStringLiteral("''");
}

QString formatReplacementLiteral(const QString &value, const QString &type) {
    // Accepts "5", "-1.", ".5" and "2e-3", but not "1,000" or "abc". The number goes into the CAST
    // unquoted, so nothing except this form may get past.
    static const QRegularExpression number(QStringLiteral("^[+-]?(\\d+(\\.\\d*)?|\\.\\d+)([eE][+-]?\\d+)?$"));
    const QString base = CleanseFieldType::baseType(type);
    const QString t = value.trimmed();
    if (isNumericBase(base)) {
        // An empty value means the type's default, not an error.
        if (t.isEmpty())
            return defaultNullReplacementSql(type);
        require(cleanseTypeSqlProblem(type));
        if (!number.match(t).hasMatch())
            throw std::invalid_argument(
                QStringLiteral("The replacement value \"%1\" is not a number.").arg(t).toStdString());
        return QStringLiteral("CAST(") + t + QStringLiteral(" AS ") + type.trimmed() + QLatin1Char(')');
    }
    // Only "true" and "1" count as true, in any case; every other text, the empty one included,
    // gives FALSE.
    if (base == QLatin1String("BOOLEAN")) {
        const QString word = t.toLower();
        if (word == QLatin1String("true") || word == QLatin1String("1"))
            return QStringLiteral("CAST(TRUE AS BOOLEAN)");
        return QStringLiteral("CAST(FALSE AS BOOLEAN)");
    }
    if (base == QLatin1String("DATE") || base == QLatin1String("TIMESTAMP")) {
        if (t.isEmpty())
            return defaultNullReplacementSql(type);
        return base + QLatin1Char(' ') + duckDbSqlStringLiteral(t);
    }
    // Uses the untrimmed value, so blanks at the ends of a text replacement are kept.
    return duckDbSqlStringLiteral(value);
}

} // namespace kto
