#pragma once

#include "model/task/raruzaziz_task.h"

#include <QHash>
#include <QList>
#include <QStringList>
#include <optional>

namespace kto {

class DuckDbManager;

// What a run's delimited-text Import Data tasks left empty: one line for each task with typed columns
// whose text did not read as their type ("Import Data task \"Sales\": 3 values of column amount (Numeric)
// did not read as their type and were left empty."), or why that could not be counted. The load itself
// keeps such values as empty ones; these lines are how the run says so.
// With `flowId`, each line is also kept in the command-log row of the task's load, as a warning of its summary.
QStringList csvImportUnreadNotes(DuckDbManager &manager, const QList<RaruzazizTask> &tasks,
                                 const std::optional<QString> &flowId = std::nullopt);

// The same lines, each task's counted right after its step's statement ran (afterStatement, given to the
// interpreter as InterpreterServices::afterRootStatement): a load that read a Numeric column into 18 digits
// is loaded again wide there when an amount needs more, before a step after it reads the table. notes()
// counts the tasks not reached so (a looping group's steps) and gives the lines in the tasks' order.
class CsvImportStepCheck {
public:
    CsvImportStepCheck(DuckDbManager &manager, QList<RaruzazizTask> tasks, std::optional<QString> flowId);
    void afterStatement(const std::optional<QString> &stepId);
    QStringList notes();
    // A failed statement of a CSV import's step over a line with a field too many or too few, in the user's words
    // (InterpreterServices::explainRootFailure); none for any other failure.
    std::optional<QString> explainFailure(const std::optional<QString> &stepId, const QString &engineMessage);

private:
    DuckDbManager &manager_;
    QList<RaruzazizTask> tasks_;
    std::optional<QString> flowId_;
    QHash<QString, QStringList> checked_; // each checked task's lines, by task id
};

// Keeps `note` in the command-log row that the import of table `tableName` wrote itself (its summary reads
// "Imported N rows into table ..."), the latest such row, as a warning of its summary.
void noteInTableImportLogRow(DuckDbManager &manager, const QString &tableName, const QString &note);

} // namespace kto
