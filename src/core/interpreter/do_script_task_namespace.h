#pragma once

#include <QString>
#include <optional>

namespace kto {

// A task namespace is "Task" and digits (such as Task003): the working-table prefix of called code.
bool isDoScriptTaskTempName(const QString &text);
// The trimmed step id when it is a task namespace.
std::optional<QString> doScriptNamespaceFromStepId(const std::optional<QString> &stepId);
// Prefixes every whole Task<digits> identifier (also Task1_Task2 chains) with "<namespace>_", outside
// string literals and comments; names already carrying the prefix stay, so a second pass changes nothing.
QString applyDoScriptTaskNamespace(const QString &statement, const QString &taskNamespace);

} // namespace kto
