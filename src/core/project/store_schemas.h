#pragma once

// The kto_meta tables of the stores that live in higher folders (secrets, macros, charts). The project
// file owns its schema, so a new file holds all of it; the stores call these before they read or write.

#include "project/result_row.h"

namespace kto {

class DuckDbManager;

void ensureSecretsTableSchema(DuckDbManager &manager);
void ensureMacrosTableSchema(DuckDbManager &manager);
void ensureVisualizationsTableSchema(DuckDbManager &manager);

// Id, name, description and schema version of every macro, by name.
ResultRows listMacroSummaryRows(DuckDbManager &manager);

} // namespace kto
