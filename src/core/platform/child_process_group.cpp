#include "platform/child_process_group.h"

#include "platform/child_process_signals.h"

#include <QElapsedTimer>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kto {

namespace {

constexpr int kPollMs = 50;

void pause(int ms) {
    timespec wait{ms / 1000, (ms % 1000) * 1000000L};
    while (::nanosleep(&wait, &wait) != 0 && errno == EINTR) {}
}

bool groupLeft(pid_t group) { return ::kill(-group, 0) != 0 && errno == ESRCH; }

// In the watcher, after fork: only async-signal-safe calls.
void endGroupFromWatcher(pid_t group) {
    ::kill(-group, SIGTERM);
    for (int waited = 0; waited < ChildProcessGroup::kGraceSeconds * 1000 && !groupLeft(group); waited += kPollMs)
        pause(kPollMs);
    ::kill(-group, SIGKILL);
}

[[noreturn]] void watch(pid_t group, int releaseEnd) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    // The stop signals meant for the run are not the watcher's: it ends when the run has ended.
    for (const int signal : {SIGTERM, SIGINT, SIGHUP, SIGPIPE})
        ::sigaction(signal, &ignore, nullptr);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::setsid(); // a signal to the run's group or a terminal's hang-up does not take the watcher with it
    // It holds nothing of the run's open: not its output, which a reader waits to see closed, not a file's lock.
    ::dup2(releaseEnd, 0);
    if (const int null = ::open("/dev/null", O_RDWR); null >= 0) {
        ::dup2(null, 1);
        ::dup2(null, 2);
    }
    ::close_range(3, ~0U, 0);
    char byte = 0;
    ssize_t got = 0;
    do
        got = ::read(0, &byte, 1);
    while (got < 0 && errno == EINTR);
    if (got != 1)
        endGroupFromWatcher(group);
    ::_exit(0);
}

} // namespace

void ChildProcessGroup::prepare(QProcess &process) {
    const pid_t parent = ::getpid();
    process.setChildProcessModifier([parent] {
        restoreSignalMaskInChild();
        ::setpgid(0, 0);
        // Ended with this process, before the watcher is there; gone already, this process is not waited for.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent)
            ::_exit(127);
    });
}

ChildProcessGroup::ChildProcessGroup(qint64 leader) : group_(pid_t(leader)) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return; // unwatched: a stop still ends the group, a death of this process leaves it to the parent-death signal
    watcher_ = ::fork();
    if (watcher_ == 0)
        watch(group_, ends[0]);
    ::close(ends[0]);
    if (watcher_ < 0) {
        ::close(ends[1]);
        return;
    }
    release_ = ends[1];
}

ChildProcessGroup::~ChildProcessGroup() {
    if (release_ < 0)
        return;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(release_, &byte, 1);
    ::close(release_);
    while (::waitpid(watcher_, nullptr, 0) < 0 && errno == EINTR) {}
}

bool ChildProcessGroup::stop(const std::function<bool(int ms)> &waitForLeader) {
    ::kill(-group_, SIGTERM);
    QElapsedTimer clock;
    clock.start();
    const qint64 grace = kGraceSeconds * 1000;
    const bool leaderEnded = waitForLeader(int(grace));
    // What the leader started has the rest of the grace to end on its own.
    while (!groupLeft(group_) && clock.elapsed() < grace)
        pause(kPollMs);
    const bool killed = !leaderEnded || !groupLeft(group_);
    ::kill(-group_, SIGKILL);
    if (!leaderEnded)
        waitForLeader(-1);
    return killed;
}

} // namespace kto
