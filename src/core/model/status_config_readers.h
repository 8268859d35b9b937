#pragma once

// Minimal reader of the Macro configuration: it reads only what the task status rules
// need. It stands in until the full configuration record is in the tree, which then
// replaces it here; it is not a codec and writes nothing.

#include <QString>

namespace kto::status_config {

// Macro: the called macro's id, trimmed (empty for a missing or unreadable configuration).
QString macroCallingId(const QString &inputData);
// Macro: a macro is chosen, the loop settings hold, every required input field is mapped or fixed and
// every required parameter is bound or has a default.
bool macroIsConfiguredForRun(const QString &inputData);

} // namespace kto::status_config
