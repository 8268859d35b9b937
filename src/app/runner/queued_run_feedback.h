#pragma once

#include "runner/script_run.h"

#include <QPointer>
#include <QWidget>
#include <mutex>
#include <optional>

namespace kto {

// The feedback of a run on a worker thread, shown over `owner`: the progress dialog opens and closes
// on the UI thread as the run asks; the stop and the failure are kept for the caller to show when the
// run has ended, so nothing else opens over them.
class QueuedRunFeedback : public ScriptRunFeedback {
public:
    explicit QueuedRunFeedback(QWidget *owner) : owner_(owner) {}

    bool mounted() const override;
    void showProgress(const std::function<void()> &stop) override;
    void closeProgress() override;
    void showStopped() override;
    void showFailure(const ScriptFailureReport &report) override;

    bool stopped() const;
    std::optional<ScriptFailureReport> failure() const;

private:
    QPointer<QWidget> owner_;
    mutable std::mutex mutex_;
    bool stopped_ = false;
    std::optional<ScriptFailureReport> failure_;
};

} // namespace kto
