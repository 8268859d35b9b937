#pragma once

#include "model/task/raruzaziz_task.h"

#include <functional>

namespace kto {

// Whether a task's field lists agree with its upstream task and it has produced output fields.
struct FieldPropagationStatus {
    // Stores the computed status when it changed (and says so on the diagnostics).
    static void updateTaskFieldPropagationStatus(RaruzazizTask &task, const QList<RaruzazizTask> &allTasks);
    static QString _determineFieldPropagationStatus(const RaruzazizTask &task, const QList<RaruzazizTask> &allTasks);
    static bool hasFieldMismatch(const RaruzazizTask &task, const QList<RaruzazizTask> &allTasks);
    // Same length and, per position, equal name, category and decimals.
    static bool _areFieldListsEqual(const FieldList &a, const FieldList &b);
    // Equal as sets of name:category:decimals signatures.
    static bool areFieldListsEqualByUniqueNames(const FieldList &a, const FieldList &b);
    static QString _fieldSignature(const AclField &field);
    // Why a one-input task that needs attention has no fields to work with: its source gives none. None
    // for any other task.
    static std::optional<QString> emptySourceNote(const RaruzazizTask &task, const QList<RaruzazizTask> &allTasks);
};

// The question before clearing; the builder page shows the dialog, tests answer it.
class ClearFieldErrorsConfirmation {
public:
    virtual ~ClearFieldErrorsConfirmation() = default;
    // Each task that needs attention, with why where it can be told.
    virtual bool confirmClearFieldErrors(const QStringList &tasks) = 0;
};

struct FieldPropagationErrorManager {
    static int getFieldPropagationErrorCount(const QList<RaruzazizTask> &tasks);
    static bool hasFieldPropagationErrors(const QList<RaruzazizTask> &tasks);
    // Each task that needs attention, as "name (type)", with why it has no fields where its source gives none.
    static QStringList describeFieldPropagationErrors(const QList<RaruzazizTask> &tasks);
    // False at once without a task; otherwise the user's answer.
    static bool showClearFieldErrorsDialog(ClearFieldErrorsConfirmation &confirmation, const QStringList &tasks);
    // Re-runs the whole workflow's field propagation (`mayReadImportSource` as for its reconcile). None on
    // success, else the error text.
    static std::optional<QString>
    clearAllFieldPropagationErrors(QList<RaruzazizTask> &tasks, const QList<TaskConnection> &connections,
                                   const std::function<void(RaruzazizTask &)> &loadTableFields = {},
                                   const std::function<bool(const RaruzazizTask &)> &mayReadImportSource = {});
};

} // namespace kto
