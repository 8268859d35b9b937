#pragma once

#include "model/task/generator_task.h"
#include "text/sql_quoting.h"

#include <QHash>
#include <QList>
#include <QString>

// Naming helpers every step generator shares: the table one step creates is found again by the next step
// only because both ask these functions. The quoting and literal helpers live in text/.
namespace kto {

// The step of a task whose configuration cannot run: the message as a comment line, then a statement that
// fails with it, so a run stops at this task and says why instead of at the next one.
QString failingStepSql(const QString &message);
// The failing statement alone, for a check that fails only on a condition: its message is no fact to
// state in a comment.
QString failingStatementSql(const QString &message);

bool passesThroughUpstreamTableContext(TaskType type);
// A Define Field fed (over other pass-through tasks) by an Open Table must not alter the user's table: it
// writes a copy into its own table, so it is no pass-through for the tasks after it.
bool defineFieldCopiesSourceTable(const generator::RaruzazizTask &task,
                                  const QList<generator::RaruzazizTask> &allTasks);

// The input table of the task read through its upstream task (pass-through tasks skipped when the task
// list is given), or the task's own table when no upstream task is given.
QString getTableNameForTask(const generator::RaruzazizTask &task, const generator::RaruzazizTask *upstream,
                            const QList<generator::RaruzazizTask> *allTasks = nullptr);
// What the naming helpers look up over and over while one script is generated: the position of each id,
// and of each target the first and the last task (in list order) whose connections feed it. While the scope
// lives on this thread, the helpers below answer from it for that task list instead of searching the list
// for each step, which made generation cost the square of the tasks. The list must not change meanwhile; a
// copy of it is searched as before. Scopes nest; an inner scope over a list an outer one indexes adds nothing.
class GeneratorTaskIndexScope {
public:
    explicit GeneratorTaskIndexScope(const QList<generator::RaruzazizTask> &tasks);
    ~GeneratorTaskIndexScope();
    GeneratorTaskIndexScope(const GeneratorTaskIndexScope &) = delete;
    GeneratorTaskIndexScope &operator=(const GeneratorTaskIndexScope &) = delete;

    // The scope of this thread that indexes the list, or null.
    static const GeneratorTaskIndexScope *of(const QList<generator::RaruzazizTask> &tasks);
    const generator::RaruzazizTask *task(const QString &id) const;
    const generator::RaruzazizTask *firstFeeder(const QString &targetId) const;
    const QHash<QString, const generator::RaruzazizTask *> &lastFeeders() const { return lastFeeders_; }

private:
    const QList<generator::RaruzazizTask> *list_ = nullptr;
    const generator::RaruzazizTask *data_ = nullptr;
    qsizetype size_ = 0;
    QHash<QString, const generator::RaruzazizTask *> byId_, firstFeeders_, lastFeeders_;
    GeneratorTaskIndexScope *outer_ = nullptr;
    bool active_ = false;
};

// The first task of the list with that id, or null.
const generator::RaruzazizTask *findGeneratorTaskById(const QList<generator::RaruzazizTask> &allTasks,
                                                      const QString &id);
// The first task of the list with a connection to the task, or null.
const generator::RaruzazizTask *immediatePredecessorTask(const generator::RaruzazizTask &task,
                                                         const QList<generator::RaruzazizTask> &allTasks);
// Each target id to the task of the last connection in list order that feeds it.
QHash<QString, const generator::RaruzazizTask *> lastFeederByTargetId(const QList<generator::RaruzazizTask> &allTasks);
QString findOriginalTableBeforeInPlaceModifiers(const generator::RaruzazizTask &task,
                                                const generator::RaruzazizTask *upstream,
                                                const QList<generator::RaruzazizTask> &allTasks);
// The task whose table findOriginalTableBeforeInPlaceModifiers names.
const generator::RaruzazizTask &taskOwningInPlaceTable(const generator::RaruzazizTask &task,
                                                       const generator::RaruzazizTask *upstream,
                                                       const QList<generator::RaruzazizTask> &allTasks);

QString duckDbCopyToCsvTarget(const QString &pathWithoutExtension, bool includeDateTime);
QString duckDbCopyToParquetTarget(const QString &pathWithoutExtension, bool includeDateTime);

} // namespace kto
