#pragma once

#include "runner/flow_script.h"
#include "runner/task_tracker.h"

#include <QDir>

namespace kto {

// Where a flow run's notices go: success green, stop orange, failure red.
class FlowRunNotices {
public:
    virtual ~FlowRunNotices() = default;
    enum class Kind { success, stopped, error };
    virtual void showNotice(Kind kind, const QString &text) = 0;
};

struct FlowRunRequest {
    FlowScriptRequest flow; // its databasePath is chosen by the runner
    std::optional<QString> projectPath;
    std::optional<QString> workflowPath;
    std::optional<QString> flowId;
    bool continueIncompleteOnly = false;
    std::optional<QSet<QString>> onlyTaskIds; // Run from here: the task and what lies downstream
    bool tracked = true;                      // the canvas is the current view
    std::function<bool()> shouldAbort;
    std::function<void()> onStopRequested;
    std::function<void()> reloadProjectLists;
    // A group loop's rounds (loop label, round, rounds) and its end, from the run's thread (tracked runs).
    std::function<void(const QString &, int, int)> onGroupLoopProgress;
    std::function<void(const QString &)> onGroupLoopComplete;
};

struct FlowRunHooks {
    ScriptRunFeedback *feedback = nullptr;
    TaskStatusSink *statuses = nullptr;
    FlowRunNotices *notices = nullptr;
    FlowImportRunner *imports = nullptr;
    InterpreterServices services;
    std::chrono::milliseconds watchInterval{1000};
};

// The project file, else the flow file's folder with "<flow file>.duckdb", else
// "tamsor_workflow.duckdb" in the temporary folder.
QString flowRunDatabasePath(const std::optional<QString> &projectPath, const std::optional<QString> &workflowPath,
                            const QString &tempFolder = QDir::tempPath());

// Runs the flow: one generated script of its runnable tasks, the application-side imports first, then
// task by task with statuses (tracked) or as one plain run. Never throws: failures end in a notice.
// Returns the run result when the script ran.
std::optional<TrackedRunResult> runFlow(DuckDbManager &manager, const FlowRunRequest &request,
                                        const FlowRunHooks &hooks);

} // namespace kto
