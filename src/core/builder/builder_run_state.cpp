#include "builder/builder_run_state.h"

namespace kto {

bool BuilderRunState::beginFlowRun() {
    if (isRunning()) // one run at a time: a script run holds the engine as a flow run does
        return false;
    flowRunning_ = true;
    stopRequested_ = false;
    return true;
}

bool BuilderRunState::beginSelectiveRun() {
    if (!beginFlowRun())
        return false;
    selectiveRun_ = true;
    return true;
}

void BuilderRunState::endFlowRun() {
    flowRunning_ = false;
    stopRequested_ = false;
    selectiveRun_ = false;
    loopProgress_.clear();
}

bool BuilderRunState::beginScriptRun() {
    if (isRunning())
        return false;
    scriptRunning_ = true;
    stopRequested_ = false;
    return true;
}

void BuilderRunState::endScriptRun() {
    scriptRunning_ = false;
    stopRequested_ = false;
}

bool BuilderRunState::requestStop() {
    if (!isRunning())
        return false;
    stopRequested_ = true;
    loopProgress_.clear();
    return true;
}

void BuilderRunState::setLoopProgress(const QString &groupId, int iteration, int iterationCount) {
    loopProgress_.insert(groupId, {iteration, iterationCount});
}

void BuilderRunState::queueStatusReset(const QString &taskId) {
    if (!queuedResets_.contains(taskId))
        queuedResets_.append(taskId);
}

QStringList BuilderRunState::takeQueuedStatusResets() {
    QStringList taken;
    taken.swap(queuedResets_);
    return taken;
}

} // namespace kto
