#include "project/objects/table_properties.h"

#include "project/duckdb_manager.h"
#include "project/objects/project_object_ui.h"
#include "text/sql_text.h"

namespace kto {

namespace {

std::optional<QString> valueByKey(const ResultRow &row, const QStringList &keys) {
    for (const QString &name : row.names())
        for (const QString &key : keys)
            if (name.compare(key, Qt::CaseInsensitive) == 0) {
                const QVariant value = row.value(name);
                if (value.isValid() && !value.isNull())
                    return value.toString();
            }
    return std::nullopt;
}

} // namespace

QList<TableSchemaColumnEdit> TableProperties::columnsFromSchema(const ResultRows &rows) {
    QList<TableSchemaColumnEdit> columns;
    for (const ResultRow &row : rows) {
        std::optional<QString> name = valueByKey(row, {QStringLiteral("column_name"), QStringLiteral("name")});
        std::optional<QString> type = valueByKey(row, {QStringLiteral("column_type"), QStringLiteral("type")});
        if ((!name || !type) && row.size() >= 2) {
            if (!name)
                name = row.values().at(0).toString();
            if (!type)
                type = row.values().at(1).toString();
        }
        if (!name || !type)
            continue;
        TableSchemaColumnEdit column;
        column.storedName = column.name = *name;
        column.type = column.storedType = editableTypeFromDuckDb(*type);
        columns << column;
    }
    return columns;
}

bool TableProperties::canReloadCreationSql(const std::optional<TableCreationMetadata> &metadata) {
    return metadata && !metadata->creationSql.trimmed().isEmpty();
}

TablePropertiesFacts TableProperties::load(DuckDbManager &manager, const QString &projectPath,
                                           const QString &tableName) {
    ProjectOpenScope scope(manager, projectPath);
    TablePropertiesFacts facts;
    facts.tableName = tableName;
    const QString quoted = sqlQuoteIdentifier(tableName);
    facts.columns = columnsFromSchema(manager.query(QStringLiteral("DESCRIBE ") + quoted));
    const ResultRows counted = manager.query(QStringLiteral("SELECT COUNT(*) AS count FROM ") + quoted);
    facts.rowCountText =
        counted.isEmpty() ? QStringLiteral("0") : counted.first().value(QStringLiteral("count")).toString();
    facts.metadata = TableMetadataRegistry::load(manager, tableName);
    return facts;
}

} // namespace kto
