#pragma once

#include "model/task/raruzaziz_task.h"

#include <QHash>
#include <functional>
#include <optional>

namespace kto {

using FieldLists = QList<FieldList>;

// The category of a Define Field expression when DuckDB's type inference finds it obvious. Until the
// inference is installed, the default recognises an empty formula and literals (Character, Numeric,
// Logical) and a formula that is one reference to an input field (that field's category), and gives
// none for anything else.
using ExpressionCategoryInference =
    std::function<std::optional<QString>(const QString &formula, const FieldList &fields)>;
std::optional<QString> obviousExpressionCategory(const QString &formula, const FieldList &fields);
// Process-wide; an empty function restores the default.
void setExpressionCategoryInference(ExpressionCategoryInference inference);
std::optional<QString> syncAclCategoryIfObvious(const QString &formula, const FieldList &fields);

// The macro contracts that the Input, Output and Macro tasks expose; by default the macro subsystem's
// field mapper over the tasks' configuration texts. Tests may install others.
struct MacroFieldContracts {
    std::function<FieldList(const QString &inputData)> fieldsFromInputConfig;
    std::function<FieldList(const QString &inputData, const FieldList &input)> fieldsFromOutputConfig;
    std::function<FieldList(const QString &inputData, const FieldList &input)> instanceOutputFields;
};
void setMacroFieldContracts(MacroFieldContracts contracts);
const MacroFieldContracts &macroFieldContracts();

enum class InputArity { none, exactlyOne, atMostOne, atLeastTwo };

// The base of the per-type output-field rules, and the task-level rules of field propagation.
class FieldPropagationRules {
public:
    virtual ~FieldPropagationRules() = default;

    // None when the output cannot be worked out yet: the task keeps its current list.
    virtual std::optional<FieldList> calculateOutputFields(const FieldLists &inputFieldLists,
                                                           const Json &configuration) const = 0;
    virtual bool validateInputFields(const FieldLists &inputFieldLists) const;
    virtual QString description() const = 0;

    // The output fields of a canvas task by its display name; `inputFields` is its first input (Join
    // Table and Append read their inputs from the task).
    static FieldList calculateOutputFields(const RaruzazizTask &task, const FieldList &inputFields);
    // The rules object of the task's type applied to its input lists: a count of lists the type cannot
    // take leaves the outputs as they are, says so on the console and refreshes the task's field status;
    // otherwise a result replaces the outputs and none keeps them.
    static void applyTypeRules(RaruzazizTask &task);
    static QString _determineFieldTypeFromFormula(const QString &formula, const FieldList &fields);

    static FieldList _calculateJoinTableOutputFields(const RaruzazizTask &task);
    static FieldList _calculateAppendOutputFields(const RaruzazizTask &task);
    // Stores fields that arrived from one upstream task; a list whose names changed waits for review.
    static void smartSetIncomingFields(RaruzazizTask &task, const QString &sourceTaskId,
                                       const FieldList &incomingFields);
    // Stores fields from one upstream task without review.
    static void setIncomingFields(RaruzazizTask &task, const QString &sourceTaskId, const FieldList &incomingFields,
                                  const QList<RaruzazizTask> &allTasks);
    static void rebuildJoinTableInputFieldLists(RaruzazizTask &task, const QList<RaruzazizTask> &allTasks);
    static bool isJoinTaskComplete(const RaruzazizTask &task, const QList<RaruzazizTask> &allTasks);
    static bool _fieldNamesMatchAsSet(const FieldList &a, const FieldList &b);

protected:
    virtual InputArity inputArity() const = 0;
};

// The first task of the list with that id, or none. Inside a TaskIdIndexScope of the list it is looked up,
// otherwise the list is searched.
const RaruzazizTask *findTaskById(const QList<RaruzazizTask> &tasks, const QString &id);
RaruzazizTask *findTaskById(QList<RaruzazizTask> &tasks, const QString &id);

// The positions of a task list's ids, for a pass over the whole flow that finds tasks by id again and again
// (a full propagation, the status of every task): each search would cost the length of the list. While the
// scope lives on this thread, findTaskById on that list answers from it; the pass must not add, remove or
// rename tasks meanwhile. A copy of the list, or the list moved to other storage, is searched as before.
// Scopes nest; an inner scope over a list an outer one indexes adds nothing.
class TaskIdIndexScope {
public:
    explicit TaskIdIndexScope(const QList<RaruzazizTask> &tasks);
    ~TaskIdIndexScope();
    TaskIdIndexScope(const TaskIdIndexScope &) = delete;
    TaskIdIndexScope &operator=(const TaskIdIndexScope &) = delete;

    // The position of the first task with the id in the scope's list; -1 when none has it, and nullopt when
    // no scope of this thread indexes that list.
    static std::optional<qsizetype> positionIn(const QList<RaruzazizTask> &tasks, const QString &id);

private:
    const RaruzazizTask *data_ = nullptr;
    qsizetype size_ = 0;
    QHash<QString, qsizetype> positions_;
    TaskIdIndexScope *outer_ = nullptr;
    bool active_ = false;
};

} // namespace kto
