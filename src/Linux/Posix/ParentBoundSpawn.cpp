#include "Linux/Posix/ParentBoundSpawn.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace tandrel::platform {

namespace {

// The forked child makes system calls only until it execs: no allocation, no lock that
// another thread of the program may have held.

// While it lives, no signal reaches the calling thread, so that none of the program's
// handlers runs in the forked child before the child reset them.
class AllSignalsBlocked {
public:
    AllSignalsBlocked() {
        sigset_t all;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, &previous_);
    }
    ~AllSignalsBlocked() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
    AllSignalsBlocked(const AllSignalsBlocked&) = delete;
    AllSignalsBlocked& operator=(const AllSignalsBlocked&) = delete;

private:
    sigset_t previous_{};
};

// In the forked child: every signal at its default action and none blocked, as the
// program's handlers and mask belong to the program.
void restoreDefaultSignals() {
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    for (int signal = 1; signal < NSIG; ++signal) {
        if (signal != SIGKILL && signal != SIGSTOP) ::sigaction(signal, &standard, nullptr);
    }
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
}

// The highest descriptor number a loop over descriptors has to reach, where the
// kernel cannot treat a whole range at once (before Linux 5.11).
int descriptorLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > 65536) {
        return 65536;
    }
    return static_cast<int>(limit.rlim_cur);
}

// Descriptors from `first` on end at exec, whoever opened them without close-on-exec
// (libraries do): a child inherits only what it was given.
void closeOnExecFrom(int first) {
    if (::close_range(static_cast<unsigned>(first), ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
    for (int fd = first, limit = descriptorLimit(); fd < limit; ++fd) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
}

// In the forked child: tells the parent why it could not start and ends.
[[noreturn]] void failChild(int report) {
    int failure = errno;
    while (::write(report, &failure, sizeof failure) < 0 && errno == EINTR) {
    }
    ::_exit(127);
}

// In the forked child, system calls only. `report` is close-on-exec: it ends unread
// at a successful exec, or carries the error number of the step that failed.
[[noreturn]] void startChild(const ParentBoundLaunch& launch, pid_t parent, int report) {
    ::setpgid(0, 0);
    // Bound before the check, so that a parent that dies after the check still kills it.
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) failChild(report);
    if (::getppid() != parent) ::_exit(127);

    // Lifted above 2 first, so that placing one cannot overwrite another.
    int sources[3] = {launch.standardInput, launch.standardOutput, launch.standardError};
    for (int& source : sources) {
        if (source < 3 && (source = ::fcntl(source, F_DUPFD_CLOEXEC, 3)) < 0) failChild(report);
    }
    for (int target = 0; target < 3; ++target) {
        if (::dup2(sources[target], target) < 0) failChild(report);
    }
    closeOnExecFrom(3);
    if (launch.workingDirectory != nullptr && ::chdir(launch.workingDirectory) != 0) failChild(report);
    restoreDefaultSignals();
    ::execve(launch.executable, launch.argv, launch.envp);
    failChild(report);
}

}  // namespace

int spawnParentBound(const ParentBoundLaunch& launch, pid_t& pid) {
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) return errno;
    const pid_t parent = ::getpid();
    pid_t child;
    int forkFailure;
    {
        AllSignalsBlocked blocked;
        child = ::fork();
        if (child == 0) startChild(launch, parent, report[1]);
        forkFailure = errno;
    }
    ::close(report[1]);
    if (child < 0) {
        ::close(report[0]);
        return forkFailure;
    }
    // Also here, so that the group exists before anyone signals it, whichever runs first.
    ::setpgid(child, child);

    int failure = 0;
    ssize_t got;
    while ((got = ::read(report[0], &failure, sizeof failure)) < 0 && errno == EINTR) {
    }
    ::close(report[0]);
    if (got == static_cast<ssize_t>(sizeof failure)) {
        while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
        }
        return failure;
    }
    pid = child;
    return 0;
}

}  // namespace tandrel::platform
