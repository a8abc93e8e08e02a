#pragma once

namespace tandrel::platform {

// SIGTERM, SIGINT and SIGHUP become readable events on a descriptor, so that they end
// the program through the same path as Quit. Call before any thread starts: the
// signals are blocked in every thread and read from the returned signalfd.
int blockTerminationSignals();

// Reads one pending signal from the descriptor; returns its number or 0.
int readTerminationSignal(int fd);

// While it lives, SIGTERM, SIGINT and SIGHUP reach the calling thread with their
// default action, so they end the process at once (one that came while they were
// blocked, too): for the time before the program has changed anything that its own
// termination path would have to undo, such as a launch waiting for the running
// instance or telling its user why it ends.
class TerminationSignalsEndAtOnce {
public:
    TerminationSignalsEndAtOnce();
    ~TerminationSignalsEndAtOnce();
    TerminationSignalsEndAtOnce(const TerminationSignalsEndAtOnce&) = delete;
    TerminationSignalsEndAtOnce& operator=(const TerminationSignalsEndAtOnce&) = delete;
};

}  // namespace tandrel::platform
