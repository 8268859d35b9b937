#pragma once

// The kto_meta tables of the stores that live in higher folders (secrets, macros, charts). The project
// file owns its schema, so a new file holds all of it; the stores call these before they read or write.

#include "project/result_row.h"

namespace kto {

class DuckDbManager;

// Each returns whether its table is there to be read. A project opened read-only gets no table (the engine
// refuses even a CREATE ... IF NOT EXISTS there): false when it has none, and a reader then finds nothing.
bool ensureSecretsTableSchema(DuckDbManager &manager);
bool ensureMacrosTableSchema(DuckDbManager &manager);
bool ensureVisualizationsTableSchema(DuckDbManager &manager);

// Id, name, description and schema version of every macro, by name.
ResultRows listMacroSummaryRows(DuckDbManager &manager);

} // namespace kto
