#pragma once

#include <QString>
#include <optional>

namespace kto {

// A text of a task's configuration that a generated statement takes as one SQL expression (a filter, a
// join condition, a formula). Null when the engine's parser reads it as one expression; otherwise the
// step that fails the task with a message naming the field, so the text never runs as SQL of its own.
std::optional<QString> refusedExpressionStep(const QString &field, const QString &expression);

} // namespace kto
