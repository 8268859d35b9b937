#pragma once

#include <QProcess>
#include <functional>
#include <sys/types.h>

namespace kto {

// A program a run starts and waits for leads a process group of its own, and whatever it starts stays in that
// group: a stop ends all of it, SIGTERM first and SIGKILL to what is left a few seconds later. Should this process
// die first (kill -9, a second stop signal that ends it at once), a small watcher process in a session of its own
// ends the group the same way; the program's parent-death signal covers the moment before the watcher is there.
// The program starts with the signal mask the user's shell gave this process.
class ChildProcessGroup {
public:
    // How long a group sent SIGTERM has before SIGKILL.
    static constexpr int kGraceSeconds = 3;

    // Before `process.start()`.
    static void prepare(QProcess &process);

    // Once the process has started: watches the group its program leads.
    explicit ChildProcessGroup(qint64 leader);
    // The watcher leaves the group alone from here on.
    ~ChildProcessGroup();
    ChildProcessGroup(const ChildProcessGroup &) = delete;
    ChildProcessGroup &operator=(const ChildProcessGroup &) = delete;

    // SIGTERM to the group; once all of it has ended (`waitForLeader(ms)` waits at most that long for the leader, -1
    // for as long as it takes) or the grace has passed, SIGKILL to whatever is left. True when anything was left.
    bool stop(const std::function<bool(int ms)> &waitForLeader);

private:
    pid_t group_;
    pid_t watcher_ = -1;
    int release_ = -1; // the watcher's pipe: a byte lets the group be, its end without one ends the group
};

} // namespace kto
