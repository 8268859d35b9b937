#pragma once

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <gtest/gtest.h>

namespace kto::test {

// Acts on the next modal dialog of type T once it is shown (modal dialogs block the test in exec()).
template <typename T>
void whenModal(std::function<void(T *)> action, int timeoutMs = 5000) {
    auto *timer = new QTimer;
    auto *clock = new QElapsedTimer;
    clock->start();
    QObject::connect(timer, &QTimer::timeout, [=] {
        if (auto *dialog = qobject_cast<T *>(QApplication::activeModalWidget()); dialog && dialog->isVisible()) {
            timer->stop();
            timer->deleteLater();
            delete clock;
            action(dialog);
        } else if (clock->elapsed() > timeoutMs) {
            timer->stop();
            timer->deleteLater();
            delete clock;
        }
    });
    timer->start(10);
}

// Acts on the next modal dialog of type T with the given object name (a picker opened from inside an
// editor's dialog is told apart from that dialog by its name).
template <typename T>
void whenModalNamed(const QString &objectName, std::function<void(T *)> action, int timeoutMs = 5000) {
    auto *timer = new QTimer;
    auto *clock = new QElapsedTimer;
    clock->start();
    QObject::connect(timer, &QTimer::timeout, [=] {
        auto *dialog = qobject_cast<T *>(QApplication::activeModalWidget());
        if (dialog && dialog->isVisible() && dialog->objectName() == objectName) {
            timer->stop();
            timer->deleteLater();
            delete clock;
            action(dialog);
        } else if (clock->elapsed() > timeoutMs) {
            timer->stop();
            timer->deleteLater();
            delete clock;
        }
    });
    timer->start(10);
}

// A test's guard against a modal dialog that nobody answers: once the time is up it fails the test and
// closes every modal widget still open (innermost first), so each exec() returns and the test ends.
class ModalWatchdog {
public:
    explicit ModalWatchdog(int timeoutMs = 10000) {
        timer_.setSingleShot(true);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            ADD_FAILURE() << "a modal dialog was still open after the watchdog's time";
            fired_ = true;
            closeModals();
        });
        timer_.start(timeoutMs);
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

// Runs the event loop until the condition holds or the time is up; returns the condition.
inline bool waitFor(const std::function<bool()> &condition, int timeoutMs = 5000) {
    QElapsedTimer clock;
    clock.start();
    while (!condition() && clock.elapsed() < timeoutMs)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    return condition();
}

} // namespace kto::test
