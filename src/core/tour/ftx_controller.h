#pragma once

// The guided tour's state: which step runs, whether its action was done, and its progress in the
// settings. The screens report the user's actions through the on... hooks; a hook completes its step only
// while that step is current, and only for an action that succeeded.

#include "model/settings/app_settings.h"
#include "tour/ftx_steps.h"

#include <QObject>
#include <functional>
#include <optional>

namespace kto {

// The tour's four settings fields.
struct FtxProgress {
    bool completed = false;
    bool skippedPermanently = false;
    bool inProgress = false;
    QString currentStep;

    static FtxProgress of(const AppSettings &settings);
    void applyTo(AppSettings &settings) const;
    bool operator==(const FtxProgress &) const = default;
};

class FtxController : public QObject {
    Q_OBJECT

public:
    // Writes the progress to disk; returns when done (its outcome is not examined).
    using SaveCallback = std::function<void(const FtxProgress &)>;

    FtxController() = default;
    // The one controller of the process, created on first use.
    static FtxController &instance();

    void bind(const AppSettings &settings, SaveCallback save);
    // Back to the state at construction, unbound (a new run of the process, as far as the tour knows).
    void reset();
    const std::optional<FtxProgress> &progress() const { return progress_; }

    bool isActive() const { return active_; }
    FtxStepId currentStep() const { return step_; }
    bool stepCompleted() const { return stepCompleted_; }
    const FtxStepContent &stepContent() const { return FtxSteps::content(step_); }
    // 1 to 22 on the interactive steps, 0 on welcome and complete.
    int stepNumber() const;
    bool canGoBack() const;

    void startWalkthrough();
    // Resumes a stored, interrupted tour; true when it did.
    bool resumeIfNeeded();
    void acknowledgeSuccessAndContinue();
    void goToPreviousStep();
    void skipCurrentStep();
    void skipPermanently();
    void completeWalkthrough();

    // The two gates: false while a step other than their own waits for its action.
    bool allowsAddTableOnly() const { return allowsOnly(FtxStepId::importData); }
    bool allowsNewFlow() const { return allowsOnly(FtxStepId::createFlow); }

    void onTableImported(const QString &tableName);
    void onTableViewed() { completeIfAt(FtxStepId::viewTable); }
    void onQuickFilterApplied() { completeIfAt(FtxStepId::tableQuickFilter); }
    void onQuickSortApplied() { completeIfAt(FtxStepId::tableQuickSort); }
    void onFlowCreated() { completeIfAt(FtxStepId::createFlow); }
    void onOpenTablePlacedOnFlow() { completeIfAt(FtxStepId::addTableToFlow); }
    void onExtractTaskAdded() { completeIfAt(FtxStepId::addExtractTask); }
    void onExtractTaskConnected(const QString &sourceType, const QString &targetType);
    void onExtractFilterConfigured(const QString &filter);
    void onSortTaskAdded() { completeIfAt(FtxStepId::addSort); }
    void onAutoLayoutUsed() { completeIfAt(FtxStepId::flowAutoLayout); }
    void onUndoOrRedoUsed() { completeIfAt(FtxStepId::flowUndoRedo); }
    void onFlowSaved() { completeIfAt(FtxStepId::flowSave); }
    void onViewSqlCodeOpened() { completeIfAt(FtxStepId::flowViewSql); }
    // A failed run does not complete the run steps: their texts say the flow ran.
    void onIndividualTaskRun(bool succeeded);
    void onTaskDataViewed() { completeIfAt(FtxStepId::viewTaskData); }
    void onCommandLogOpened() { completeIfAt(FtxStepId::viewLog); }
    void onScriptSavedFromLog() { completeIfAt(FtxStepId::createScriptFromLog); }
    void onFlowReopened() { completeIfAt(FtxStepId::reopenFlow); }
    void onExportExcelTaskAdded() { completeIfAt(FtxStepId::exportAddExcel); }
    void onExportExcelConfigured() { completeIfAt(FtxStepId::exportConfigureExcel); }
    void onExportRunCompleted(bool succeeded);
    // A task of this type was added to the canvas: the task-adding steps' hooks by type name.
    void notifyTaskAdded(const QString &taskType);

signals:
    void changed();

private:
    bool allowsOnly(FtxStepId step) const { return !active_ || stepCompleted_ || step_ == step; }
    void completeIfAt(FtxStepId step);
    void saveProgress();

    std::optional<FtxProgress> progress_;
    SaveCallback save_;
    bool active_ = false;
    FtxStepId step_ = FtxStepId::welcome;
    bool stepCompleted_ = false;
};

} // namespace kto
