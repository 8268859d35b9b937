#pragma once

#include "importers/flow_import_runner.h"
#include "interpreter/interpreter_services.h"
#include "model/settings/app_settings.h"
#include "model/task/generator_task.h"
#include "model/task/raruzaziz_task.h"
#include "model/flow/flow_group_config.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <optional>

namespace kto {

// Tasks that may run: neither disabled nor downstream of a disabled task, in the order of `tasks`.
QList<RaruzazizTask> runnableTasks(const QList<RaruzazizTask> &tasks, const QList<TaskConnection> &connections);

struct FlowScriptRequest {
    QList<RaruzazizTask> tasks; // the whole flow; disabled and blocked tasks are left out here
    QList<TaskConnection> connections;
    QList<FlowGroupConfig> flowGroups;
    AppSettings settings;
    std::optional<QString> workflowName;
    std::optional<QString> flowFileName;
    QString databasePath;
    // The run's project database; null when the script is only shown, so no chart is saved.
    DuckDbManager *visualizationStore = nullptr;
    // The run checks each CSV import's table right after its step (CsvImportStepCheck).
    bool runWidensCsvNumeric = false;
};

// One generated script and what a runner needs to follow it.
struct FlowScript {
    QString text;
    QList<RaruzazizTask> executionOrder; // runnable tasks in run order
    QHash<int, QString> stepTaskIds;     // step number of a marker to the task it stands for
    QStringList tasksLeftOut;            // on a cycle or behind one; never written
    int skippedTasks = 0;                // disabled or blocked

    // The step id each marker's statements run under, as a run task by task gives them: the task's name.
    QHash<int, QString> stepIds() const;
};

// Throws std::runtime_error with the runner's texts when nothing can run.
FlowScript generateFlowScript(const FlowScriptRequest &request);
// The runnable tasks in run order, as the script will have them; throws as generateFlowScript does.
// A run takes its application-side imports from it before it generates the script, since some
// generators read the tables those imports make.
QList<RaruzazizTask> flowRunOrder(const FlowScriptRequest &request);

// The import kind of an Import Data task that the application carries out itself and its
// configuration; none for every other task.
std::optional<std::pair<QString, QString>> applicationSideImportOf(const RaruzazizTask &task);

// Runs the application-side imports of `order` in order; without a runner the process-wide importer
// registry carries them out, and a kind it lacks fails the run.
// Progress lines go to `say` (standard output when none).
// `source` labels the imports as the run does: "Visual Flow" for a flow's own run, "DO FLOW" for a called one.
// Returns one line for each import that left values empty because their text did not read as their column's
// type ("Import Data task \"Orders\": 2 values did not read ..."), for the run to name with its warnings.
QStringList runApplicationSideImports(DuckDbManager &manager, const QList<RaruzazizTask> &order,
                                      FlowImportRunner *importer, const std::optional<QString> &flowId,
                                      const QString &source, const std::function<void(const QString &)> &say = {});

// DO FLOW's flows: the project's saved flows, found by their exact name and generated like a flow run.
class ProjectFlowScriptSource : public FlowScriptSource {
public:
    explicit ProjectFlowScriptSource(FlowImportRunner *importer = nullptr) : importer_(importer) {}
    CalledFlow findFlow(DuckDbManager &manager, const QString &flowName, const QString &databasePath) override;
    QString generateScript(DuckDbManager &manager, const CalledFlow &flow, const QString &namespaceOrStepId,
                           const QString &databasePath) override;

private:
    FlowImportRunner *importer_;
};

} // namespace kto
