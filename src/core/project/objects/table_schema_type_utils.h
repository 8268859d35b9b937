#pragma once

#include "text/text_date_format.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace kto {

class DuckDbManager;

// The column type categories of the schema editor, in the order of its type list.
enum class EditableColumnType { string, numeric, date, dateTime, boolean };

QString editableColumnTypeLabel(EditableColumnType type);
EditableColumnType editableTypeFromDuckDb(const QString &duckType);

// One column's pending change; records are replaced, never changed in place.
struct TableSchemaColumnEdit {
    QString storedName;
    QString name;
    EditableColumnType type = EditableColumnType::string;
    EditableColumnType storedType = EditableColumnType::string;
    std::optional<TextDateFormat> dateFormat;         // only for string to date
    std::optional<TextDateTimeFormat> dateTimeFormat; // only for string to dateTime

    bool isDirty() const { return name != storedName || type != storedType; }
    TableSchemaColumnEdit copy() const { return *this; }
    bool operator==(const TableSchemaColumnEdit &) const = default;
};

// The expression that yields the column's new value; values that cannot convert become NULL.
QString castExpressionForColumn(const QString &storedName, EditableColumnType storedType, EditableColumnType newType,
                                std::optional<TextDateFormat> dateFormat = std::nullopt,
                                std::optional<TextDateTimeFormat> dateTimeFormat = std::nullopt);
QStringList schemaChangeWarnings(const QList<TableSchemaColumnEdit> &columns);
// The first problem, or none. Names clash ignoring case, as DuckDB compares column names.
std::optional<QString> validateColumnNames(const QList<TableSchemaColumnEdit> &columns);
bool isValidTableColumnName(const QString &name);

// Rebuilds a table with new column names and types.
class TableSchemaApplier {
public:
    // Throws std::invalid_argument for an empty list.
    static QStringList buildStatements(const QList<TableSchemaColumnEdit> &columns, const QString &tableName);
    // One transaction: a temporary table left by an earlier failed run is dropped first, and any failure
    // rolls everything back, leaving the table as it was. The error goes to the caller.
    static void apply(const QList<TableSchemaColumnEdit> &columns, DuckDbManager &manager, const QString &tableName);
    static QString tempTableName(const QString &tableName);
};

// Up to 80 non-blank texts of a column, for guessing date formats.
QStringList loadTextColumnSamples(DuckDbManager &manager, const QString &columnName, const QString &projectPath,
                                  const QString &tableName);

} // namespace kto
