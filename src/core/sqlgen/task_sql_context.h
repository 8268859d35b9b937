#pragma once

#include "model/task/generator_task.h"

#include <QList>
#include <QString>
#include <optional>

namespace kto {

class DuckDbManager;

// What every step generator is handed: the task, its upstream task (the one the script pairs with it;
// may be null), every task of the script, the comment detail level, the project database path and
// whether the step runs on its own from the View Tables page.
struct TaskSqlContext {
    const generator::RaruzazizTask &task;
    const generator::RaruzazizTask *upstream = nullptr;
    const QList<generator::RaruzazizTask> &allTasks;
    QString commentLevel;
    QString databasePath;
    bool viewTablesAdhoc = false;
    // The project database where the Visualization step saves its chart: given when the script is
    // generated to be run, and when it is generated to be viewed and saved (Generate SQL), so that a
    // script saved and run later shows the charts. Without it no chart is saved.
    DuckDbManager *visualizationStore = nullptr;
    // The flow's own name, when the script is a named flow's: a chart the flow saves records it.
    std::optional<QString> workflowName = std::nullopt;
    // Generated to be viewed (Generate SQL): the checks that read a whole input file wait for a run, so
    // that the script shows without reading any source in full; the charts are still saved to the store.
    bool forViewing = false;
    // The run's CSV import step reads a Numeric column into DECIMAL(18, d), the engine's fast type, where the
    // file's scan finds no amount past 18 digits in it (chooseCsvNumericWidths), and the run checks its table
    // right after the step for the values it left empty.
    bool runWidensCsvNumeric = false;

    // Whether the script is generated to be run: a store is given, and not for viewing.
    bool generatedToRun() const { return visualizationStore != nullptr && !forViewing; }
    // Explanatory comment lines are written only at "high".
    bool high() const { return commentLevel == QLatin1String("high"); }
};

// One generator per task type: the text of its step, ending with a line break.
using TaskSqlGenerator = QString (*)(const TaskSqlContext &);

} // namespace kto
