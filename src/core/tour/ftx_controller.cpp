/*
 * Moves the tour from step to step and keeps its stored progress in line. A hook marks the current
 * step done through completeIfAt(), and acknowledgeSuccessAndContinue() then moves on. Changes of
 * step go through saveProgress() to the bound callback before changed() is emitted. Without bind()
 * the tour still runs, but nothing is stored and nothing can be resumed.
 */
#include "tour/ftx_controller.h"

namespace kto {

// The values fill the fields by position; three of them are bool, so a swapped order would still
// compile.
FtxProgress FtxProgress::of(const AppSettings &settings) {
    return {settings.ftxCompleted, settings.ftxSkippedPermanently, settings.ftxInProgress, settings.ftxCurrentStep};
}

void FtxProgress::applyTo(AppSettings &settings) const {
    settings.ftxCompleted = completed;
    settings.ftxSkippedPermanently = skippedPermanently;
    settings.ftxInProgress = inProgress;
    settings.ftxCurrentStep = currentStep;
}

FtxController &FtxController::instance() {
    static FtxController controller;
    return controller;
}

// Only takes over the stored values; the tour starts or resumes by a separate call.
void FtxController::bind(const AppSettings &settings, SaveCallback save) {
    progress_ = FtxProgress::of(settings);
    save_ = std::move(save);
}

// Nothing is saved here, so progress already stored outlives the reset.
void FtxController::reset() {
    progress_.reset();
    save_ = nullptr;
    active_ = false;
    step_ = FtxStepId::welcome;
    stepCompleted_ = false;
    emit changed();
}

int FtxController::stepNumber() const {
    const int index = FtxSteps::interactiveSteps().indexOf(step_);
    return index < 0 ? 0 : index + 1;
}

bool FtxController::canGoBack() const {
    if (!active_)
        return false;
    // A completed step can go back even when it is the first, since going back then only withdraws
    // the completion.
    return stepCompleted_ || FtxSteps::interactiveSteps().indexOf(step_) >= 1;
}

void FtxController::startWalkthrough() {
    active_ = true;
    stepCompleted_ = false;
    step_ = FtxStepId::importData;
    // Both flags are cleared before saving, as either would make resumeIfNeeded() refuse the tour
    // later.
    if (progress_) {
        progress_->skippedPermanently = false;
        progress_->completed = false;
    }
    saveProgress();
    emit changed();
}

bool FtxController::resumeIfNeeded() {
    if (!progress_ || progress_->completed || progress_->skippedPermanently || !progress_->inProgress ||
        progress_->currentStep.isEmpty())
        return false;
    // Names of earlier versions of the tour.
    std::optional<FtxStepId> step;
    if (progress_->currentStep == QLatin1String("exportResults"))
        step = FtxStepId::exportRunFlow;
    else if (progress_->currentStep == QLatin1String("addFilter"))
        step = FtxStepId::addExtractTask;
    else
        step = FtxSteps::fromName(progress_->currentStep);
    if (!step || *step == FtxStepId::welcome || *step == FtxStepId::complete)
        return false;
    // Not saved here: an old name such as "addFilter" stays stored until the next save. Completion
    // is not stored either, so a step done but not acknowledged must be done again.
    active_ = true;
    step_ = *step;
    stepCompleted_ = false;
    emit changed();
    return true;
}

void FtxController::acknowledgeSuccessAndContinue() {
    if (!stepCompleted_)
        return;
    stepCompleted_ = false;
    // With no step left this lands on complete with the tour still active; the completed flag is
    // set by completeWalkthrough().
    step_ = FtxSteps::next(step_).value_or(FtxStepId::complete);
    saveProgress();
    emit changed();
}

void FtxController::goToPreviousStep() {
    if (!active_ || !canGoBack())
        return;
    // The first call on a completed step only reopens it; a second one moves back.
    if (stepCompleted_) {
        stepCompleted_ = false;
        emit changed();
        return;
    }
    const QList<FtxStepId> steps = FtxSteps::interactiveSteps();
    // canGoBack() has ensured an index of at least 1 here, so the subtraction stays within the
    // list.
    step_ = steps.at(steps.indexOf(step_) - 1);
    saveProgress();
    emit changed();
}

void FtxController::skipCurrentStep() {
    if (!active_)
        return;
    stepCompleted_ = false;
    const std::optional<FtxStepId> next = FtxSteps::next(step_);
    if (!next || *next == FtxStepId::complete) {
        // Saves and emits changed() itself, hence the return.
        completeWalkthrough();
        return;
    }
    step_ = *next;
    saveProgress();
    emit changed();
}

void FtxController::skipPermanently() {
    // Must come before saveProgress(), which derives inProgress and the step name from active_.
    active_ = false;
    stepCompleted_ = false;
    if (progress_) {
        progress_->skippedPermanently = true;
        progress_->inProgress = false;
    }
    saveProgress();
    emit changed();
}

void FtxController::completeWalkthrough() {
    active_ = false;
    stepCompleted_ = false;
    if (progress_) {
        progress_->completed = true;
        progress_->inProgress = false;
    }
    saveProgress();
    emit changed();
}

void FtxController::saveProgress() {
    if (!progress_)
        return;
    progress_->inProgress = active_;
    // An inactive tour stores an empty step name, which resumeIfNeeded() treats as nothing to
    // resume.
    progress_->currentStep = active_ ? FtxSteps::name(step_) : QString();
    if (save_)
        save_(*progress_);
}

void FtxController::completeIfAt(FtxStepId step) {
    // A repeated action on a completed step is ignored, so changed() is emitted once per
    // completion.
    if (!active_ || step_ != step || stepCompleted_)
        return;
    stepCompleted_ = true;
    emit changed();
}

void FtxController::onTableImported(const QString &) { completeIfAt(FtxStepId::importData); }

void FtxController::onExtractTaskConnected(const QString &sourceType, const QString &targetType) {
    // Direction counts: a connection from "Extract Data" to "Open Table" does not complete the
    // step.
    if (sourceType == QLatin1String("Open Table") && targetType == QLatin1String("Extract Data"))
        completeIfAt(FtxStepId::connectExtractTask);
}

void FtxController::onExtractFilterConfigured(const QString &filter) {
    if (FtxSteps::looksLikeSalaryOver80kFilter(filter))
        completeIfAt(FtxStepId::configureExtractTask);
}

void FtxController::onIndividualTaskRun(bool succeeded) {
    if (succeeded)
        completeIfAt(FtxStepId::runIndividualTask);
}

void FtxController::onExportRunCompleted(bool succeeded) {
    if (succeeded)
        completeIfAt(FtxStepId::exportRunFlow);
}

// The names are compared exactly, case included, and other types are ignored. Either export type
// completes the same step.
void FtxController::notifyTaskAdded(const QString &taskType) {
    if (taskType == QLatin1String("Open Table"))
        onOpenTablePlacedOnFlow();
    else if (taskType == QLatin1String("Extract Data"))
        onExtractTaskAdded();
    else if (taskType == QLatin1String("Sort Data"))
        onSortTaskAdded();
    else if (taskType == QLatin1String("Export Data") || taskType == QLatin1String("Export to Excel"))
        onExportExcelTaskAdded();
}

} // namespace kto
