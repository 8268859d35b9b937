#include "ai/project_schema_reader.h"

#include "project/duckdb_manager.h"
#include "project/table_metadata_registry.h"
#include "text/sql_text.h"

namespace kto {

namespace {

// The row's value under the first of two names it has, else its value at `index`.
QString valueOf(const ResultRow &row, const QString &first, const QString &second, int index) {
    for (const QString &name : {first, second})
        if (row.contains(name))
            return row.value(name).toString();
    return index < row.size() ? row.values().at(index).toString() : QString();
}

} // namespace

QList<DescribedColumn> describeProjectTable(DuckDbManager &manager, const QString &table) {
    QList<DescribedColumn> columns;
    for (const ResultRow &row : manager.querySingleStatement(QStringLiteral("DESCRIBE ") + sqlQuoteIdentifier(table))) {
        const QString nullable = row.contains(QStringLiteral("null"))   ? row.value(QStringLiteral("null")).toString()
                                 : row.contains(QStringLiteral("Null")) ? row.value(QStringLiteral("Null")).toString()
                                                                        : QString();
        columns.append({valueOf(row, QStringLiteral("column_name"), QStringLiteral("Column"), 0),
                        valueOf(row, QStringLiteral("column_type"), QStringLiteral("Type"), 1),
                        nullable.toUpper() == QLatin1String("YES")});
    }
    return columns;
}

bool tableCameFromSettingsFile(DuckDbManager &manager, const QString &table) {
    const std::optional<TableCreationMetadata> record = TableMetadataRegistry::load(manager, table);
    return record && record->settingsRead;
}

QString settingsTableWithheldText() {
    return QStringLiteral("  (not described: its values came from a file of the application's settings)\n");
}

ProjectOpenForReading::ProjectOpenForReading(DuckDbManager &manager, const QString &path)
    : manager_(manager), opened_(manager.ensureOpen(path)) {}

ProjectOpenForReading::~ProjectOpenForReading() {
    if (opened_)
        manager_.closeProject();
}

} // namespace kto
