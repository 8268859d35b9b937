#pragma once

#include "project/result_row.h"

#include <QList>
#include <QString>
#include <QVariantMap>
#include <optional>

namespace kto {

class DuckDbManager;

// One stored macro as getById reads it.
struct MacroRecord {
    QString macroId;
    QString name;
    QString flowJson;                          // "{}" when the column is null
    std::optional<QString> inputContractJson;  // {"fields": [...], "parameters": [...]}
    std::optional<QString> outputContractJson; // {"fields": [...]}
};

// The project's macros, one row each in kto_meta.macros. The only code that creates that table.
// Database failures pass through as DuckDbException; every operation first makes sure the table exists.
class MacroStore {
public:
    static void ensureSchema(DuckDbManager &manager);
    // Maps with "macro_id", "name", "description" and "schema_version", ordered by name.
    static QList<QVariantMap> listSummaries(DuckDbManager &manager);
    // The summaries as result rows, for the project metadata loader.
    static ResultRows listSummaryRows(DuckDbManager &manager);
    static std::optional<MacroRecord> getById(DuckDbManager &manager, const QString &macroId);
    // No check of the name; an id without a row changes nothing.
    static void rename(DuckDbManager &manager, const QString &macroId, const QString &newName);
    static void remove(DuckDbManager &manager, const QString &macroId);
    // Stores a flow as a new macro under a fresh id ("macro_" and the time), its contract columns taken
    // from the flow's Input and Output tasks; returns the id.
    static QString createFromFlow(DuckDbManager &manager, const QString &name, const QString &flowJson,
                                  const QString &description = {});
    // Replaces the flow of the macro of that id, its contract columns taken from the flow again; the name
    // stays as stored (a rename in the sidebar holds). Returns that name, none when no row has the id.
    static std::optional<QString> updateFromFlow(DuckDbManager &manager, const QString &macroId,
                                                 const QString &flowJson);
};

} // namespace kto
