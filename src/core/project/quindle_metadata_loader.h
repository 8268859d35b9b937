#pragma once

#include "project/result_row.h"

#include <QStringList>
#include <functional>
#include <optional>

namespace kto {

class DuckDbManager;

// The project's object lists for the sidebar, each sorted by the sidebar name order.
struct QuindleObjectLists {
    ResultRows sqlScripts;     // script_id, name, description, is_favorite
    ResultRows flows;          // flow_id, name, description, is_active
    ResultRows visualizations; // as the visualization store lists them
    ResultRows macros;         // as the macro store lists them
};

class QuindleMetadataLoader {
public:
    struct Callbacks {
        std::function<void()> clear;
        std::function<void(bool)> loading;
        std::function<void(const QuindleObjectLists &)> loaded;
    };
    // The summaries of the stores that live elsewhere; an unset one lists nothing, except the macros,
    // which the macro store lists then.
    struct Stores {
        std::function<ResultRows(DuckDbManager &)> listVisualizations;
        std::function<ResultRows(DuckDbManager &)> listMacros;
    };

    // Leaves the project open. Never fails: each list fails alone (printed, empty), and a failure to open
    // empties all of them through clear.
    static void loadQuindleMetadata(DuckDbManager &manager, const Callbacks &callbacks,
                                    const std::optional<QString> &projectPath, const Stores &stores = {});

    // The column named key, else the first whose name equals it ignoring case, else the first alternative
    // present exactly; none when nothing matches.
    static std::optional<QVariant> rowKey(const ResultRow &row, const QString &key,
                                          const QStringList &alternatives = {});

    // Sorts rows by their name (trimmed, lower-cased, code units).
    static void sortByName(ResultRows &rows);
};

} // namespace kto
