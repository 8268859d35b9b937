#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

namespace kto {

// One running loop: the iteration under way and how many there are.
struct FlowGroupLoopProgress {
    int iteration = 0;
    int iterationCount = 0;
    bool operator==(const FlowGroupLoopProgress &other) const = default;
};

// The builder page's run flags as one small state machine. Every change is an explicit operation, so
// the rules (no second run while one goes on, selective runs keep statuses, Stop only asks) live here and
// nowhere else. Plain data: the controller emits the change signals.
class BuilderRunState {
public:
    bool isFlowRunning() const { return flowRunning_; }
    bool isScriptRunning() const { return scriptRunning_; }
    bool isStopRequested() const { return stopRequested_; }
    // Continue or Run from here: status resets wait until it ends.
    bool isSelectiveRun() const { return selectiveRun_; }
    bool isRunning() const { return flowRunning_ || scriptRunning_; }
    bool isStopping() const { return stopRequested_ && isRunning(); }
    // The execution toolbar's rules.
    bool canRun() const { return !isRunning() && !isStopping(); }
    bool canStop() const { return isRunning() && !isStopping() && !awaitingApproval_; }
    // A flow run begun but not started while its first-run question or refusal is answered: the toolbar
    // shows it as not running, so Stop stays grey under that box.
    bool isAwaitingApproval() const { return awaitingApproval_ && flowRunning_; }
    void setAwaitingApproval(bool awaiting) { awaitingApproval_ = awaiting; }

    // False, changing nothing, while a run is in progress.
    bool beginFlowRun();
    bool beginSelectiveRun();
    // Ends either kind of flow run; loop progress is cleared at the end of every run.
    void endFlowRun();
    // False while any run is in progress.
    bool beginScriptRun();
    void endScriptRun();
    // Only while running; the run ends at its next check. Loop progress is emptied.
    bool requestStop();
    // Clear Task Status ends a selective run's hold on status resets.
    void clearSelectiveRun() { selectiveRun_ = false; }

    // Progress of the looping groups of the running flow, by group id.
    const QHash<QString, FlowGroupLoopProgress> &loopProgress() const { return loopProgress_; }
    void setLoopProgress(const QString &groupId, int iteration, int iterationCount);
    void completeLoop(const QString &groupId) { loopProgress_.remove(groupId); }
    void clearLoopProgress() { loopProgress_.clear(); }

    // A task edited while a selective run goes on: its reset waits for the run's end, so the next
    // Continue runs it again.
    void queueStatusReset(const QString &taskId);
    QStringList takeQueuedStatusResets();
    const QStringList &queuedStatusResets() const { return queuedResets_; }

private:
    bool flowRunning_ = false;
    bool scriptRunning_ = false;
    bool stopRequested_ = false;
    bool selectiveRun_ = false;
    bool awaitingApproval_ = false;
    QHash<QString, FlowGroupLoopProgress> loopProgress_;
    QStringList queuedResets_;
};

} // namespace kto
