#pragma once

#include "editors/task_editor_registry.h"
#include "model/task/raruzaziz_task.h"

#include <functional>
#include <optional>

namespace kto {

// The Import Data editor's values of its current source kind; the others stay absent.
struct ImportDataSaveValues {
    std::optional<QString> csvOutputTableName;
    std::optional<QString> excelImportJson;
    std::optional<QString> excelOutputTableName;
    std::optional<QString> googleSheetsImportJson;
    std::optional<QString> googleSheetsOutputTableName;
    std::optional<QString> jsonImportJson;
    std::optional<QString> jsonOutputTableName;
    std::optional<QString> printOutputTableName;
    std::optional<QString> printReportJson;
    std::optional<QString> restApiImportJson;
    std::optional<QString> restApiOutputTableName;
};

// What an editor hands back on Save, in one shape for every type. The configuration is the task's new
// configuration text as the type's codec wrote it (Extract Data: the chosen field names joined by ",";
// Benford Analysis: the encoded field and digit count; Do Flow: the encoded flow and the title made from
// its name). Which members a type stores is its variant's business (task_edit_apply.cpp).
struct TaskEditResult {
    QString title;
    QString configuration;
    std::optional<QString> filter;          // Count, Total, Statistics, Extract Data
    std::optional<QString> outputTableName; // Extract Data, Cleanse Fields, Benford Analysis
    FieldList fields;                       // Open Table, Import Data
    ImportDataSaveValues import;            // Import Data
    // The configuration holds what a model suggested (the Define Field assist's formula): the flow's runs
    // judge the task as one the model proposed.
    bool fromModel = false;
};

struct TaskApplyContext {
    QList<RaruzazizTask> &tasks;
    QList<TaskConnection> &connections;
    bool aclMode = false;
    // Loads an Open Table task's fields from the open project into the task; does nothing without one.
    std::function<void(RaruzazizTask &)> loadTableFields = {};
};

// Stores the result into the task and runs the field steps of its type: everything a save does to the
// flow before the after-save steps (status reset, undo snapshot, auto-continue), which the controller
// runs. The task's field-propagation status is recomputed by every variant. Failures of the field steps
// are reported on the diagnostics and never lose what was stored. False when there is no such task.
bool applyTaskEditResult(const TaskEditorEntry &entry, const QString &taskId, const TaskEditResult &result,
                         TaskApplyContext &context);

// The print report reader's result, applied while the Import Data editor stays open: the task imports
// that definition from now on, into the given table (unchanged when blank), with one Character field of
// length 50 per column name at positions 1, 2, ...; its title stays. The editor's own Save comes later.
// False when there is no such task.
bool applyPrintReportFromImportEditor(const QString &taskId, const QString &outputTableName,
                                      const QStringList &columnNames, const QString &printReportJson,
                                      TaskApplyContext &context);

// Puts the task's inputs into the given order and moves their field lists and the flow's connections
// with them. Ids that are not inputs of the task are ignored; inputs the order does not name keep their
// place after the named ones. True when the order changed.
bool reorderTaskInputs(RaruzazizTask &task, const QStringList &order, QList<TaskConnection> &connections);

// The output table name a delimited-text or Parquet Import Data save derives from its configuration text:
// the file's base name, or the title made a table name when the text names no file.
QString importDataOutputTableNameFromSource(const QString &configuration, const QString &title);

} // namespace kto
