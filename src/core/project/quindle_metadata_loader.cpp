#include "project/quindle_metadata_loader.h"

#include "platform/console.h"
#include "project/duckdb_manager.h"
#include "project/duckdb_table_loader.h"
#include "project/store_schemas.h"

#include <algorithm>

namespace kto {

namespace {

QVariant lookup(const ResultRow &row, const QString &key) {
    return QuindleMetadataLoader::rowKey(row, key).value_or(QVariant());
}

QString nameText(const QVariant &value) { return value.isNull() ? QString() : value.toString(); }

ResultRow scriptEntry(const ResultRow &row) {
    ResultRow entry;
    entry.insert(QStringLiteral("script_id"), lookup(row, QStringLiteral("script_id")));
    entry.insert(QStringLiteral("name"), nameText(lookup(row, QStringLiteral("name"))));
    entry.insert(QStringLiteral("description"), lookup(row, QStringLiteral("description")));
    const QVariant favorite = lookup(row, QStringLiteral("is_favorite"));
    entry.insert(QStringLiteral("is_favorite"), !favorite.isNull() && favorite.toBool());
    return entry;
}

ResultRow flowEntry(const ResultRow &row) {
    ResultRow entry;
    entry.insert(QStringLiteral("flow_id"), lookup(row, QStringLiteral("flow_id")));
    entry.insert(QStringLiteral("name"), nameText(lookup(row, QStringLiteral("name"))));
    entry.insert(QStringLiteral("description"), lookup(row, QStringLiteral("description")));
    const QVariant active = lookup(row, QStringLiteral("is_active"));
    entry.insert(QStringLiteral("is_active"), active.isNull() || active.toBool());
    return entry;
}

ResultRows loadList(const QString &errorLine, const std::function<ResultRows()> &load) {
    try {
        ResultRows rows = load();
        QuindleMetadataLoader::sortByName(rows);
        return rows;
    } catch (const std::exception &error) {
        printLine(errorLine + errorText(error));
        return {};
    }
}

ResultRows mapped(const ResultRows &rows, ResultRow (*entry)(const ResultRow &)) {
    ResultRows result;
    for (const ResultRow &row : rows)
        result.push_back(entry(row));
    return result;
}

} // namespace

std::optional<QVariant> QuindleMetadataLoader::rowKey(const ResultRow &row, const QString &key,
                                                      const QStringList &alternatives) {
    if (row.contains(key))
        return row.value(key);
    for (int i = 0; i < row.size(); ++i)
        if (row.names().at(i).compare(key, Qt::CaseInsensitive) == 0)
            return row.values().at(i);
    for (const QString &alternative : alternatives)
        if (row.contains(alternative))
            return row.value(alternative);
    return std::nullopt;
}

void QuindleMetadataLoader::sortByName(ResultRows &rows) {
    std::sort(rows.begin(), rows.end(), [](const ResultRow &a, const ResultRow &b) {
        return compareNormalizedDuckdbSidebarNames(nameText(a.value(QStringLiteral("name"))),
                                                   nameText(b.value(QStringLiteral("name"))));
    });
}

void QuindleMetadataLoader::loadQuindleMetadata(DuckDbManager &manager, const Callbacks &callbacks,
                                                const std::optional<QString> &projectPath, const Stores &stores) {
    if (!projectPath) {
        callbacks.loading(false);
        callbacks.clear();
        return;
    }
    callbacks.loading(true);
    try {
        manager.ensureOpen(*projectPath);
        QuindleObjectLists lists;
        lists.sqlScripts = loadList(QStringLiteral("Error loading SQL scripts (table may not exist): "), [&] {
            return mapped(manager.query(QStringLiteral(
                              "SELECT script_id, name, description, is_favorite FROM kto_meta.sql_scripts")),
                          scriptEntry);
        });
        lists.flows = loadList(QStringLiteral("Error loading visual flows (table may not exist): "), [&] {
            return mapped(
                manager.query(QStringLiteral("SELECT flow_id, name, description, is_active FROM kto_meta.flows")),
                flowEntry);
        });
        lists.visualizations = loadList(QStringLiteral("Error loading visualizations (table may not exist): "), [&] {
            return stores.listVisualizations ? stores.listVisualizations(manager) : ResultRows{};
        });
        lists.macros = loadList(QStringLiteral("Error loading macros (table may not exist): "), [&] {
            ensureMacrosTableSchema(manager);
            return stores.listMacros ? stores.listMacros(manager) : listMacroSummaryRows(manager);
        });
        callbacks.loading(false);
        callbacks.loaded(lists);
    } catch (const std::exception &error) {
        printLine(QStringLiteral("Error loading Korvel metadata: ") + errorText(error));
        callbacks.loading(false);
        callbacks.clear();
    }
}

} // namespace kto
