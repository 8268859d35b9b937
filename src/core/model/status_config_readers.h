#pragma once

// Minimal readers: each reads only what the task status rules need from another task type's
// configuration text. They stand in until the full configuration records
// of those types are in the tree, which then replace them here; they are not codecs and write nothing.

#include <QString>

namespace kto::status_config {

// Do Flow: a flow id or a flow name is set.
bool doFlowIsConfigured(const QString &inputData);

// Macro: the called macro's id, trimmed (empty for a missing or unreadable configuration).
QString macroCallingId(const QString &inputData);
// Macro: a macro is chosen, the loop settings hold, every required input field is mapped or fixed and
// every required parameter is bound or has a default.
bool macroIsConfiguredForRun(const QString &inputData);

// Python: a plug-in is named and every input it requires is mapped to at least one field.
bool pythonConfigIsRunnable(const QString &inputData);

// Join Table: the text is a Join Table configuration whose conditions include a "Fuzzy" one but no "=".
// A text that is no Join Table configuration gives false.
bool joinJoinsFuzzyWithoutEquality(const QString &inputData);

bool findReplaceConfigIsComplete(const QString &inputData);
bool unpivotConfigIsComplete(const QString &inputData);
bool uniqueConfigHasKeyFields(const QString &inputData);
bool textToColumnsConfigIsComplete(const QString &inputData);

} // namespace kto::status_config
