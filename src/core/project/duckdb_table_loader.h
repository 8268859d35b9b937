#pragma once

#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace kto {

class DuckDbManager;

struct SidebarTableList {
    QSet<QString> benfordTables; // not filtered
    QStringList tables;          // user tables in display order
};

// The names trimmed and lower-cased, compared by code unit; true when a sorts before b.
bool compareNormalizedDuckdbSidebarNames(const QString &a, const QString &b);
// Sorts names in the sidebar order.
void sortBySidebarName(QStringList &names);

class DuckDbTableLoader {
public:
    // The project's tables without the flow's working tables, sorted; the project stays open. Never fails:
    // a failure is printed and gives empty results.
    static SidebarTableList loadSidebarTables(DuckDbManager &manager, const QString &projectPath);
};

class DuckDbTableLoaderHandler {
public:
    using StateCallback = std::function<void(const QStringList &tables, const QSet<QString> &benford, bool loading)>;
    static void loadDuckDbTables(DuckDbManager &manager, const StateCallback &callback,
                                 const std::optional<QString> &projectPath);
};

} // namespace kto
