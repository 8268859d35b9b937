#include "shell/termination_signal_watch.h"

#include "shell/main_window.h"

#include <QApplication>
#include <QSocketNotifier>
#include <QWidget>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace kto {

namespace {

int signalPipe[2] = {-1, -1};
constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

void onSignal(int signal) {
    const int saved = errno;
    const char byte = char(signal);
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
    errno = saved;
}

} // namespace

TerminationSignalWatch::TerminationSignalWatch(MainWindow *window) : window_(window) {
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return; // the signals keep their default: the process ends
    notifier_ = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &TerminationSignalWatch::signalled);
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : kSignals)
        ::sigaction(signal, &action, nullptr);
}

TerminationSignalWatch::~TerminationSignalWatch() {
    if (!notifier_)
        return;
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    for (const int signal : kSignals)
        ::sigaction(signal, &fallback, nullptr);
    ::close(signalPipe[0]);
    ::close(signalPipe[1]);
    signalPipe[0] = signalPipe[1] = -1;
}

void TerminationSignalWatch::signalled() {
    char bytes[16];
    while (::read(signalPipe[0], bytes, sizeof bytes) > 0) {}
    // The close in progress asks its own questions (unsaved work); another signal meanwhile does not ask them again.
    if (closing_ || !window_)
        return;
    closing_ = true;
    window_->stopRunningWork();
    if (!window_)
        return;
    // A dialog open over the window is answered as its Cancel, as the user would before choosing File > Exit.
    for (QWidget *last = nullptr; QWidget *modal = QApplication::activeModalWidget(); last = modal)
        if (modal == last || !modal->close())
            break;
    const bool closed = window_->close();
    closing_ = false;
    if (closed)
        QCoreApplication::quit();
}

} // namespace kto
