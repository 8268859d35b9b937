#pragma once

// Minimal readers of the Do Flow and Macro configurations: each reads only what the task status rules
// need. They stand in until the full configuration records of those types are in the tree, which then
// replace them here; they are not codecs and write nothing.

#include <QString>

namespace kto::status_config {

// Do Flow: a flow id or a flow name is set.
bool doFlowIsConfigured(const QString &inputData);

// Macro: the called macro's id, trimmed (empty for a missing or unreadable configuration).
QString macroCallingId(const QString &inputData);
// Macro: a macro is chosen, the loop settings hold, every required input field is mapped or fixed and
// every required parameter is bound or has a default.
bool macroIsConfiguredForRun(const QString &inputData);

} // namespace kto::status_config
