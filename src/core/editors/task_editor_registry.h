#pragma once

// The one table from a task's type name to its editor, what the editor is offered and how its result is
// applied. The canvas opens an editor through BuilderPage::openTaskEditor, which reads this table.
//
// How to add an editor for a type (its row below already exists, with editor set):
//   1. Core: write the editor's model in src/core/editors/<name>_editor_model.{h,cpp}. It reads the task's
//      configuration through the codec of src/core/model/ (never by splitting the text itself) and
//      produces a TaskEditResult (editors/task_edit_apply.h) on Save. Test it in tests/core/editors/.
//   2. Check the row's apply steps in task_editor_registry.cpp: they are what the controller runs after
//      your result is stored (applyTaskEditResult). Types whose save derives more (inputs, fields, table
//      names) have a variant in task_edit_apply.cpp.
//   3. App: write the thin dialog in src/app/editors/<name>_editor.{h,cpp}: a function with the
//      TaskEditorOpener signature (editors/task_editor_dialogs.h) that builds the dialog with
//      TaskEditPopupHeader, runs it and hands the result to session.save(...). Then return that
//      function from the case of your TaskEditorId in taskEditorOpener() (task_editor_dialogs.cpp),
//      where it now returns nullptr ("This task's editor is not available yet").
//   4. Add an offscreen widget test in tests/app/editors/ that opens it through
//      TaskDetailsDialog::open and saves.

#include "model/settings/app_mode.h"

#include <QList>
#include <QString>

namespace kto {

class RaruzazizTask;

// One value per editor; the three export type names share exportData.
enum class TaskEditorId {
    openTable,
    importData,
    extractData,
    sortData,
    findReplace,
    joinTable,
    runningTotals,
    summarize,
    exportData,
    exportPng,
    visualization,
    append,
    duplicates,
    defineField,
    cleanseFields,
    comments,
    setVariable,
    doScript,
    doFlow,
    externalScript,
    sample,
    count,
    total,
    statistics,
    benfordAnalysis,
    sequence,
    flattenFile,
    crosstab,
    unpivot,
    unique,
    textToColumns,
    noEditor,      // Python: nothing opens, nothing is said
    macroDisabled, // Input, Output, Macro: a notice that macros are disabled
};

// Whether the editor shows "Update Field Flow": never, when the task's fields need attention, or the
// same except for the "Export to Excel" and "Export to Delimited" names.
enum class UpdateFieldFlowRule { none, status, statusExceptExportAliases };

// How the save is applied: which variant stores the result and which field steps follow.
enum class TaskApplyVariant {
    common,        // title and configuration (and filter where given), then the steps
    count,         // title and filter; the configuration stays
    benford,       // configuration and output table (the title is not stored); filter cleared
    cleanseFields, // title, configuration, output table (the title when none)
    exportPng,     // configuration only
    doFlow,        // title and configuration as the Do Flow editor made them
    openTable,
    importData,
    joinTable,
    findReplace,
    append,
    runningTotals,
    extractData,
    renameOnly, // the generic dialog: the title only
};

struct TaskApplySteps {
    bool outputs = false;    // the task's field rules
    bool settings = false;   // the settings status
    bool downstream = false; // propagation to the tasks it feeds
    bool variables = false;  // the flow's task variables
    // The field-propagation status is recomputed after every save, whatever the row says.
};

struct TaskEditorEntry {
    QString typeName;
    TaskEditorId editor;
    UpdateFieldFlowRule updateFieldFlow = UpdateFieldFlowRule::none;
    TaskApplyVariant variant = TaskApplyVariant::common;
    TaskApplySteps steps;
    bool quindleOnly = false; // refused with refusedNotice in the other modes
    QString refusedNotice;
    bool waitsForClose = true;
};

class TaskEditorRegistry {
public:
    // Every row, in the order of the type names' dispatch.
    static const QList<TaskEditorEntry> &entries();
    // Exact, case-sensitive match of the type name; none for a name no row has (the generic dialog).
    static const TaskEditorEntry *find(const QString &typeName);
    // The entry of the generic rename dialog.
    static const TaskEditorEntry &generic();
    // Whether the editor of this task shows "Update Field Flow" now.
    static bool showsUpdateFieldFlow(const TaskEditorEntry &entry, const RaruzazizTask &task);
    // The notice shown instead of an editor in this mode, or empty when the editor may open.
    static QString refusal(const TaskEditorEntry &entry, AppMode mode);
};

} // namespace kto
