#include "project/duckdb_table_loader.h"

#include "platform/console.h"
#include "project/duckdb_manager.h"
#include "project/table_metadata_registry.h"

#include <algorithm>

namespace kto {

namespace {

std::optional<QString> tableNameOfRow(const ResultRow &row) {
    for (const char *key : {"name", "table_name", "Name", "Table"})
        if (row.contains(QLatin1String(key))) {
            const QVariant value = row.value(QLatin1String(key));
            return value.typeId() == QMetaType::QString ? std::optional<QString>(value.toString()) : std::nullopt;
        }
    if (!row.isEmpty() && row.values().first().typeId() == QMetaType::QString)
        return row.values().first().toString();
    return std::nullopt;
}

} // namespace

bool compareNormalizedDuckdbSidebarNames(const QString &a, const QString &b) {
    return a.trimmed().toLower() < b.trimmed().toLower(); // QString compares by UTF-16 code unit
}

void sortBySidebarName(QStringList &names) {
    std::sort(names.begin(), names.end(), compareNormalizedDuckdbSidebarNames);
}

SidebarTableList DuckDbTableLoader::loadSidebarTables(DuckDbManager &manager, const QString &projectPath) {
    try {
        manager.ensureOpen(projectPath);
        SidebarTableList list;
        // Beside a run: the list is asked for while a long statement holds the engine.
        for (const ResultRow &row : manager.readBesideRun(projectPath, QStringLiteral("SHOW TABLES")))
            if (const auto name = tableNameOfRow(row); name && !DuckDbManager::isTaskTableName(*name))
                list.tables.push_back(*name);
        list.benfordTables = TableMetadataRegistry::loadBenfordTableNames(manager);
        sortBySidebarName(list.tables);
        return list;
    } catch (const std::exception &error) {
        printLine(QStringLiteral("Error loading DuckDB tables: ") + errorText(error));
        return {};
    }
}

void DuckDbTableLoaderHandler::loadDuckDbTables(DuckDbManager &manager, const StateCallback &callback,
                                                const std::optional<QString> &projectPath) {
    if (!projectPath) {
        callback({}, {}, false);
        return;
    }
    callback({}, {}, true);
    const SidebarTableList list = DuckDbTableLoader::loadSidebarTables(manager, *projectPath);
    callback(list.tables, list.benfordTables, false);
}

} // namespace kto
