#pragma once

#include "alteryx/alteryx_text_input.h"

namespace kto {

class DuckDbManager;

struct AlteryxTextInputLoad {
    int created = 0;
    QStringList warnings; // cells that did not read as their column's type, one line per column
    QStringList failures; // tables that could not be created, each with the engine's message
};

// Creates every Text Input table of an imported flow: a table that fails does not stop the ones after it.
AlteryxTextInputLoad createAlteryxTextInputTables(DuckDbManager &manager,
                                                  const QList<AlteryxTextInputStatement> &statements);

} // namespace kto
