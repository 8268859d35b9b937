#include "project/objects/table_schema_type_utils.h"

#include "project/duckdb_manager.h"
#include "project/objects/project_object_ui.h"
#include "text/duckdb_cast_sql.h"
#include "text/sql_text.h"

#include <stdexcept>

namespace kto {

namespace {

using T = EditableColumnType;

// Text to number: trimmed, commas removed, TRY_CAST.
QString stringToDoubleExpr(const QString &q) { return "TRY_CAST(replace(trim(" + q + "), ',', '') AS DOUBLE)"; }

// Numbers to dates: a direct conversion, else an Excel serial day count, else a timestamp.
QString numericToDateExpr(const QString &q) {
    const QString number = "TRY_CAST(" + q + " AS DOUBLE)";
    return "CASE WHEN TRY_CAST(" + q + " AS DATE) IS NOT NULL THEN TRY_CAST(" + q + " AS DATE) WHEN " + number +
           " IS NOT NULL AND " + number + " >= 1 AND " + number + " < 1000000 THEN CAST(DATE '1899-12-30' + " +
           "CAST(floor(" + number + ") AS INTEGER) AS DATE) WHEN TRY_CAST(" + q + " AS TIMESTAMP) IS NOT NULL THEN " +
           "CAST(TRY_CAST(" + q + " AS TIMESTAMP) AS DATE) ELSE NULL END";
}

// The same with the serial's fraction of a day kept.
QString numericToTimestampExpr(const QString &q) {
    const QString number = "TRY_CAST(" + q + " AS DOUBLE)";
    return "CASE WHEN TRY_CAST(" + q + " AS TIMESTAMP) IS NOT NULL THEN TRY_CAST(" + q + " AS TIMESTAMP) WHEN " +
           number + " IS NOT NULL AND " + number + " >= 1 AND " + number + " < 1000000 THEN " +
           "CAST('1899-12-30' AS TIMESTAMP) + to_microseconds(CAST(round(" + number +
           " * 86400000000) AS BIGINT)) WHEN TRY_CAST(" + q + " AS DATE) IS NOT NULL THEN CAST(TRY_CAST(" + q +
           " AS DATE) AS TIMESTAMP) ELSE NULL END";
}

QString warningText(T stored, T target) {
    const QString to = editableColumnTypeLabel(target);
    switch (stored) {
    case T::string:
        switch (target) {
        case T::numeric: return ": converting String to Numeric — values that are not valid numbers will become NULL.";
        case T::date: return ": converting String to Date — values that are not valid dates will become NULL.";
        case T::dateTime:
            return ": converting String to DateTime — values that are not valid datetimes will become NULL.";
        default:
            return ": converting String to Boolean — values that are not recognized as true/false will become NULL.";
        }
    case T::numeric:
        switch (target) {
        case T::date:
            return ": converting Numeric to Date — only values that represent valid dates will convert; others may "
                   "become NULL.";
        case T::dateTime:
            return ": converting Numeric to DateTime — only values that represent valid datetimes will convert; "
                   "others may become NULL.";
        default:
            return ": converting Numeric to Boolean — only 0/1-style values convert predictably; others may become "
                   "NULL.";
        }
    case T::date: return ": converting Date to " + to + " — some values may become NULL or unexpected.";
    case T::dateTime:
        return ": converting DateTime to " + to + " — time precision may be lost or values may become NULL.";
    case T::boolean: return ": converting Boolean to " + to + " — some values may become NULL or unexpected.";
    }
    return {};
}

} // namespace

QString editableColumnTypeLabel(EditableColumnType type) {
    switch (type) {
    case T::string: return QStringLiteral("String");
    case T::numeric: return QStringLiteral("Numeric");
    case T::date: return QStringLiteral("Date");
    case T::dateTime: return QStringLiteral("DateTime");
    case T::boolean: return QStringLiteral("Boolean");
    }
    return {};
}

EditableColumnType editableTypeFromDuckDb(const QString &duckType) {
    const QString t = duckType.toUpper().trimmed();
    if (t == QLatin1String("BOOLEAN") || t == QLatin1String("BOOL"))
        return T::boolean;
    if (t == QLatin1String("DATE"))
        return T::date;
    if (t.contains(QLatin1String("TIMESTAMP")) || t == QLatin1String("TIME"))
        return T::dateTime;
    static const QStringList numeric{"DOUBLE", "REAL",    "FLOAT",    "INTEGER", "INT",
                                     "BIGINT", "HUGEINT", "SMALLINT", "TINYINT"};
    if (numeric.contains(t) || t.contains(QLatin1String("DECIMAL")) || t.contains(QLatin1String("NUMERIC")))
        return T::numeric;
    return T::string;
}

QString castExpressionForColumn(const QString &storedName, EditableColumnType storedType, EditableColumnType newType,
                                std::optional<TextDateFormat> dateFormat,
                                std::optional<TextDateTimeFormat> dateTimeFormat) {
    QString q = sqlQuoteIdentifier(storedName);
    if (newType == storedType && !dateFormat && !dateTimeFormat)
        return q;
    switch (newType) {
    case T::string: return "CAST(" + q + " AS VARCHAR)";
    case T::numeric: return storedType == T::string ? stringToDoubleExpr(q) : "TRY_CAST(" + q + " AS DOUBLE)";
    case T::date:
        switch (storedType) {
        case T::string: return duckDbStringColumnToDateExpr(q, dateFormat);
        case T::numeric: return numericToDateExpr(q);
        case T::dateTime: return "CAST(" + q + " AS DATE)";
        default: return "TRY_CAST(" + q + " AS DATE)";
        }
    case T::dateTime:
        switch (storedType) {
        case T::string: return duckDbStringColumnToTimestampExpr(q, dateTimeFormat);
        case T::numeric: return numericToTimestampExpr(q);
        case T::date: return "CAST(" + q + " AS TIMESTAMP)";
        default: return "TRY_CAST(" + q + " AS TIMESTAMP)";
        }
    case T::boolean: return "TRY_CAST(" + q + " AS BOOLEAN)";
    }
    return q;
}

QStringList schemaChangeWarnings(const QList<TableSchemaColumnEdit> &columns) {
    QStringList warnings;
    for (const TableSchemaColumnEdit &column : columns)
        if (column.type != column.storedType && column.type != T::string)
            warnings.push_back('"' + column.storedName + '"' + warningText(column.storedType, column.type));
    return warnings;
}

bool isValidTableColumnName(const QString &name) { return !name.trimmed().isEmpty() && !name.contains('"'); }

std::optional<QString> validateColumnNames(const QList<TableSchemaColumnEdit> &columns) {
    QStringList seen;
    for (const TableSchemaColumnEdit &column : columns) {
        const QString name = column.name.trimmed();
        if (!isValidTableColumnName(name))
            return QStringLiteral("Column name cannot be empty or contain double quotes.");
        if (seen.contains(name, Qt::CaseInsensitive))
            return "Duplicate column name: \"" + name + "\". Each field must have a unique name.";
        seen.push_back(name);
    }
    return std::nullopt;
}

QString TableSchemaApplier::tempTableName(const QString &tableName) {
    return QString(tableName).remove('"') + "__kto_schema_tmp";
}

QStringList TableSchemaApplier::buildStatements(const QList<TableSchemaColumnEdit> &columns, const QString &tableName) {
    if (columns.isEmpty())
        throw std::invalid_argument("At least one column is required.");
    const QString table = sqlQuoteIdentifier(tableName);
    const QString temp = sqlQuoteIdentifier(tempTableName(tableName));
    QStringList items;
    for (const TableSchemaColumnEdit &c : columns) {
        const bool fromText = c.storedType == T::string;
        const QString expression = castExpressionForColumn(
            c.storedName, c.storedType, c.type, fromText && c.type == T::date ? c.dateFormat : std::nullopt,
            fromText && c.type == T::dateTime ? c.dateTimeFormat : std::nullopt);
        const QString newName = c.name.trimmed();
        items.push_back(expression == sqlQuoteIdentifier(c.storedName) && newName == c.storedName
                            ? expression
                            : expression + " AS " + sqlQuoteIdentifier(newName));
    }
    return {"CREATE TABLE main." + temp + " AS SELECT\n  " + items.join(",\n  ") + "\nFROM main." + table,
            "DROP TABLE main." + table, "ALTER TABLE main." + temp + " RENAME TO " + table};
}

void TableSchemaApplier::apply(const QList<TableSchemaColumnEdit> &columns, DuckDbManager &manager,
                               const QString &tableName) {
    const QStringList statements = buildStatements(columns, tableName);
    manager.execute(QStringLiteral("BEGIN TRANSACTION"));
    try {
        manager.execute("DROP TABLE IF EXISTS main." + sqlQuoteIdentifier(tempTableName(tableName)));
        for (const QString &statement : statements)
            manager.execute(statement);
        manager.execute(QStringLiteral("COMMIT"));
    } catch (...) {
        try {
            manager.execute(QStringLiteral("ROLLBACK"));
        } catch (const std::exception &) {
            // The engine may have ended the transaction itself; the first error is the one to report.
        }
        throw;
    }
}

QStringList loadTextColumnSamples(DuckDbManager &manager, const QString &columnName, const QString &projectPath,
                                  const QString &tableName) {
    ProjectOpenScope scope(manager, projectPath);
    const QString c = sqlQuoteIdentifier(columnName);
    const QString cast = "CAST(" + c + " AS VARCHAR)";
    QStringList samples;
    for (const ResultRow &row : manager.query("SELECT " + cast + " AS v FROM " + sqlQuoteIdentifier(tableName) +
                                              " WHERE " + c + " IS NOT NULL AND trim(" + cast + ") != '' LIMIT 80"))
        samples.push_back(row.value(QStringLiteral("v")).toString());
    return samples;
}

} // namespace kto
