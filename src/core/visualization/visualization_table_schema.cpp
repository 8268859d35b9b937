#include "visualization/visualization_table_schema.h"

#include "project/duckdb_manager.h"
#include "text/sql_quoting.h"

namespace kto {

QString VisualizationFieldTypes::normalize(const QString &typeName) {
    QString type = typeName.trimmed().toLower();
    const qsizetype paren = type.indexOf(QLatin1Char('('));
    if (paren >= 0)
        type = type.left(paren);
    return type.trimmed();
}

bool VisualizationFieldTypes::isNumeric(const QString &typeName) {
    const QString type = normalize(typeName);
    for (const char *part : {"int", "decimal", "numeric", "double", "float", "real", "hugeint"})
        if (type.contains(QLatin1String(part)))
            return true;
    for (const char *whole : {"number", "bigint", "ubigint", "utinyint", "usmallint", "uinteger"})
        if (type == QLatin1String(whole))
            return true;
    return false;
}

QList<AclField> VisualizationTableSchema::describeFields(DuckDbManager &manager, const QString &databasePath,
                                                         const QString &tableName) {
    const bool opened = manager.ensureOpen(databasePath);
    QList<AclField> fields;
    try {
        for (const ResultRow &row : manager.query(QStringLiteral("DESCRIBE ") + quoteTableName(tableName))) {
            std::optional<QString> name, type;
            for (int i = 0; i < row.size(); ++i) {
                const QString column = row.names()[i].toLower();
                const QVariant &value = row.values()[i];
                if (column == QLatin1String("column_name") || column == QLatin1String("name") ||
                    column == QLatin1String("column"))
                    name = value.isNull() ? std::nullopt : std::optional(value.toString());
                else if (column == QLatin1String("column_type") || column == QLatin1String("type") ||
                         column == QLatin1String("data_type"))
                    type = value.isNull() ? std::nullopt : std::optional(value.toString());
            }
            if (!name && !row.isEmpty()) {
                name = row.values()[0].isNull() ? std::nullopt : std::optional(row.values()[0].toString());
                if (row.size() > 1)
                    type = row.values()[1].isNull() ? std::nullopt : std::optional(row.values()[1].toString());
            }
            if (!name || name->isEmpty())
                continue;
            QString typeText = type.value_or(QStringLiteral("VARCHAR"));
            if (const qsizetype paren = typeText.indexOf(QLatin1Char('(')); paren >= 0)
                typeText = typeText.left(paren);
            fields.append(AclField(*name, normalizeAclFieldCategory(typeText.trimmed()), fields.size() + 1, 50));
        }
    } catch (...) {
        if (opened)
            manager.closeProject();
        throw;
    }
    if (opened)
        manager.closeProject();
    return fields;
}

} // namespace kto
