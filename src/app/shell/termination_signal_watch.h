#pragma once

#include <QObject>
#include <QPointer>

class QSocketNotifier;

namespace kto {

class MainWindow;

// SIGTERM (a logout, `kill`, a service manager), SIGINT and SIGHUP end the application as File > Exit does: a flow
// or script that runs is stopped as its Stop does, since nobody is there to answer whether to stop it; once it has
// ended the window is asked to close, which closes the project, its write-ahead log folded into the file and its lock
// released. The handler only writes to a pipe; the closing is done on the UI thread. One watch per process.
class TerminationSignalWatch : public QObject {
public:
    explicit TerminationSignalWatch(MainWindow *window);
    ~TerminationSignalWatch() override;

private:
    void signalled();

    QPointer<MainWindow> window_;
    QSocketNotifier *notifier_ = nullptr;
    bool closing_ = false;
};

} // namespace kto
