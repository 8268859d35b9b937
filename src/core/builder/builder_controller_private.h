#pragma once

// The controller's own parts that more than one of its files needs: the object operations' UI and the
// run context.

#include "builder/builder_controller.h"
#include "project/objects/flow_operations.h"
#include "runner/flow_runner.h"

#include <QPointer>
#include <QThread>
#include <atomic>
#include <functional>
#include <mutex>

namespace kto {

namespace builder_controller_detail {

// Whoever hands a step over and whoever runs it take this lock, so that the hand-over through Qt's event queue,
// whose own lock the thread sanitizer does not see, is seen as one.
inline std::mutex &handOverLock() {
    static std::mutex lock;
    return lock;
}

// Runs `step` on the controller's thread; dropped when the controller has gone.
inline void post(QObject *controller, std::function<void()> step) {
    const std::lock_guard handing(handOverLock());
    QMetaObject::invokeMethod(
        controller,
        [step = std::move(step)] {
            { const std::lock_guard taking(handOverLock()); }
            step();
        },
        Qt::QueuedConnection);
}

inline NoticeTone toneOf(NoticeKind kind) {
    switch (kind) {
    case NoticeKind::success: return NoticeTone::success;
    case NoticeKind::warning: return NoticeTone::warning;
    case NoticeKind::error: break;
    }
    return NoticeTone::error;
}

} // namespace builder_controller_detail

using builder_controller_detail::post;
using builder_controller_detail::toneOf;

// The project object operations' dialogs and notices, answered by the page's dialogs.
class BuilderController::ObjectUi : public ProjectObjectUi {
public:
    explicit ObjectUi(BuilderController &owner) : owner_(owner) {}
    std::optional<QString> askName(const NamePrompt &prompt) override { return owner_.dialogs_.askName(prompt); }
    bool confirmDelete(const QString &title, const QString &question) override {
        return owner_.dialogs_.confirmDelete(title, question);
    }
    void showNotice(NoticeKind kind, const QString &text) override { owner_.showNotice(text, toneOf(kind)); }
    void editProperties(const ObjectProperties &properties,
                        const std::function<std::optional<QString>(const QString &)> &save) override {
        owner_.dialogs_.editProperties(properties, save);
    }

private:
    BuilderController &owner_;
};

// One flow run on its worker thread. The sinks forward to the controller's thread; the run reads the
// stop flag directly.
struct BuilderController::RunContext : TaskStatusSink, FlowRunNotices, ScriptRunFeedback {
    QPointer<BuilderController> owner;
    std::atomic<bool> stop{false};
    std::atomic<bool> reloadLists{false};
    // Cleared by "Stop Task Monitoring": the run goes on, its status changes are no longer shown.
    std::atomic<bool> watching{true};
    bool script = false;                // a SQL script run rather than a flow run
    std::atomic<bool> succeeded{false}; // the run ended without a failure and was not stopped
    QThread *thread = nullptr;

    void setTaskStatus(const QString &taskId, TaskStatus status) override {
        if (!watching)
            return;
        if (BuilderController *controller = owner.data())
            post(controller, [controller, taskId, status] {
                // A change queued just before the watch stopped is dropped too.
                if (!controller->runContext_ || controller->runContext_->watching)
                    controller->applyRunStatus(taskId, status);
            });
    }
    void showNotice(Kind kind, const QString &text) override {
        if (kind == Kind::success)
            succeeded = true;
        const NoticeTone tone = kind == Kind::success   ? NoticeTone::success
                                : kind == Kind::stopped ? NoticeTone::warning
                                                        : NoticeTone::error;
        const int seconds = kind == Kind::error ? 5 : 3;
        if (BuilderController *controller = owner.data())
            post(controller, [controller, text, tone, seconds] { controller->showNotice(text, tone, seconds); });
    }
    void say(NoticeTone tone, const QString &text, int seconds) {
        if (BuilderController *controller = owner.data())
            post(controller, [controller, text, tone, seconds] { controller->showNotice(text, tone, seconds); });
    }
    bool mounted() const override { return !owner.isNull(); }
    // Script runs and untracked flow runs: the page's progress dialog, whose Stop is the run's stop.
    void showProgress(const std::function<void()> &stopRun) override {
        if (BuilderController *controller = owner.data())
            post(controller, [controller, stopRun] { controller->dialogs_.showRunProgress(stopRun); });
    }
    void closeProgress() override {
        if (BuilderController *controller = owner.data())
            post(controller, [controller] { controller->dialogs_.closeRunProgress(); });
    }
    void showStopped() override {} // the run's own notice says it stopped
    void showFailure(const ScriptFailureReport &report) override {
        if (BuilderController *controller = owner.data())
            post(controller, [controller, report] { controller->dialogs_.showRunFailure(report); });
    }
};

} // namespace kto
