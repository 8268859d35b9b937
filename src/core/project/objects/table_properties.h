#pragma once

#include "project/objects/table_schema_type_utils.h"
#include "project/result_row.h"
#include "project/table_metadata_registry.h"

#include <QList>
#include <optional>

namespace kto {

class DuckDbManager;

// What the table properties dialog shows of one user table: its size, its columns and who created it.
struct TablePropertiesFacts {
    QString tableName;
    QString rowCountText; // "N/A" when it could not be counted
    QList<TableSchemaColumnEdit> columns;
    std::optional<TableCreationMetadata> metadata;
};

class TableProperties {
public:
    // Reads the facts with the project kept open for the call only; database errors reach the caller.
    static TablePropertiesFacts load(DuckDbManager &manager, const QString &projectPath, const QString &tableName);
    // One column per DESCRIBE row: "column_name"/"name" and "column_type"/"type" (any case), else the
    // row's first two values; a row without both is skipped.
    static QList<TableSchemaColumnEdit> columnsFromSchema(const ResultRows &rows);
    static bool canReloadCreationSql(const std::optional<TableCreationMetadata> &metadata);
};

} // namespace kto
