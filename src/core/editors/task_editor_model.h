#pragma once

#include "editors/task_edit_apply.h"

#include <QVariantMap>
#include <optional>

namespace kto {

// What an editor's Save gives: the values to store, or the message that keeps the dialog open.
struct TaskEditorSaveOutcome {
    std::optional<TaskEditResult> result;
    QString refusal;

    static TaskEditorSaveOutcome accept(TaskEditResult values) { return {std::move(values), {}}; }
    static TaskEditorSaveOutcome refuse(QString message) { return {std::nullopt, std::move(message)}; }
    bool accepted() const { return result.has_value(); }
};

// Whether two sets of editor values store the same thing (title, configuration, filter, output table and
// fields); an editor whose values still equal those it opened with has nothing to lose on close.
bool sameTaskEditValues(const TaskEditResult &a, const TaskEditResult &b);

// The common base of the editors' models: the values as they stand (no checks), the checked Save and the
// map the View Tables runner reads from an embedded editor.
class TaskEditorModel {
public:
    virtual ~TaskEditorModel() = default;
    // What Save would store now, unchecked; compared with the opening values to find unsaved changes.
    virtual TaskEditResult currentValues() const = 0;
    // The editor's own checks, then the values to store or the refusal.
    virtual TaskEditorSaveOutcome save() const = 0;
    // The runner's capture of an embedded editor: text keys to the values a save would hand back now,
    // without checks. Empty for editors the runner does not embed.
    virtual QVariantMap captureForViewTables() const { return {}; }
    // Whether Save is offered now (a disabled button instead of a refusal).
    virtual bool canSave() const { return true; }
    // Whether the dialog has a Save at all: an editor that cannot work with what it was given (a join
    // with one input) shows its notice with Delete and Close only.
    virtual bool offersSave() const { return true; }
};

} // namespace kto
