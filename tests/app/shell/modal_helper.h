#pragma once

#include "support/slow_build.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QList>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <utility>
#include <gtest/gtest.h>

namespace kto::test {

namespace detail {

// The watches of whenModal end with the test that armed them: their actions capture the test's locals,
// and a watch for a dialog that never came would otherwise tick on into the next test or leak at exit.
class ModalWatches : public ::testing::EmptyTestEventListener {
public:
    static QTimer *arm() {
        static ModalWatches *const watches = [] {
            auto *listener = new ModalWatches; // the listener list owns it
            ::testing::UnitTest::GetInstance()->listeners().Append(listener);
            return listener;
        }();
        auto *timer = new QTimer;
        watches->timers_.append(timer);
        return timer;
    }
    void OnTestEnd(const ::testing::TestInfo &) override {
        for (const QPointer<QTimer> &timer : std::exchange(timers_, {}))
            delete timer.data();
    }

private:
    QList<QPointer<QTimer>> timers_;
};

// Acts on the first modal dialog of type T that is shown and `matches`; gives up after the time (every
// time below is stretched by slowBuildMs).
template <typename T>
void watchModal(std::function<bool(T *)> matches, std::function<void(T *)> action, int timeoutMs) {
    QTimer *timer = ModalWatches::arm();
    QElapsedTimer clock;
    clock.start();
    const int giveUpMs = slowBuildMs(timeoutMs);
    QObject::connect(timer, &QTimer::timeout, [=] {
        auto *dialog = qobject_cast<T *>(QApplication::activeModalWidget());
        if (dialog && dialog->isVisible() && matches(dialog)) {
            timer->stop();
            timer->deleteLater();
            action(dialog);
        } else if (clock.elapsed() > giveUpMs) {
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start(10);
}

} // namespace detail

// How long a watch waits for its dialog: a dialog that comes after the watch has given up is answered by
// nobody and holds the test until its time limit, so the wait is long enough for an editor opened on a
// loaded machine.
inline constexpr int kModalWaitMs = 20000;

// Acts on the next modal dialog of type T once it is shown (modal dialogs block the test in exec()).
// The watch ends when the test does, whether or not the dialog came.
template <typename T>
void whenModal(std::function<void(T *)> action, int timeoutMs = kModalWaitMs) {
    detail::watchModal<T>([](T *) { return true; }, std::move(action), timeoutMs);
}

// Acts on the next modal dialog of type T with the given object name (a picker opened from inside an
// editor's dialog is told apart from that dialog by its name).
template <typename T>
void whenModalNamed(const QString &objectName, std::function<void(T *)> action, int timeoutMs = kModalWaitMs) {
    detail::watchModal<T>([objectName](T *dialog) { return dialog->objectName() == objectName; }, std::move(action),
                          timeoutMs);
}

// A test's guard against a modal dialog that nobody answers: once the time is up it fails the test and
// closes every modal widget still open (innermost first), so each exec() returns and the test ends.
class ModalWatchdog {
public:
    explicit ModalWatchdog(int timeoutMs = 30000) {
        timer_.setSingleShot(true);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            ADD_FAILURE() << "a modal dialog was still open after the watchdog's time";
            fired_ = true;
            closeModals();
        });
        timer_.start(slowBuildMs(timeoutMs));
    }
    ~ModalWatchdog() { timer_.stop(); }
    bool fired() const { return fired_; }

private:
    void closeModals() {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal)
            return;
        if (auto *dialog = qobject_cast<QDialog *>(modal))
            dialog->done(QDialog::Rejected); // done() skips a reject() that asks about unsaved changes
        else
            modal->hide();
        if (++closed_ < 20) // the next one once this exec() has returned
            QTimer::singleShot(50, &timer_, [this] { closeModals(); });
    }
    QTimer timer_;
    bool fired_ = false;
    int closed_ = 0;
};

// Runs the event loop until the condition holds or the time is up; returns the condition. The default
// time is long because a machine running the whole suite answers slowly; a holding condition returns at once.
inline bool waitFor(const std::function<bool()> &condition, int timeoutMs = 15000) {
    QElapsedTimer clock;
    clock.start();
    const int giveUpMs = slowBuildMs(timeoutMs);
    while (!condition() && clock.elapsed() < giveUpMs)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    return condition();
}

} // namespace kto::test
