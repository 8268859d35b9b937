#pragma once

// The tables of the secrets and macro stores, so that a new project file holds the whole kto_meta
// schema before those stores exist here. Their owners take these statements over.

namespace kto {

class DuckDbManager;

void ensureSecretsTableSchema(DuckDbManager &manager);
void ensureMacrosTableSchema(DuckDbManager &manager);

} // namespace kto
