/*
 * Works out data types for variables by three routes: from the look of a literal, by letting
 * DuckDB type an expression, and by asking the open session about a variable. The expression route
 * builds a one-table SELECT as context, runs a probe that returns no rows, and maps the resulting
 * column type to the propagated names. Where a type can't be determined, these routes return
 * nothing rather than a default.
 */
#include "variables/duckdb_type_inference.h"

#include "engine/database.h"
#include "project/duckdb_manager.h"
#include "text/sql_text.h"

#include <QRegularExpression>

namespace kto {

QString DuckDbTypeInference::duckTypeToPropagatedDataType(const QString &duckType) {
    const QString t = duckType.trimmed().toUpper();
    if (t.contains(QLatin1String("BOOL")))
        return QStringLiteral("Logical");
    if (t.contains(QLatin1String("INT")))
        return QStringLiteral("Integer");
    // DECIMAL is searched for within the text because DuckDB reports it with precision and scale,
    // as in DECIMAL(18,3).
    if (t.contains(QLatin1String("DOUBLE")) || t.contains(QLatin1String("FLOAT")) || t.contains(QLatin1String("DECIMAL")) ||
        t == QLatin1String("REAL") || t == QLatin1String("NUMERIC"))
        return QStringLiteral("Decimal");
    if (t == QLatin1String("DATE"))
        return QStringLiteral("Date");
    if (t.contains(QLatin1String("TIMESTAMP")) || t == QLatin1String("TIME"))
        return QStringLiteral("DateTime");
    return QStringLiteral("Text");
}

QString DuckDbTypeInference::aclFieldToSqlCastType(const AclField &field) {
    static const QStringList numericNames = {"NUMERIC", "ACL", "PRINT", "DOUBLE", "FLOAT", "REAL", "NUMBER"};
    const QString t = field.type().trimmed().toUpper();
    if (t == QLatin1String("LOGICAL") || t == QLatin1String("BOOLEAN") || t == QLatin1String("BOOL"))
        return QStringLiteral("BOOLEAN");
    if (t == QLatin1String("DATE"))
        return QStringLiteral("DATE");
    if (t == QLatin1String("DATETIME") || t == QLatin1String("TIMESTAMP"))
        return QStringLiteral("TIMESTAMP");
    // The decimals choose the SQL type, not the ACL type name: a NUMERIC field with 2 decimals
    // becomes DOUBLE, and one with 0 or none given becomes BIGINT.
    if (numericNames.contains(t) || t.contains(QLatin1String("INT")) || t.startsWith(QLatin1String("DECIMAL")))
        return field.decimals().value_or(0) < 1 ? QStringLiteral("BIGINT") : QStringLiteral("DOUBLE");
    return field.length() < 1 ? QStringLiteral("VARCHAR") : QStringLiteral("VARCHAR(%1)").arg(field.length());
}

std::optional<QString> DuckDbTypeInference::guessPropagatedDataTypeFromLiteral(const QString &text) {
    static const QRegularExpression integer(QStringLiteral("^-?\\d+$"));
    static const QRegularExpression decimal(QStringLiteral("^-?\\d+\\.\\d+$"));
    const QString t = text.trimmed();
    if (t.isEmpty())
        return std::nullopt;
    // Quotes are tested before the number patterns, so '12' is Text and not Integer. The length
    // check keeps a lone quote mark from counting as both the opening and the closing one.
    if (t.size() >= 2 && ((t.startsWith(QLatin1Char('\'')) && t.endsWith(QLatin1Char('\''))) ||
                          (t.startsWith(QLatin1Char('"')) && t.endsWith(QLatin1Char('"')))))
        return QStringLiteral("Text");
    if (integer.match(t).hasMatch())
        return QStringLiteral("Integer");
    if (decimal.match(t).hasMatch())
        return QStringLiteral("Decimal");
    if (t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 || t.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("Logical");
    return std::nullopt;
}

QString DuckDbTypeInference::buildVirtualSchemaSelect(const QList<AclField> &fields, bool usesRowId) {
    static const QRegularExpression simpleIdentifier(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    QStringList columns;
    QStringList seen;
    if (usesRowId) {
        columns.append(QStringLiteral("CAST(0 AS BIGINT) AS rowid"));
        seen.append(QStringLiteral("rowid"));
    }
    for (const AclField &field : fields) {
        // Compares lower-cased names because DuckDB ignores case in column names. The first field
        // wins, and with usesRowId a field called RowID is dropped in favour of the column added
        // above.
        if (seen.contains(field.name().toLower()))
            continue;
        seen.append(field.name().toLower());
        const QString name = simpleIdentifier.match(field.name()).hasMatch() ? field.name() : sqlQuoteIdentifier(field.name());
        columns.append(QStringLiteral("CAST(NULL AS ") + aclFieldToSqlCastType(field) + QStringLiteral(") AS ") + name);
    }
    // A SELECT needs at least one column, so an empty field list yields a placeholder.
    if (columns.isEmpty())
        return QStringLiteral("SELECT CAST(NULL AS VARCHAR) AS __kto_dummy WHERE false");
    return QStringLiteral("SELECT\n    ") + columns.join(QStringLiteral(",\n    "));
}

std::optional<QString> DuckDbTypeInference::inferPropagatedDataTypeForRhs(const QString &expression) {
    static const QRegularExpression rowIdWord(QStringLiteral("\\browid\\b"), QRegularExpression::CaseInsensitiveOption);
    const QString trimmed = expression.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    try {
        Database database;
        Connection connection(database);
        // The expression becomes part of the SQL, so this must run before the probe; DuckDB then
        // refuses functions that read files, such as read_csv.
        connection.execute(QStringLiteral("SET enable_external_access = false"));
        // LIMIT 0 suffices because only the column's type is wanted. The context offers no fields
        // except rowid when the expression mentions it, so "rowid + 1" resolves to BIGINT and
        // gives Integer, while an unknown column makes the probe fail.
        const QString probe = QStringLiteral("SELECT (") + trimmed + QStringLiteral(") AS __kto_expr FROM (") +
                              buildVirtualSchemaSelect({}, rowIdWord.match(trimmed).hasMatch()) +
                              QStringLiteral(") AS __kto_ctx LIMIT 0");
        Result result = connection.prepare(probe).execute();
        if (result.columnCount() != 1 || result.column(0).typeName.trimmed().isEmpty())
            return std::nullopt;
        return duckTypeToPropagatedDataType(result.column(0).typeName);
    } catch (const std::exception &) {
        // A failed probe, such as one with a syntax error, means the type is unknown and is not
        // reported further.
        return std::nullopt;
    }
}

// Returns DuckDB's own type name, not a propagated one. The variable's name is bound as a
// parameter, so it needs no quoting.
std::optional<QString> DuckDbTypeInference::readSessionVariableDuckType(DuckDbManager &manager, const QString &name) {
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty() || !manager.isOpen())
        return std::nullopt;
    try {
        const ResultRows rows = manager.query(QStringLiteral("SELECT typeof(getvariable(?)) AS __t"), {trimmed});
        const QString type = rows.isEmpty() ? QString() : rows.first().value(QStringLiteral("__t")).toString().trimmed();
        return type.isEmpty() || type == QLatin1String("NULL") ? std::nullopt : std::optional<QString>(type);
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

} // namespace kto
