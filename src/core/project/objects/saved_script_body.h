#pragma once

#include "project/result_row.h"

#include <QString>

namespace kto {

// A saved script's body read whole. The engine's text reading stops at a NUL character, so a body holding
// one would read as the text before it: a run would do its first statements and report success, and an edit
// saved again would drop the rest. Read as its bytes, the body keeps it, and the run refuses it.
namespace SavedScriptBody {

// The select-list item that reads kto_meta.sql_scripts.body whole, under the column name "body".
QString column();
// The body of a row read with column(); empty for a missing or null body.
QString of(const ResultRow &row);

} // namespace SavedScriptBody

} // namespace kto
