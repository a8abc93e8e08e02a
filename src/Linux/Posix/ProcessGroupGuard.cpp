#include "Linux/Posix/ProcessGroupGuard.h"

#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "Linux/Posix/ForkSetup.h"

namespace tandrel::platform {

namespace {

// The guard's whole life, system calls only: it holds nothing of the program's but
// the read end of its orders.
[[noreturn]] void guard(int orders) {
    ::setpgid(0, 0);
    ::prctl(PR_SET_NAME, "tandrel-guard");
    restoreDefaultSignals();
    if (orders != STDIN_FILENO && ::dup2(orders, STDIN_FILENO) < 0) ::_exit(1);
    closeFrom(STDIN_FILENO + 1);
    ::chdir("/");  // keeps no file system busy

    pid_t group = 0;
    std::size_t got = 0;
    while (got < sizeof group) {
        ssize_t count = ::read(STDIN_FILENO, reinterpret_cast<char*>(&group) + got, sizeof group - got);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) ::_exit(0);  // the program ended before it started the child
        got += static_cast<std::size_t>(count);
    }
    char ignored;
    while (true) {
        ssize_t count = ::read(STDIN_FILENO, &ignored, sizeof ignored);
        if (count == 0 || (count < 0 && errno != EINTR)) break;
    }
    ::kill(-group, SIGKILL);
    ::_exit(0);
}

}  // namespace

int ProcessGroupGuard::start() {
    // A socket rather than a pipe: writing to a guard that is gone must not raise SIGPIPE.
    int orders[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, orders) != 0) return errno;
    pid_t child;
    int forkFailure;
    {
        AllSignalsBlocked blocked;
        child = ::fork();
        if (child == 0) guard(orders[0]);
        forkFailure = errno;
    }
    ::close(orders[0]);
    if (child < 0) {
        ::close(orders[1]);
        return forkFailure;
    }
    guard_ = child;
    orders_ = orders[1];
    return 0;
}

void ProcessGroupGuard::watch(pid_t group) {
    if (orders_ < 0) return;
    while (::send(orders_, &group, sizeof group, MSG_NOSIGNAL) < 0 && errno == EINTR) {
    }
}

void ProcessGroupGuard::stop() {
    if (guard_ > 0) {
        ::kill(guard_, SIGKILL);
        while (::waitpid(guard_, nullptr, 0) < 0 && errno == EINTR) {
        }
        guard_ = -1;
    }
    if (orders_ >= 0) ::close(orders_);
    orders_ = -1;
}

}  // namespace tandrel::platform
