#pragma once

#include <QObject>
#include <QPointer>

class QSocketNotifier;
class QWidget;

namespace kto {

// SIGTERM (a logout, `kill`, a service manager), SIGINT and SIGHUP end the application as File > Exit does: the
// window is asked to close, which stops what runs and closes the project, its write-ahead log folded into the file
// and its lock released. The handler only writes to a pipe; the closing is done on the UI thread. One watch per
// process.
class TerminationSignalWatch : public QObject {
public:
    explicit TerminationSignalWatch(QWidget *window);
    ~TerminationSignalWatch() override;

private:
    void signalled();

    QPointer<QWidget> window_;
    QSocketNotifier *notifier_ = nullptr;
    bool closing_ = false;
};

} // namespace kto
