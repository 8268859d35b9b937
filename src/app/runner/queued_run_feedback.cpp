/*
 * Passes a run's feedback from its worker thread to the UI: progress requests are posted to the
 * application's event loop, while the stop and the failure wait under a mutex until the caller
 * reads them.
 */
#include "runner/queued_run_feedback.h"

#include "runner/run_progress_dialog.h"

#include <QApplication>

namespace kto {

bool QueuedRunFeedback::mounted() const { return !owner_.isNull(); }

void QueuedRunFeedback::showProgress(const std::function<void()> &stop) {
    QPointer<QWidget> owner = owner_;
    QMetaObject::invokeMethod(
        qApp,
        [owner, stop] {
            // The owner can be destroyed before the queued call runs; without this check the
            // dialog would open with no parent.
            if (owner)
                RunProgressDialog::present(owner, stop);
        },
        Qt::QueuedConnection);
}

void QueuedRunFeedback::closeProgress() {
    QPointer<QWidget> owner = owner_;
    QMetaObject::invokeMethod(
        qApp, [owner] { RunProgressDialog::dismiss(owner); }, Qt::QueuedConnection);
}

void QueuedRunFeedback::showStopped() {
    std::lock_guard lock(mutex_);
    stopped_ = true;
}

void QueuedRunFeedback::showFailure(const ScriptFailureReport &report) {
    std::lock_guard lock(mutex_);
    failure_ = report;
}

bool QueuedRunFeedback::stopped() const {
    std::lock_guard lock(mutex_);
    return stopped_;
}

std::optional<ScriptFailureReport> QueuedRunFeedback::failure() const {
    std::lock_guard lock(mutex_);
    return failure_;
}

} // namespace kto
