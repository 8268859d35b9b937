#pragma once

#include "editors/task_edit_apply.h"

#include <optional>

namespace kto {

// What an editor's Save gives: the values to apply, or the message that says why it refuses (the dialog
// then stays open with every choice kept).
struct EditorSave {
    std::optional<TaskEditResult> result;
    QString refusal;

    bool accepted() const { return result.has_value(); }
    static EditorSave accept(TaskEditResult value) { return {std::move(value), {}}; }
    static EditorSave refuse(QString message) { return {std::nullopt, std::move(message)}; }
};

} // namespace kto
