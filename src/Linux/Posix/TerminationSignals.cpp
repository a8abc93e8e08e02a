/*
 * Routes SIGTERM, SIGINT and SIGHUP through a signalfd by blocking them in the calling thread's
 * mask, which threads started later inherit. A scoped object unblocks them for the calling thread
 * and blocks them again when it ends.
 */
#include "Linux/Posix/TerminationSignals.h"

#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>
#include <csignal>

namespace tandrel::platform {

namespace {

sigset_t terminationSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGHUP);
    return signals;
}

}  // namespace

int blockTerminationSignals() {
    auto signals = terminationSignals();
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);  // a closed pipe is an error result, never a crash
    // Nonblocking, so a read with nothing pending fails at once instead of waiting.
    return signalfd(-1, &signals, SFD_CLOEXEC | SFD_NONBLOCK);
}

int readTerminationSignal(int fd) {
    signalfd_siginfo info{};
    // A short or failed read, as when no signal is pending, yields 0.
    if (::read(fd, &info, sizeof info) != static_cast<ssize_t>(sizeof info)) return 0;
    return static_cast<int>(info.ssi_signo);
}

TerminationSignalsEndAtOnce::TerminationSignalsEndAtOnce() {
    auto signals = terminationSignals();
    pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
}

TerminationSignalsEndAtOnce::~TerminationSignalsEndAtOnce() {
    auto signals = terminationSignals();
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

}  // namespace tandrel::platform
